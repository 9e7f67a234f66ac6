// as_pyg from a module other than _graphhub: this executable compiles the PyG export sources
// itself and never imports _graphhub, as a module such as _statelink does. Also the lent
// buffers of a record whose vectors are replaced while torch still reads them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "embedded_python.hpp"
#include "vantrel/batch_encoding_pyg.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/flat_record.hpp"
#include "vantrel/lent_buffers.hpp"
#include "vantrel/python_access.hpp"

namespace nb = nanobind;

namespace {

using vantrel::BatchBuilder;
using Record = BatchBuilder::BatchEncoding;

// Every test here builds PyG objects, so the fixture skips the whole suite when the embedded
// interpreter cannot import torch_geometric.
class BatchEncodingPyg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantrel_test::importable("torch_geometric")) GTEST_SKIP() << "torch_geometric is not importable";
    }
};

// Two graphs of one node type "n": the first has 2 nodes and the local edge 0→1, the second has 3
// nodes and the local edge 2→0. The kind is passed through so the same graphs serve both the homo
// and the hetero tests.
Record homo_graphs(const std::string& kind) {
    BatchBuilder b;
    b.set_graph_kind(kind);
    b.add_nodes("n", 2);
    b.add_edge("n", "e", "n", 0, 1);
    b.next_graph();
    b.add_nodes("n", 3);
    b.add_edge("n", "e", "n", 2, 0);
    return b.build();
}

// Reads the Python type's __name__, so a test can tell which result class as_pyg chose without
// importing that class.
std::string class_name(nb::handle obj) { return nb::cast<std::string>(nb::str(obj.type().attr("__name__"))); }

// Returns edge_index as nested lists: row 0 holds the sources and row 1 the destinations, one
// column per edge.
std::vector<std::vector<std::int64_t>> index_of(nb::handle data) {
    return nb::cast<std::vector<std::vector<std::int64_t>>>(data.attr("edge_index").attr("tolist")());
}

}  // namespace

TEST_F(BatchEncodingPyg, HomoStreamResultIsABatchWhateverTheGraphCount) {
    Record two = homo_graphs("homo");
    nb::object batch = vantrel::batch_encoding_as_pyg(two, true);
    EXPECT_EQ(class_name(batch), "VantrelDataBatch");
    EXPECT_EQ(nb::cast<std::int64_t>(batch.attr("num_graphs")), 2);
    // The second graph's edge 2→0 is shifted by the first graph's 2 nodes and becomes the column
    // (4, 2), after the first graph's column (0, 1).
    EXPECT_EQ(index_of(batch), (std::vector<std::vector<std::int64_t>>{{0, 4}, {1, 2}}));

    BatchBuilder b;
    b.set_graph_kind("homo");
    b.add_nodes("n", 2);
    b.add_edge("n", "e", "n", 0, 1);
    Record one = b.build();
    nb::object single = vantrel::batch_encoding_as_pyg(one, true);
    EXPECT_EQ(class_name(single), "VantrelDataBatch");
    EXPECT_EQ(index_of(single), (std::vector<std::vector<std::int64_t>>{{0}, {1}}));  // no reverse edges
    // With a one-graph record, passing nullopt instead of true gives the plain data class rather
    // than the batch class.
    EXPECT_EQ(class_name(vantrel::batch_encoding_as_pyg(one, std::nullopt)), "VantrelData");
}

// Converting an lvalue record must give tensors that stay correct after that record is changed or
// destroyed. Moving an rvalue record must give the same edges as the copying path.
TEST_F(BatchEncodingPyg, ResultOfARecordWithoutOwnerReadsItsOwnCopy) {
    Record two = homo_graphs("homo");
    BatchBuilder b;
    b.set_graph_kind("homo");
    b.add_nodes("n", 3);
    b.add_node_features("n", "x", std::vector<float>{1.f, 2.f, 3.f}, 1);
    Record record = b.build();
    nb::object copied = vantrel::batch_encoding_as_pyg(record, true);
    // Overwrites the only column with -1s. If the tensor shared this buffer, its sum would be -3
    // instead of 6.
    std::get<std::vector<float>>(record.columns.begin().value().values).assign(3, -1.f);
    // Replacing the record frees its vectors, so a tensor still pointing into them would read
    // freed memory.
    record = Record{};
    EXPECT_EQ(nb::cast<double>(copied.attr("x").attr("sum")().attr("item")()), 6.0);
    nb::object moved = vantrel::batch_encoding_as_pyg(std::move(two), std::nullopt);
    EXPECT_EQ(index_of(moved), (std::vector<std::vector<std::int64_t>>{{0, 4}, {1, 2}}));
}

// A nonzero flat_relations graph attribute marks the record as flat. as_pyg then goes through the
// vantrel.encoders.flat_data module, which is why the test is skipped when that module cannot be
// imported.
TEST_F(BatchEncodingPyg, FlatByGraphAttributeGoesThroughTheFlatDataModule) {
    if (!vantrel_test::importable("vantrel.encoders.flat_data")) GTEST_SKIP() << "vantrel is not importable";
    Record record = homo_graphs("hetero");
    record.graph_attrs["flat_relations"] = std::int64_t{1};
    EXPECT_TRUE(vantrel::batch_encoding_is_flat(record));
    nb::object result = vantrel::batch_encoding_as_pyg(record, true);
    EXPECT_EQ(class_name(result), "VantrelDataBatch");
    // The schema_fingerprint attribute shows that the flat-data path produced this result.
    EXPECT_TRUE(nb::hasattr(result, "schema_fingerprint"));
    // batch_encoding_is_flat looks at the attribute's value, not only at whether the key is
    // present: 0 clears the flag.
    record.graph_attrs["flat_relations"] = std::int64_t{0};
    EXPECT_FALSE(vantrel::batch_encoding_is_flat(record));
}

TEST_F(BatchEncodingPyg, AttributesThatMissTheirEdgesAreRefused) {
    // Loading refuses such a record; one made in native code is refused by the export's own
    // check before the reverse-edge step could index past the attributes.
    BatchBuilder b;
    b.set_graph_kind("homo");
    b.add_nodes("n", 3);
    b.add_edges("n", "e", "n", std::vector<std::int64_t>{0, 1, 2}, std::vector<std::int64_t>{1, 1, 0});
    Record record = b.build();
    // An edge_attr column with 3 values whose second field is 0. The error text shows the export
    // counting 0 rows against the 3 edges.
    record.columns["n|e|n/edge_attr"] = vantrel::TensorColumn{std::vector<float>{1.f, 2.f, 3.f}, 0};
    try {
        vantrel::batch_encoding_as_pyg(record, std::nullopt);
        ADD_FAILURE() << "as_pyg took edge attributes without rows";
    } catch (const std::invalid_argument& error) {
        // Only a substring of the message is checked, so the test stays independent of the wording
        // around the row and edge counts.
        EXPECT_NE(std::string(error.what()).find("has 0 rows for 3 edges"), std::string::npos) << error.what();
    }
}

// A lent tensor must keep reading the original buffer after the vector that lent it has been
// retired and refilled. lent_count tracks how many live lends exist for an address.
TEST_F(BatchEncodingPyg, LentTensorKeepsReadingTheReplacedBuffer) {
    nb::object owner = nb::steal(PyList_New(0));
    std::vector<float> values(1024);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    const auto address = reinterpret_cast<std::uintptr_t>(values.data());
    nb::object tensor =
        vantrel::dlpack_utils::capsule_to_tensor(vantrel::dlpack_utils::lend_vector_to_dlpack_1d<float>(values, owner));
    EXPECT_EQ(vantrel::lent_buffers::lent_count(values.data()), 1u);

    // retire_if_lent has to run before the vector is reassigned. Afterwards the reassignment
    // leaves the lent buffer alive for torch instead of freeing it.
    vantrel::lent_buffers::retire_if_lent(values);
    values.assign(4096, -1.f);  // a replacement as set_field makes it
    // Sixty-four fresh vectors of the original size would likely be allocated at the old address
    // if that buffer had been freed, and their -2 values would then change the sum.
    for (int i = 0; i < 64; ++i) std::vector<float>(1024, -2.f).swap(values);

    // The tensor still points at the address recorded before the vector was retired.
    EXPECT_EQ(nb::cast<std::uintptr_t>(tensor.attr("data_ptr")()), address);
    // The sum of 0 through 1023 is 1023·1024/2 = 523776, which proves the original values were
    // read.
    EXPECT_EQ(nb::cast<double>(tensor.attr("sum")().attr("item")()), 1023.0 * 1024.0 / 2.0);
    tensor.reset();
    // Dropping the last tensor ends the lend, so the count for the old address returns to 0.
    EXPECT_EQ(vantrel::lent_buffers::lent_count(reinterpret_cast<const void*>(address)), 0u);
}
