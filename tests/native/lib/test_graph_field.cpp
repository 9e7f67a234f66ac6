/*
 * Checks the text forms of graph field dtypes, modes and increment kinds, and two validators:
 * validate_graph_field_spec for a spec alone and validate_graph_field_storage for stored values
 * against a graph count. The cases match whole error messages, so a change to any message's
 * wording must be made here too.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vantrel/graph_field.hpp"

using namespace vantrel;

namespace {

// Runs the storage check on a field named "f" and returns the invalid_argument message, or "" when
// it is accepted; any other exception propagates.
std::string failure_of(const GraphFieldStorage& storage, std::int64_t num_graphs) {
    try {
        validate_graph_field_storage("f", storage, num_graphs);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// The values are always floats and the dtype stays at the spec's default, which the dtype mismatch
// cases below show is f32.
GraphFieldStorage storage(GraphFieldMode mode, std::int32_t dim, std::vector<float> values,
                          std::vector<std::int64_t> ptr = {}) {
    GraphFieldStorage s;
    s.spec.mode = mode;
    s.spec.dim = dim;
    s.values = std::move(values);
    s.ptr = std::move(ptr);
    return s;
}

}  // namespace

TEST(GraphFieldText, ParsesAnyAsciiCaseAndWritesLowerCase) {
    EXPECT_EQ(parse_graph_field_dtype("F32"), GraphFieldDType::F32);
    // Text of the form <class 'INT'>, in any case, parses as I64.
    EXPECT_EQ(parse_graph_field_dtype("<class 'INT'>"), GraphFieldDType::I64);
    EXPECT_EQ(parse_graph_field_mode("Ragged_CAT"), GraphFieldMode::RAGGED_CAT);
    EXPECT_EQ(parse_graph_field_inc_kind("FIELD_offset"), GraphFieldInc::Kind::FIELD_OFFSET);
    EXPECT_STREQ(graph_field_mode_text(GraphFieldMode::RAGGED_CAT), "ragged_cat");
    EXPECT_STREQ(graph_field_dtype_text(GraphFieldDType::I64), "i64");
    // A mode value outside the enum throws logic_error, not invalid_argument.
    EXPECT_THROW(graph_field_mode_text(static_cast<GraphFieldMode>(9)), std::logic_error);
}

TEST(GraphFieldText, RefusesOtherForms) {
    // Other spellings, a leading space and empty text are all refused, each with a message that
    // repeats the input after a fixed prefix.
    for (const char* text : {"float32", " f32", "int64", ""}) {
        try {
            parse_graph_field_dtype(text);
            FAIL() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown graph field dtype: ") + text);
        }
    }
    EXPECT_THROW(parse_graph_field_inc_kind("nodeoffset"), std::invalid_argument);
}

// Each spec changes one member from the defaults, so each case breaks one rule and the message
// names it.
TEST(GraphFieldSpecCheck, RulesInOrder) {
    struct Case {
        GraphFieldSpec spec;
        const char* tail;
    };
    GraphFieldSpec field_offset_f32;
    field_offset_f32.inc.kind = GraphFieldInc::Kind::FIELD_OFFSET;
    GraphFieldSpec stack_cat1;
    stack_cat1.cat_dim = -1;
    GraphFieldSpec cat2;
    cat2.mode = GraphFieldMode::CAT;
    cat2.cat_dim = 2;
    GraphFieldSpec node_offset_empty;
    node_offset_empty.dtype = GraphFieldDType::I64;
    node_offset_empty.inc.kind = GraphFieldInc::Kind::NODE_OFFSET;
    GraphFieldSpec dim0;
    dim0.dim = 0;
    // Each tail continues the message after "Graph field 'f".
    const Case cases[] = {
        {field_offset_f32, "' FIELD_OFFSET increment requires dtype=i64"},
        {stack_cat1, "' non-concat modes require cat_dim == 0"},
        {cat2, "' CAT/RAGGED_CAT requires cat_dim in {0, 1, -1}"},
        {node_offset_empty, "' NODE_OFFSET increment requires non-empty node_type"},
        {dim0, "' requires dim > 0"},
    };
    for (const auto& c : cases) {
        try {
            validate_graph_field_spec("f", c.spec);
            FAIL() << c.tail;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Graph field 'f") + c.tail);
        }
    }
    GraphFieldSpec ragged_minus1;
    ragged_minus1.mode = GraphFieldMode::RAGGED_CAT;
    ragged_minus1.cat_dim = -1;
    // RAGGED_CAT also accepts cat_dim -1.
    EXPECT_NO_THROW(validate_graph_field_spec("f", ragged_minus1));
}

TEST(GraphFieldStorageCheck, Table) {
    GraphFieldStorage i64_in_f32 = storage(GraphFieldMode::STACK, 1, {});
    i64_in_f32.values = std::vector<std::int64_t>{1};
    GraphFieldStorage f32_in_i64 = storage(GraphFieldMode::STACK, 1, {1.f});
    f32_in_i64.spec.dtype = GraphFieldDType::I64;
    struct Case {
        GraphFieldStorage storage;
        std::int64_t graphs;
        std::string expected;  // empty: accepted
    };
    // Ragged cases: ptr {0,3,2} decreases; {0,2,5} ends at 5 with 4 rows; {1,1} starts at 1; {0,1}
    // has size 2 where 2 graphs need 3; {0,0,2} with dim 2 and four values is two rows with the
    // first graph empty, and is accepted. CONST needs no rows for 0 graphs and exactly one row
    // otherwise.
    const Case cases[] = {
        {storage(GraphFieldMode::RAGGED_CAT, 1, {1, 2, 3}, {0, 3, 2}), 2, "Graph field 'f' RAGGED_CAT ptr must be monotonic"},
        {storage(GraphFieldMode::RAGGED_CAT, 1, {1, 2, 3, 4}, {0, 2, 5}), 2,
         "Graph field 'f' RAGGED_CAT ptr[-1] must equal value rows"},
        {storage(GraphFieldMode::RAGGED_CAT, 1, {1}, {1, 1}), 1, "Graph field 'f' RAGGED_CAT ptr must start with 0"},
        {storage(GraphFieldMode::RAGGED_CAT, 1, {1}, {0, 1}), 2,
         "Graph field 'f' RAGGED_CAT expects ptr size == num_graphs + 1"},
        {storage(GraphFieldMode::RAGGED_CAT, 2, {1, 2, 3, 4}, {0, 0, 2}), 2, ""},
        {storage(GraphFieldMode::CONST, 1, {}), 0, ""},
        {storage(GraphFieldMode::CONST, 1, {7}), 0, "Graph field 'f' CONST with num_graphs==0 must be empty"},
        {storage(GraphFieldMode::CONST, 1, {}), 2, "Graph field 'f' CONST expects exactly one row"},
        {storage(GraphFieldMode::CAT, 2, {1, 2, 3, 4, 5}), 1, "Graph field 'f' values size must be divisible by dim"},
        {storage(GraphFieldMode::CAT, 2, {1, 2}, {0, 1}), 1, "Graph field 'f' non-ragged mode must not store ptr values"},
        {storage(GraphFieldMode::STACK, 1, {1, 2}), 3, "Graph field 'f' STACK expects rows == num_graphs"},
        {storage(GraphFieldMode::STACK, 1, {}), -1, "Graph field 'f' num_graphs must be non-negative"},
        {i64_in_f32, 1, "Graph field 'f' storage dtype mismatch: expected f32"},
        {f32_in_i64, 1, "Graph field 'f' storage dtype mismatch: expected i64"},
        {storage(GraphFieldMode::STACK, 0, {}), 0, "Graph field 'f' requires dim > 0"},
    };
    // The expected message is streamed so that a failing case is named.
    for (const auto& c : cases) EXPECT_EQ(failure_of(c.storage, c.graphs), c.expected) << c.expected;
}
