// build_pyg on builders whose contents Python cannot write directly: buffer addresses,
// malformed keys and graph attributes, and the state of the builder after a failure.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "embedded_python.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/build_pyg.hpp"

namespace nb = nanobind;

namespace {

using vantrel::BatchBuilder;
using Record = BatchBuilder::BatchEncoding;
using I64 = std::vector<std::int64_t>;

// Every test converts through torch_geometric, so the fixture skips the suite when it cannot be
// imported.
class BuildPyg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantrel_test::importable("torch_geometric")) GTEST_SKIP() << "torch_geometric is not importable";
    }
};

// Returns the tensor's buffer address as an integer, for comparison with a vector's data().
std::uintptr_t data_ptr(nb::handle tensor) { return nb::cast<std::uintptr_t>(tensor.attr("data_ptr")()); }

// The address of the buffer, given spare capacity that the export must not trim away.
template <class T>
std::uintptr_t padded_address(std::vector<T>& values) {
    // Reserving beyond the size may reallocate, so the address is read only afterwards. If the
    // export trimmed spare capacity, the data would move and the address checks would fail.
    values.reserve(values.size() + 64);
    return reinterpret_cast<std::uintptr_t>(values.data());
}

// One graph with two nodes of "a" and "b" and, unless overridden, a complete edge type a|r|b.
Record one_graph_record() {
    // Built by hand rather than through a builder, so tests can add keys the builder would never
    // produce. The edge index is split into two columns: _0 holds the sources and _1 the
    // destinations.
    Record record;
    record.num_graphs = 1;
    record.node_counts = {{"a", 2}, {"b", 2}};
    record.ptrs["a"] = {0, 2};
    record.ptrs["b"] = {0, 2};
    record.columns["a|r|b/edge_index_0"] = {I64{0, 1}, 1};
    record.columns["a|r|b/edge_index_1"] = {I64{1, 0}, 1};
    return record;
}

// Returns the invalid_argument text, or a sentinel when nothing is thrown, so EXPECT_EQ prints
// both texts on a mismatch. Any other exception escapes to the test.
std::string invalid_argument_text(BatchBuilder& builder) {
    try {
        vantrel::batch_builder_build_pyg(builder);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no invalid_argument>";
}

// After prepare_export, each exported tensor must read the builder's own buffer rather than a
// copy.
TEST_F(BuildPyg, FeatureEdgeAndFieldTensorsReadTheBuilderBuffers) {
    BatchBuilder b;
    const std::vector<float> x(12, 1.f);
    const std::vector<float> edge_attr{1.f, 2.f, 3.f, 4.f};
    b.add_nodes("atom", 3);
    b.add_node_features("atom", "x", x, 4);
    b.add_nodes("obj", 2);
    b.add_edges("atom", "on", "obj", I64{0, 2}, I64{1, 0});
    b.add_edge_features("atom", "on", "obj", "edge_attr", edge_attr, 2);
    vantrel::GraphFieldSpec stack2;
    stack2.dim = 2;
    b.register_field("s", stack2);
    b.set_field("s", std::vector<float>{5.f, 6.f});
    b.prepare_export();

    // Each address is taken after padding, so the checks also prove the export keeps the spare
    // capacity.
    const auto x_address = padded_address(std::get<std::vector<float>>(b.columns.at("atom/x").values));
    const auto attr_address =
        padded_address(std::get<std::vector<float>>(b.columns.at("atom|on|obj/edge_attr").values));
    const auto field_address = padded_address(std::get<std::vector<float>>(b.graph_fields.at("s").values));
    // The source row has room for the destination row: the edge index keeps its buffer.
    const auto index_address = reinterpret_cast<std::uintptr_t>(
        std::get<I64>(b.columns.at("atom|on|obj/edge_index_0").values).data());

    nb::object p = vantrel::batch_builder_build_pyg(b);
    EXPECT_EQ(data_ptr(p["atom"].attr("x")), x_address);
    nb::object edge_store = p[nb::make_tuple("atom", "on", "obj")];
    EXPECT_EQ(data_ptr(edge_store.attr("edge_attr")), attr_address);
    EXPECT_EQ(data_ptr(edge_store.attr("edge_index")), index_address);
    // The two index rows are joined into one 2×2 tensor: sources {0, 2} and destinations {1, 0}.
    EXPECT_EQ(nb::cast<std::vector<std::vector<std::int64_t>>>(edge_store.attr("edge_index").attr("tolist")()),
              (std::vector<std::vector<std::int64_t>>{{0, 2}, {1, 0}}));
    EXPECT_EQ(data_ptr(p.attr("s")), field_address);
    // The export moves the columns out of the builder, leaving its column map empty.
    EXPECT_TRUE(b.columns.empty());
}

// Each case adds one bad key to a valid record. The build must fail with the exact message while
// the bad key, the valid edge index and the node offsets are all still in the builder, which shows
// the check runs before anything moves.
TEST_F(BuildPyg, RefusedEdgeKeysLeaveTheBuilderIntact) {
    struct Case {
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {"ab/edge_index_0", "Malformed edge key 'ab/edge_index_0'"},
        {"a|r/edge_index_0", "Malformed edge key 'a|r/edge_index_0'"},
        {"a|r|b/edge_index_2", "Unexpected edge index suffix 'a|r|b/edge_index_2'"},
        {"a|s|b/edge_index_0", "Incomplete edge_index components for edge type"},
        {"a|r|b/edge_index_1", "Edge index of edge type ('a', 'r', 'b') has 2 sources and 3 destinations"},
    };
    for (const Case& c : cases) {
        Record record = one_graph_record();
        // A key ending in _1 gets 3 values and any other key gets 2. For a|r|b/edge_index_1 this
        // replaces the valid destination row and gives 2 sources against 3 destinations.
        record.columns[c.key] = {std::string_view(c.key).ends_with("_1") ? I64{1, 0, 1} : I64{0, 1}, 1};
        BatchBuilder b;
        b.load_from_batch_encoding(record);
        EXPECT_EQ(invalid_argument_text(b), c.message) << c.key;
        ASSERT_TRUE(b.columns.contains(c.key));
        EXPECT_EQ(std::get<I64>(b.columns.at("a|r|b/edge_index_0").values), (I64{0, 1})) << c.key;
        EXPECT_EQ(b.ptrs.at("a"), (I64{0, 2})) << c.key;
    }
}

// Each key is either a reserved PyG name, one starting with an underscore, or the name of the
// STACK field "w" or "w_ptr". Each must be refused, and the field's values must be left as they
// were.
TEST_F(BuildPyg, GraphAttributesNamedLikeReservedOrFieldKeysAreRefused) {
    for (const char* key : {"batch", "num_nodes", "_num_graphs", "__vantrel_extra", "w", "w_ptr"}) {
        Record record = one_graph_record();
        vantrel::GraphFieldStorage field;
        field.spec.mode = vantrel::GraphFieldMode::STACK;
        field.values = std::vector<float>{1.f};
        record.graph_fields["w"] = field;
        record.graph_attrs[key] = std::int64_t{1};
        BatchBuilder b;
        b.load_from_batch_encoding(record);
        EXPECT_EQ(invalid_argument_text(b),
                  std::string("Graph attr key '") + key + "' collides with a reserved/existing PyG key");
        EXPECT_EQ(std::get<std::vector<float>>(b.graph_fields.at("w").values), std::vector<float>{1.f}) << key;
    }
}

// A graph field named after a node type, after a relation, or with an invalid key must be refused
// while the edge index and the graph count are still loaded.
TEST_F(BuildPyg, NameClashesOfALoadedRecordAreRefusedBeforeAnythingMoves) {
    struct Case {
        const char* field;
        const char* message;
    };
    const Case cases[] = {
        {"a", "Graph field 'a' collides with node type 'a'"},
        {"r", "Graph field 'r' collides with relation 'r' of edge type 'a|r|b'"},
        {"_a", "Invalid graph field key '_a': must be non-empty, contain no '/', not start with '_' and not be a "
               "reserved PyG key"},
    };
    for (const Case& c : cases) {
        Record record = one_graph_record();
        vantrel::GraphFieldStorage field;
        // A CAT field with no values: only its name matters to these checks.
        field.spec.mode = vantrel::GraphFieldMode::CAT;
        record.graph_fields[c.field] = field;
        BatchBuilder b;
        b.load_from_batch_encoding(record);
        EXPECT_EQ(invalid_argument_text(b), c.message) << c.field;
        EXPECT_EQ(std::get<I64>(b.columns.at("a|r|b/edge_index_0").values), (I64{0, 1})) << c.field;
        EXPECT_EQ(b.num_graphs(), 1) << c.field;
    }
}

// The output's target_names concatenates, in this order, the graph attribute, the record's own
// names and each source's names, giving t0, t1, t2. Other graph attributes such as label pass
// through unchanged.
TEST_F(BuildPyg, TargetNamesAreAppendedToTheGraphAttribute) {
    struct Source : vantrel::TargetNameSource {
        // This source contributes "t2".
        std::vector<std::string> target_names() const override { return {"t2"}; }
    };
    Record record = one_graph_record();
    record.graph_attrs["target_names"] = std::vector<std::string>{"t0"};
    record.graph_attrs["label"] = std::string("blocks");
    record.target_names = {"t1"};
    record.target_name_sources = {std::make_shared<Source>()};
    BatchBuilder b;
    b.load_from_batch_encoding(record);
    nb::object p = vantrel::batch_builder_build_pyg(b);
    EXPECT_EQ(nb::cast<std::vector<std::string>>(p.attr("target_names")), (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(nb::cast<std::string>(p.attr("label")), "blocks");
}

// A target_names attribute that is not a string vector must be refused while the builder's names
// and both edge columns are still in place.
TEST_F(BuildPyg, NonStringTargetNamesAttributeIsRefusedBeforeAnythingMoves) {
    Record record = one_graph_record();
    record.graph_attrs["target_names"] = std::int64_t{3};
    record.target_names = {"t1"};
    BatchBuilder b;
    b.load_from_batch_encoding(record);
    EXPECT_EQ(invalid_argument_text(b), "Graph attr 'target_names' must be a string vector");
    EXPECT_EQ(b.target_names, std::vector<std::string>{"t1"});
    EXPECT_EQ(b.columns.size(), 2u);
}

// Patches PyG's NodeStorage.__setitem__ to raise ZeroDivisionError, so the failure happens inside
// PyG after the vectors have moved. The builder must then be fully reset rather than left half
// emptied.
TEST_F(BuildPyg, PygFailureAfterTheMoveResetsTheBuilder) {
    // A node store that refuses every attribute: PyG fails once vectors have moved.
    nb::object storage = nb::module_::import_("torch_geometric.data.storage").attr("NodeStorage");
    nb::object original = storage.attr("__setitem__");
    nb::setattr(storage, "__setitem__", vantrel_test::py_eval("lambda self, key, value: 1 / 0"));
    BatchBuilder b;
    b.load_from_batch_encoding(one_graph_record());
    EXPECT_THROW(vantrel::batch_builder_build_pyg(b), nb::python_error);
    // Restored before the assertions so later tests see the real class. EXPECT_THROW does not
    // return early, so this line runs even when that check fails.
    nb::setattr(storage, "__setitem__", original);
    EXPECT_TRUE(b.columns.empty());
    EXPECT_TRUE(b.ptrs.empty());
    EXPECT_EQ(b.num_graphs(), 0);
}

}  // namespace
