/*
 * Tests Schema::validate and the move constructor of Schema. The accepting test builds a schema
 * with forms that validate tolerates: an unknown graph kind, an edge type that names an undeclared
 * node type, edge type indices -1 and 5, and STACK with cat_dim -1. The refusing test applies one
 * edit per case to a default schema and checks the exact invalid_argument message. It also
 * compares the schema with a copy taken before validate, to show that a refused validate leaves
 * the schema unchanged.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vantrel/schema.hpp"

using namespace vantrel;

TEST(SchemaValidate, AcceptsLenientForms) {
    Schema s;
    s.graph_kind = "anything";
    s.node_types = {"a", "b"};
    // Distinct triples that a key joined with '|' would confuse.
    s.edge_types = {{"a", "r", "missing"}, {"a|r", "b", "c"}, {"a", "r|b", "c"}};
    // Both -1 and 5 are accepted, although only three edge types are listed; the refusing cases
    // show that -2 fails.
    s.edge_tensors = {{-1, "edge_index", "k", "0"}, {5, "edge_attr", "k2", ""}};
    GraphTensorSpec g;
    g.cat_dim = -1;  // STACK with cat_dim -1 must round-trip
    s.graph_tensors = {g};
    EXPECT_NO_THROW(s.validate());
}

TEST(SchemaValidate, RefusesContradictions) {
    struct Case {
        void (*edit)(Schema&);
        const char* message;
    };
    // Each case edits a fresh default schema, so the cases do not affect one another.
    const Case cases[] = {
        {[](Schema& s) { s.version = 0; }, "Schema version must be >= 1"},
        {[](Schema& s) { s.node_types = {"a", "b", "a"}; }, "Schema node type 'a' is listed twice"},
        {[](Schema& s) { s.edge_types = {{"a", "r", "b"}, {"a", "r", "b"}}; }, "Schema edge type ('a', 'r', 'b') is listed twice"},
        {[](Schema& s) { s.edge_types = {{"a", "r", "b"}, {"b", "r", "a"}, {"b", "r", "a"}, {"a", "r", "b"}}; },
         "Schema edge type ('b', 'r', 'a') is listed twice"},
        {[](Schema& s) { s.edge_tensors = {{-2, "x", "k", ""}}; }, "Schema edge tensor 'k' has invalid edge_type -2"},
        {[](Schema& s) { s.graph_tensors = {GraphTensorSpec{"a", "k", "", GraphFieldMode::STACK, GraphFieldDType::F32, 0, 0, {}}}; },
         "Schema graph tensor 'k' requires dim >= 1"},
        {[](Schema& s) { s.graph_tensors = {GraphTensorSpec{"a", "k", "", GraphFieldMode::CAT, GraphFieldDType::F32, 1, 2, {}}}; },
         "Schema graph tensor 'k' requires cat_dim in {-1, 0, 1}"},
        {[](Schema& s) {
             // The cast gives a mode value that validate reports as unknown.
             s.graph_tensors = {GraphTensorSpec{"a", "k", "", static_cast<GraphFieldMode>(4), GraphFieldDType::F32, 1, 0, {}}};
         },
         "Schema graph tensor 'k' holds an unknown mode, dtype or inc kind"},
    };
    for (const auto& c : cases) {
        Schema s;
        c.edit(s);
        // This copy is compared after validate, to prove that a refused schema is not altered.
        const Schema before = s;
        try {
            s.validate();
            // Reaching this line means validate did not throw, and the failure output names the
            // case by its expected message.
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(s, before);
    }
}

TEST(SchemaRecord, MoveKeepsVersionAndEmptiesSource) {
    Schema s;
    s.version = 3;
    s.node_types = {"a"};
    Schema t(std::move(s));
    EXPECT_EQ(t.version, 3);
    // version is a plain int, so the source keeps 3, while the move leaves its node_types empty.
    EXPECT_EQ(s.version, 3);
    EXPECT_TRUE(s.node_types.empty());
}
