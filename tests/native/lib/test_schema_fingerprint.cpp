/*
 * Tests schema_fingerprint by building its input bytes by hand and hashing them with an FNV-1a
 * written inside this test. text appends a string followed by a 0xff separator, i64 appends a
 * 64-bit integer least significant byte first, and each bool is one byte, 0 or 1. The layout test
 * fixes the order of the parts: graph kind, schema flags, node feature dims, then the schema's
 * version, kind, node types, edge types, node tensors, edge tensors, graph tensors and flags. No
 * counts are written. The last test shows which edits change the hash.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantrel/schema_fingerprint.hpp"

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

// The hash written out independently of the implementation: FNV-1a from the package's seed.
std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0x14650fb0739d0383ULL;
    // Each byte is XORed in before the multiply, which is the FNV-1a order.
    for (auto b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

void text(std::vector<std::uint8_t>& out, const std::string& s, bool separator = true) {
    out.insert(out.end(), s.begin(), s.end());
    if (separator) out.push_back(0xff);
}

void i64(std::vector<std::uint8_t>& out, std::int64_t v) {
    // The cast to unsigned shifts the two's complement bits of a negative value, so -2 gives fe
    // followed by seven ff bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}

}  // namespace

TEST(SchemaFingerprint, DefaultRecord) {
    // The literal pins the hash itself, so a change that altered both the implementation and fnv
    // would still be caught.
    EXPECT_EQ(schema_fingerprint(Encoding{}), 8778944312770034910ULL);
    // The default record is hashed as an empty graph kind (only its separator), version 1 and an
    // empty schema kind. Empty maps and lists add no bytes.
    std::vector<std::uint8_t> bytes{0xff};
    i64(bytes, 1);
    bytes.push_back(0xff);
    EXPECT_EQ(schema_fingerprint(Encoding{}), fnv(bytes));
}

TEST(SchemaFingerprint, ByteLayoutOfEveryPart) {
    Encoding e;
    e.graph_kind = "hetero";
    e.schema_flags = {{"b", true}, {"a", false}};
    e.node_feature_dims.emplace("obj", 3);
    e.node_feature_dims.emplace("atom", -2);
    e.schema.version = 2;
    e.schema.graph_kind = "h";
    e.schema.node_types = {"obj"};
    e.schema.edge_types = {{"a", "r", "o"}};
    e.schema.node_tensors = {{"obj", "x", "obj/x"}};
    e.schema.edge_tensors = {{0, "edge_index", "k", "0"}};
    GraphTensorSpec g{"w", "w", "w_ptr", GraphFieldMode::RAGGED_CAT, GraphFieldDType::I64, 2, 1, {}};
    g.inc.kind = GraphFieldInc::Kind::NODE_OFFSET;
    g.inc.node_type = "obj";
    e.schema.graph_tensors = {g};
    e.schema.flags = {{"f", true}};

    std::vector<std::uint8_t> b;
    text(b, "hetero");
    // Flags are hashed in key order, a before b, even though b was inserted first.
    text(b, "a"), b.push_back(0);
    text(b, "b"), b.push_back(1);
    // Dims are also in key order: atom (-2) comes before obj (3).
    text(b, "atom"), i64(b, -2);
    text(b, "obj"), i64(b, 3);
    i64(b, 2);
    text(b, "h");
    text(b, "obj");
    text(b, "a"), text(b, "r"), text(b, "o");
    text(b, "obj"), text(b, "x"), text(b, "obj/x");
    // An edge tensor is hashed as its edge type index (an i64) followed by its three strings.
    i64(b, 0), text(b, "edge_index"), text(b, "k"), text(b, "0");
    // Mode and dtype are hashed as lower-case text, and dim and cat_dim as i64.
    text(b, "w"), text(b, "w"), text(b, "w_ptr"), text(b, "ragged_cat"), text(b, "i64"), i64(b, 2), i64(b, 1);
    // The inc follows as its kind text, its node type, and a third, empty string, each with its
    // own separator.
    text(b, "node_offset"), text(b, "obj"), text(b, "");
    text(b, "f"), b.push_back(1);
    EXPECT_EQ(schema_fingerprint(e), fnv(b));
}

TEST(SchemaFingerprint, WhatChangesIt) {
    Encoding e;
    e.node_feature_dims.emplace("a", 1);
    e.node_feature_dims.emplace("b", 2);
    e.schema.node_types = {"a", "b"};
    e.schema_flags["f"] = false;
    const auto base = schema_fingerprint(e);

    Encoding reordered_dims = e;
    reordered_dims.node_feature_dims.clear();
    reordered_dims.node_feature_dims.emplace("b", 2);
    reordered_dims.node_feature_dims.emplace("a", 1);
    // Because dims are hashed in key order, the order of insertion does not change the hash.
    EXPECT_EQ(schema_fingerprint(reordered_dims), base);

    Encoding data = e;
    data.graph_fields["w"] = GraphFieldStorage{};
    data.graph_attrs["k"] = std::int64_t{1};
    data.num_graphs = 7;
    data.columns["a/x"] = TensorColumn{std::vector<float>{1.f}, 1};
    // Fields, attrs, the graph count and the columns are not hashed.
    EXPECT_EQ(schema_fingerprint(data), base);

    Encoding reordered_types = e;
    reordered_types.schema.node_types = {"b", "a"};
    // The order of the node_types list is kept, so reordering it changes the hash.
    EXPECT_NE(schema_fingerprint(reordered_types), base);
    Encoding flag = e;
    flag.schema_flags["f"] = true;
    EXPECT_NE(schema_fingerprint(flag), base);

    Encoding bad = e;
    bad.schema.graph_tensors.push_back(GraphTensorSpec{});
    bad.schema.graph_tensors.back().mode = static_cast<GraphFieldMode>(9);
    // A mode value with no text name makes hashing throw logic_error.
    EXPECT_THROW(schema_fingerprint(bad), std::logic_error);
}
