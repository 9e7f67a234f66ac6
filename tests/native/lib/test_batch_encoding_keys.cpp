// Key resolution and key sets of built batches, export shapes and the field check pass.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/batch_encoding_keys.hpp"
#include "vantrel/export_shapes.hpp"

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;
using Kind = NativeKeySource::Kind;

namespace {

// Builds an I64 graph field with the given mode, values and optional offsets, leaving dim and
// cat_dim at the spec's defaults.
GraphFieldStorage field(GraphFieldMode mode, std::vector<std::int64_t> values, std::vector<std::int64_t> ptr = {}) {
    GraphFieldStorage s;
    s.spec.dtype = GraphFieldDType::I64;
    s.spec.mode = mode;
    s.values = std::move(values);
    s.ptr = std::move(ptr);
    return s;
}

// Two graphs with offsets {0, 3, 5} for "obj" (3 then 2 nodes), a single-entry list for "one", and
// a node count but no offsets for "pred". "f" is ragged: offsets {0, 1, 3} give graph 0 value 1
// and graph 1 values 2 and 3. "c" is CAT with no offsets.
Encoding two_graphs() {
    Encoding e;
    e.num_graphs = 2;
    e.columns["obj/x"] = TensorColumn{std::vector<float>(15, 1.f), 3};
    e.columns["a|r|b/edge_index_0"] = TensorColumn{std::vector<std::int64_t>{0, 1}, 1};
    e.columns["/ptr"] = TensorColumn{std::vector<float>{1.f}, 1};
    e.ptrs["obj"] = {0, 3, 5};
    e.ptrs["one"] = {0};
    e.node_counts = {{"obj", 5}, {"pred", 4}};
    e.graph_fields["f"] = field(GraphFieldMode::RAGGED_CAT, {1, 2, 3}, {0, 1, 3});
    e.graph_fields["c"] = field(GraphFieldMode::CAT, {1});
    return e;
}

// Reduces a resolution to its kind, or nullopt when the key does not resolve, so one table can
// hold both outcomes.
std::optional<Kind> kind_of(const Encoding& e, const std::string& key) {
    auto source = resolve_native_key(e, key);
    return source ? std::optional<Kind>(source->kind) : std::nullopt;
}

}  // namespace

TEST(BatchEncodingKeys, ResolutionTable) {
    const Encoding e = two_graphs();
    // Expected kinds: "c_ptr" fails because CAT "c" has no offsets, and "one/ptr" fails because
    // its list has one entry. "/ptr" resolves only as a stored column name, not as offsets.
    const std::vector<std::pair<std::string, std::optional<Kind>>> table = {
        {"f", Kind::FieldValues},   {"f_ptr", Kind::FieldOffsets}, {"c", Kind::FieldValues},
        {"c_ptr", std::nullopt},    {"_ptr", std::nullopt},        {"obj/ptr", Kind::Offsets},
        {"obj/batch", Kind::GraphIndex}, {"pred/ptr", std::nullopt},  // offsets elsewhere: no fallback
        {"one/ptr", std::nullopt},  {"obj/x", Kind::Column},       {"a|r|b/edge_index_0", Kind::Column},
        {"/ptr", Kind::Column},     {"x", std::nullopt},           {"obj", std::nullopt},
    };
    for (const auto& [key, kind] : table) {
        EXPECT_EQ(kind_of(e, key), kind) << key;
        // The boolean check must agree with full resolution for every key in the table.
        EXPECT_EQ(batch_encoding_has_native_key(e, key), kind.has_value()) << key;
    }
    EXPECT_TRUE(batch_encoding_has_graph_field(e, "f_ptr"));
    EXPECT_FALSE(batch_encoding_has_graph_field(e, "obj/x"));
    // Pointer equality shows the resolved offsets refer to the encoding's own "obj" vector.
    EXPECT_EQ(resolve_native_key(e, "obj/ptr")->offsets, &e.ptrs.at("obj"));
    EXPECT_EQ(batch_encoding_graph_field_keys(e), (KeySet{"c", "f", "f_ptr"}));
    EXPECT_EQ(batch_encoding_native_field_keys(e),
              (KeySet{"/ptr", "a|r|b/edge_index_0", "c", "f", "f_ptr", "obj/batch", "obj/ptr", "obj/x"}));
}

// No type here has more than one offset entry, so "obj/ptr" and "obj/batch" are served from
// node_counts as a single graph of 4 nodes. "pred", with a count of 0, gets no key.
TEST(BatchEncodingKeys, NodeCountFallbackOnlyWithoutAnyOffsets) {
    Encoding e;
    e.ptrs["obj"] = {0};
    e.node_counts = {{"obj", 4}, {"pred", 0}};
    ASSERT_TRUE(uses_node_count_fallback(e));
    auto ptr = resolve_native_key(e, "obj/ptr");
    ASSERT_TRUE(ptr);
    EXPECT_EQ(ptr->kind, Kind::OffsetsOfOne);
    EXPECT_EQ(ptr->count, 4);
    EXPECT_EQ(resolve_native_key(e, "obj/batch")->kind, Kind::GraphIndexOfOne);
    EXPECT_FALSE(batch_encoding_has_native_key(e, "pred/ptr"));
    EXPECT_EQ(batch_encoding_native_field_keys(e), (KeySet{"obj/batch", "obj/ptr"}));
    // A second type with two offset entries turns the fallback off, and "obj/ptr" no longer
    // resolves.
    e.ptrs["other"] = {0, 0};
    EXPECT_FALSE(batch_encoding_has_native_key(e, "obj/ptr"));
}

// Reserved means either a fixed name or a key that resolves natively. That is why "pred/ptr" is
// not reserved, and why the shorter "__vantre" is not caught by the "__vantrel" prefix.
TEST(BatchEncodingKeys, ReservedNames) {
    const Encoding e = two_graphs();
    for (const char* name : {"x", "edge_index", "ptr_dict", "batch_dict", "__vantrel_a", "obj/x", "f_ptr", "obj/batch"})
        EXPECT_TRUE(is_reserved_or_native_key(e, name)) << name;
    for (const char* name : {"num_nodes", "_num_graphs", "object_names", "label", "__vantre", "pred/ptr"})
        EXPECT_FALSE(is_reserved_or_native_key(e, name)) << name;
}

TEST(ExportShapes, FieldsAndColumns) {
    struct Case {
        GraphFieldMode mode;
        std::int32_t dim, cat_dim;
        std::size_t n;
        ExportShape expected;
    };
    // For CAT, a cat_dim of 1 or -1 gives dim rows of n/dim (8/4 = 2 columns), and cat_dim 0
    // transposes this. RAGGED_CAT with dim 1 is one-dimensional with length n. STACK gives n/dim
    // rows of dim (12/3 = 4 by 3). A dim of zero or below yields a two-dimensional shape with zero
    // rows and zero columns.
    const Case cases[] = {
        {GraphFieldMode::CAT, 4, 1, 8, {2, 4, 2}},        {GraphFieldMode::CAT, 4, -1, 8, {2, 4, 2}},
        {GraphFieldMode::CAT, 4, 0, 8, {2, 2, 4}},        {GraphFieldMode::RAGGED_CAT, 1, 1, 8, {1, 8, 0}},
        {GraphFieldMode::STACK, 3, 0, 12, {2, 4, 3}},     {GraphFieldMode::STACK, 0, 0, 5, {2, 0, 0}},
        {GraphFieldMode::RAGGED_CAT, -2, 1, 6, {2, 0, 0}},
    };
    for (const auto& c : cases) {
        GraphFieldSpec spec;
        spec.mode = c.mode;
        spec.dim = c.dim;
        spec.cat_dim = c.cat_dim;
        const ExportShape s = graph_field_export_shape(spec, c.n);
        EXPECT_EQ(std::tie(s.ndim, s.rows, s.cols), std::tie(c.expected.ndim, c.expected.rows, c.expected.cols))
            << static_cast<int>(c.mode) << " dim " << c.dim;
    }
    // Flattens a column's shape so one vector comparison checks ndim, rows and cols together.
    auto column = [](std::string_view key, std::size_t n, std::int32_t dim) {
        const ExportShape s = column_export_shape(key, TensorColumn{std::vector<float>(n), dim});
        return std::vector<std::size_t>{static_cast<std::size_t>(s.ndim), s.rows, s.cols};
    };
    // The edge_index column with dim 1 stays one-dimensional, while "obj/x" with dim 3 splits 12
    // values into 4 rows.
    EXPECT_EQ(column("a|r|b/edge_index_0", 6, 1), (std::vector<std::size_t>{1, 6, 0}));
    EXPECT_EQ(column("obj/x", 12, 3), (std::vector<std::size_t>{2, 4, 3}));
    EXPECT_EQ(column("obj/x", 12, 0), (std::vector<std::size_t>{2, 0, 0}));
    EXPECT_EQ(column("obj/x", 12, -3), (std::vector<std::size_t>{2, 0, 0}));
}

TEST(BatchEncodingChecks, FirstBadFieldNamesTheContext) {
    Encoding e = two_graphs();
    EXPECT_NO_THROW(validate_batch_encoding_graph_fields(e, "ctx"));
    // With num_graphs 2, both "s" (3 rows) and "t" (1 row) break the STACK row rule.
    e.graph_fields["s"] = field(GraphFieldMode::STACK, {1, 2, 3});
    e.graph_fields["t"] = field(GraphFieldMode::STACK, {1});
    try {
        validate_batch_encoding_graph_fields(e, "BatchEncoding.as_pyg");
        FAIL();
    } catch (const std::invalid_argument& error) {
        // Only "s" appears in the message, so validation stops at the first failing field and
        // prefixes the given context to that field's own error.
        EXPECT_STREQ(error.what(),
                     "Invalid graph field 's' in BatchEncoding.as_pyg: Graph field 's' STACK expects rows == num_graphs");
    }
}
