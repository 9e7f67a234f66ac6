/*
 * Exercises BatchBuilder, which gathers graphs one at a time and joins them into a BatchEncoding.
 * A graph takes nodes per type, feature columns, edges, names and values of registered graph
 * fields; next_graph closes it. build leaves the builder as it was and returns per-type offsets
 * (ptrs), columns keyed "type/name" or "src|rel|dst/name", and joined fields, with indices shifted
 * by earlier graphs. Records can also be loaded back, or appended after checks that shift them by
 * the builder's totals. Slot handles, export preparation, ptr_to_batch and size guards are also
 * covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;
using I64 = std::vector<std::int64_t>;
using F32 = std::vector<float>;
using vantrel::test_support::error_of;
using vantrel::test_support::same_record;

namespace {

// Typed views of a column of a built record. at throws for an unknown key and std::get for a
// column of the other element type, so a wrong key or type fails the test with an exception.
const I64& ints(const Encoding& e, const std::string& key) { return std::get<I64>(e.columns.at(key).values); }
const F32& floats(const Encoding& e, const std::string& key) { return std::get<F32>(e.columns.at(key).values); }
// Reads the builder's own live column rather than a built record, which lets a test watch the
// storage itself.
const F32& floats_of(const BatchBuilder& b, const std::string& key) { return std::get<F32>(b.columns.at(key).values); }

// One graph of `atoms` atom nodes, two feature values of 1 per node, and an edge from the first
// atom to the last. With atoms 2 that edge is 0 to 1; atoms must be at least 1 for the index to be
// valid.
void write_graph(BatchBuilder& b, std::int64_t atoms) {
    b.add_nodes("atom", atoms);
    F32 x(static_cast<std::size_t>(atoms) * 2, 1.f);
    b.add_node_features("atom", "x", x, 2);
    b.add_edge("atom", "on", "atom", 0, atoms - 1);
}

// The two-graph batch every round-trip test compares against.
void write_two_graphs(BatchBuilder& b) {
    b.set_graph_kind("hetero");
    b.set_schema_flag("flag", true);
    b.register_field("w", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
    b.register_field("r", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::RAGGED_CAT, 2, 1, {}});
    // Graph 0: three atoms with two-wide features, two objects, and edges from atom 0 to object 1
    // and from atom 2 to object 0, each with one edge_attr value.
    b.add_nodes("atom", 3);
    b.add_node_features("atom", "x", F32{0, 1, 2, 3, 4, 5}, 2);
    b.set_node_names("atom", {"a", "b", "c"});
    b.add_nodes("obj", 2);
    b.add_edges("atom", "on", "obj", I64{0, 2}, I64{1, 0});
    b.add_edge_features("atom", "on", "obj", "edge_attr", F32{7, 8}, 1);
    b.set_object_names({"o1", "o2"});
    b.set_field("w", I64{5});
    b.set_field("r", F32{1, 2, 3, 4});  // [2, 2]
    b.next_graph();
    // Graph 1: one atom, one object and the edge 0 to 0. When built, its indices shift by graph
    // 0's three atoms and two objects.
    b.add_nodes("atom", 1);
    b.add_node_features("atom", "x", F32{9, 9}, 2);
    b.set_node_names("atom", {"d"});
    b.add_nodes("obj", 1);
    b.add_edge("atom", "on", "obj", 0, 0);
    b.add_edge_features("atom", "on", "obj", "edge_attr", F32{6}, 1);
    b.set_object_names({"o3"});
    b.set_field("w", I64{6});
    b.set_field("r", F32{5, 6});  // [2, 1]
}

}  // namespace

// Each case runs its steps on a fresh builder and gives the graph count that build must report. A
// graph counts once anything was written to it, a zero-node add_nodes included; declarations alone
// count nothing. next_graph after a write adds no empty graph at build, but two bare next_graph
// calls close two empty graphs. Feature rows need not match the nodes until the graph closes, so
// features may come before their nodes.
TEST(BatchBuilderGraphs, DelimitingTable) {
    struct Case {
        const char* name;
        std::function<void(BatchBuilder&)> steps;
        std::int64_t graphs;  // -1: the last step must throw std::invalid_argument
    };
    const Case cases[] = {
        {"write, build", [](BatchBuilder& b) { write_graph(b, 2); }, 1},
        {"write, next_graph, build", [](BatchBuilder& b) { write_graph(b, 2); b.next_graph(); }, 1},
        {"next_graph twice", [](BatchBuilder& b) { b.next_graph(); b.next_graph(); }, 2},
        {"write, next_graph, write", [](BatchBuilder& b) { write_graph(b, 2); b.next_graph(); write_graph(b, 3); }, 2},
        {"nothing", [](BatchBuilder&) {}, 0},
        {"add_nodes(t, 0) counts", [](BatchBuilder& b) { b.add_nodes("atom", 0); }, 1},
        {"declarations do not count", [](BatchBuilder& b) { b.declare_node_type("atom", 4); b.declare_edge_type("atom", "r", "atom"); }, 0},
        {"features before add_nodes", [](BatchBuilder& b) {
             b.add_node_features("atom", "x", F32{1, 2, 3}, 1);
             b.add_nodes("atom", 3);
             b.next_graph();
         }, 1},
        {"fewer rows than nodes", [](BatchBuilder& b) {
             b.add_nodes("atom", 3);
             b.add_node_features("atom", "x", F32{1, 2}, 1);
             b.next_graph();
         }, -1},
        {"edge index 3 with 3 nodes", [](BatchBuilder& b) {
             b.add_nodes("atom", 3);
             b.add_edge("atom", "r", "atom", 0, 3);
             b.next_graph();
         }, -1},
        {"negative edge index", [](BatchBuilder& b) {
             b.add_nodes("atom", 3);
             b.add_edge("atom", "r", "atom", -1, 0);
             b.build();
         }, -1},
        {"negative count", [](BatchBuilder& b) { b.add_nodes("atom", -1); }, -1},
        {"names of the wrong length", [](BatchBuilder& b) {
             b.add_nodes("atom", 2);
             b.set_node_names("atom", {"a"});
             b.next_graph();
         }, -1},
        {"column missing in a later graph", [](BatchBuilder& b) {
             write_graph(b, 2);
             b.next_graph();
             b.add_nodes("atom", 1);
             b.next_graph();
         }, -1},
        {"edge attr rows differ from edges", [](BatchBuilder& b) {
             b.add_nodes("atom", 2);
             b.add_edge("atom", "r", "atom", 0, 1);
             b.add_edge_features("atom", "r", "atom", "edge_attr", F32{1, 2}, 1);
             b.next_graph();
         }, -1},
    };
    for (const auto& c : cases) {
        BatchBuilder b;
        if (c.graphs < 0) {
            EXPECT_THROW(c.steps(b), std::invalid_argument) << c.name;
            continue;
        }
        c.steps(b);
        const auto first = b.build();
        EXPECT_EQ(first.num_graphs, c.graphs) << c.name;
        EXPECT_EQ(b.num_graphs(), c.graphs) << c.name;
        // Comparing two builds catches a build that consumes or changes the open graph.
        EXPECT_TRUE(same_record(first, b.build())) << c.name << ": build must not change the builder";
        // Every type's offsets have one entry per graph plus the leading one, and the last entry
        // equals the type's node count.
        for (const auto& [type, ptr] : first.ptrs) {
            EXPECT_EQ(ptr.size(), static_cast<std::size_t>(c.graphs) + 1) << c.name << " " << type;
            EXPECT_EQ(ptr.back(), first.node_counts.at(type)) << c.name << " " << type;
        }
    }
}

TEST(BatchBuilderGraphs, TwoGraphsShiftEdgesAndKeepOffsets) {
    BatchBuilder b;
    write_two_graphs(b);
    const auto e = b.build();
    EXPECT_EQ(e.num_graphs, 2);
    EXPECT_EQ(e.ptrs.at("atom"), (I64{0, 3, 4}));
    EXPECT_EQ(e.ptrs.at("obj"), (I64{0, 2, 3}));
    // Graph 1's edge from atom 0 to object 0 becomes 3 to 2 after graph 0's three atoms and two
    // objects, which gives the last entries of the two edge-index columns.
    EXPECT_EQ(ints(e, "atom|on|obj/edge_index_0"), (I64{0, 2, 3}));
    EXPECT_EQ(ints(e, "atom|on|obj/edge_index_1"), (I64{1, 0, 2}));
    EXPECT_EQ(floats(e, "atom/x"), (F32{0, 1, 2, 3, 4, 5, 9, 9}));
    EXPECT_EQ(e.columns.at("atom/x").dim, 2);
    EXPECT_EQ(e.node_names.at("atom"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(e.object_names, (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_EQ(e.node_feature_dims.at("atom"), 2);
    EXPECT_EQ(e.node_counts.at("atom"), 4);
    EXPECT_EQ(e.schema.node_types, (std::vector<std::string>{"atom", "obj"}));
    ASSERT_EQ(e.schema.edge_types.size(), 1u);
    EXPECT_EQ(e.schema.edge_tensors.size(), 3u);
    EXPECT_TRUE(e.schema.flags.at("flag"));
    EXPECT_EQ(e.schema.graph_kind, "hetero");
    EXPECT_TRUE(e.schema.graph_tensors.empty());
    EXPECT_EQ(std::get<I64>(e.graph_fields.at("w").values), (I64{5, 6}));
    // cat_dim=1: per-graph [2, 2] and [2, 1] pieces interleave into [2, 3].
    EXPECT_EQ(std::get<F32>(e.graph_fields.at("r").values), (F32{1, 2, 5, 3, 4, 6}));
    // Offsets along the cat axis: graph 0 owns columns 0 to 2 and graph 1 columns 2 to 3.
    EXPECT_EQ(e.graph_fields.at("r").ptr, (I64{0, 2, 3}));
}

TEST(BatchBuilderGraphs, PublicMembersTrackTheOpenGraph) {
    BatchBuilder b;
    b.add_nodes("atom", 2);
    b.next_graph();
    b.declare_node_type("late");
    // A type's offsets hold the leading 0 and one entry per closed graph, and gain the open
    // graph's entry in every type once something is written to it. So late, declared after graph 0
    // closed, starts as {0, 0} and grows with atom to three entries.
    EXPECT_EQ(b.ptrs.at("late"), (I64{0, 0}));
    b.add_nodes("atom", 3);
    EXPECT_EQ(b.ptrs.at("atom"), (I64{0, 2, 5}));
    EXPECT_EQ(b.ptrs.at("late"), (I64{0, 0, 0}));
    EXPECT_EQ(b.node_counts.at("atom"), 5);
    b.add_nodes("atom", 1);
    // More nodes in the open graph raise its entry instead of adding one: 5 + 1 gives 6.
    EXPECT_EQ(b.ptrs.at("atom"), (I64{0, 2, 6}));
}

TEST(BatchBuilderFields, CatDim1InterleavesInPlaceForExport) {
    BatchBuilder b;
    b.register_field("c", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::CAT, 2, -1, {}});
    // A cat_dim of -1 is stored as 1 for this field.
    EXPECT_EQ(b.get_graph_field_spec("c").cat_dim, 1);
    b.set_field("c", F32{10, 11});          // a0 | a1
    b.next_graph();
    b.set_field("c", F32{0, 0});            // replaced below
    b.set_field("c", F32{20, 21, 30, 31});  // b0 b1 | b2 b3
    // Graph 0 gives a 2x1 piece (10 / 11), and graph 1, after its first value was replaced, a 2x2
    // piece (20 21 / 30 31). Joined along axis 1, the rows read 10 20 21 and 11 30 31.
    const F32 expected{10, 20, 21, 11, 30, 31};
    const auto built = b.build();
    EXPECT_EQ(std::get<F32>(built.graph_fields.at("c").values), expected);
    // prepare_export rewrites the builder's own field storage into the joined layout, and a build
    // after it still gives the same record.
    b.prepare_export();
    EXPECT_EQ(std::get<F32>(b.graph_fields.at("c").values), expected);
    EXPECT_TRUE(same_record(built, b.build()));
    // The open graph's piece can still be replaced after an export was prepared.
    b.set_field("c", F32{40, 41});
    // Graph 1's piece becomes 40 / 41, so the rows read 10 40 and 11 41.
    EXPECT_EQ(std::get<F32>(b.build().graph_fields.at("c").values), (F32{10, 40, 11, 41}));
}

TEST(BatchBuilderFields, ModesAndErrors) {
    BatchBuilder b;
    b.register_field("s", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::STACK, 2, 0, {}});
    b.register_field("k", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::CONST, 1, 0, {}});
    // Registering an equal spec again is accepted; a different spec under the same key throws
    // below.
    b.register_field("s", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::STACK, 2, 0, {}});  // equal: no-op
    EXPECT_EQ(b.field_keys(), (std::vector<std::string>{"s", "k"}));
    // field_keys keeps registration order, while field_specs starts at "k", ahead of "s".
    EXPECT_EQ(b.field_specs().begin()->first, "k");
    EXPECT_EQ(error_of([&] { b.get_graph_field_spec("nope"); }), "Graph field 'nope' is not registered");
    EXPECT_EQ(error_of([&] { b.set_field("nope", F32{1}); }), "Graph field 'nope' is not registered");
    EXPECT_THROW(b.register_field("s", GraphFieldSpec{}), std::invalid_argument);
    // A STACK field of dim 2 takes exactly two values of its own dtype, so four floats and two
    // ints are both refused.
    EXPECT_THROW(b.set_field("s", F32{1, 2, 3, 4}), std::invalid_argument);
    EXPECT_THROW(b.set_field("s", I64{1, 2}), std::invalid_argument);
    // CONST accepts the same value again and refuses a different one.
    b.set_field("k", I64{3});
    b.set_field("k", I64{3});
    EXPECT_THROW(b.set_field("k", I64{4}), std::invalid_argument);
    // STACK missing in a closed graph.
    EXPECT_EQ(error_of([&] { b.next_graph(); }), "Graph field 's' (stack) was not set for graph 0");
    // Setting the missing row lets the same graph close.
    b.set_field("s", F32{1, 2});
    b.next_graph();
    // CONST never set with graphs present fails at build.
    BatchBuilder c;
    c.register_field("k", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::CONST, 1, 0, {}});
    c.add_nodes("a", 1);
    EXPECT_EQ(error_of([&] { c.build(); }), "Graph field 'k' CONST expects exactly one row");
}

TEST(BatchBuilderFields, IncrementsShiftByClosedGraphs) {
    BatchBuilder b;
    b.register_field("n", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
    GraphFieldSpec node_inc{GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0, {GraphFieldInc::Kind::NODE_OFFSET, "atom", ""}};
    GraphFieldSpec field_inc{GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0, {GraphFieldInc::Kind::FIELD_OFFSET, "", "n"}};
    b.register_field("idx", node_inc);
    b.register_field("sel", field_inc);
    for (std::int64_t g = 0; g < 3; ++g) {
        b.add_nodes("atom", 2 + g);
        b.set_field("n", I64{10 + g});
        b.set_field("idx", I64{0, 1});
        b.set_field("sel", I64{0});
        b.next_graph();
    }
    const auto e = b.build();
    // Three graphs of 2, 3 and 4 atoms with n = 10, 11, 12. idx shifts by the atoms of earlier
    // graphs (0, 2, 5), so {0, 1} becomes 0 1, 2 3, 5 6. sel shifts by the earlier values of n: 0,
    // 10, 21.
    EXPECT_EQ(std::get<I64>(e.graph_fields.at("idx").values), (I64{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(std::get<I64>(e.graph_fields.at("sel").values), (I64{0, 10, 21}));
    // Appending shifts by the builder's totals in the same way.
    BatchBuilder joined;
    joined.append_batch_encoding(e);
    joined.append_batch_encoding(e);
    const auto j = joined.build();
    // The second copy moves by the first's totals, 9 atoms and n summing to 33: 0 1 2 3 5 6 each
    // plus 9, and 0 10 21 each plus 33.
    EXPECT_EQ(std::get<I64>(j.graph_fields.at("idx").values), (I64{0, 1, 2, 3, 5, 6, 9, 10, 11, 12, 14, 15}));
    EXPECT_EQ(std::get<I64>(j.graph_fields.at("sel").values), (I64{0, 10, 21, 33, 43, 54}));

    BatchBuilder bad;
    bad.register_field("f", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::STACK, 1, 0, {}});
    // FIELD_OFFSET must name a STACK i64 field of dim 1, so pointing at the F32 field is refused
    // at the first write.
    bad.register_field("sel", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0, {GraphFieldInc::Kind::FIELD_OFFSET, "", "f"}});
    EXPECT_EQ(error_of([&] { bad.set_field("sel", I64{1}); }),
              "Graph field 'sel' FIELD_OFFSET requires referenced field 'f' to be STACK/i64/dim=1");
}

// A value that the offset would carry past either end of int64 refuses the whole write, at
// either sign of the offset, and the open graph keeps what it held; one that just fits is taken.
TEST(BatchBuilderFields, ShiftsPastInt64AreRefusedWhole) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        GraphFieldInc inc;
        std::int64_t before;  // the first graph's atoms, or its value of "n"
        I64 values;
        std::optional<I64> written;  // the field's values after the write, or refused
    };
    const GraphFieldInc by_nodes{GraphFieldInc::Kind::NODE_OFFSET, "atom", ""};
    const GraphFieldInc by_n{GraphFieldInc::Kind::FIELD_OFFSET, "", "n"};
    // Each offset is the first graph's value. kMax - 3 + 3 reaches kMax exactly, while kMax - 2 +
    // 3 is refused. With n = -5, kMin + 5 lands on kMin and kMin + 4 is refused. With n = 5, kMax
    // - 5 reaches kMax and kMax - 4 is refused. Written lists start with graph 0's own 0.
    const std::vector<Case> cases = {
        {by_nodes, 3, I64{0, kMax - 3, 1}, I64{0, 3, kMax, 4}},
        {by_nodes, 3, I64{0, kMax - 2, 1}, std::nullopt},
        {by_n, -5, I64{kMin + 5, 7}, I64{0, kMin, 2}},
        {by_n, -5, I64{7, kMin + 4}, std::nullopt},
        {by_n, -5, I64{kMax, kMin + 5}, I64{0, kMax - 5, kMin}},
        {by_n, 5, I64{kMin, kMax - 5}, I64{0, kMin + 5, kMax}},
        {by_n, 5, I64{kMin, kMax - 4}, std::nullopt},
    };
    for (const auto& c : cases) {
        BatchBuilder b;
        b.register_field("n", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
        b.register_field("f", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0, c.inc});
        // Only the case's own kind of offset takes the value of before; the other source stays
        // neutral (one atom, or n = 0).
        b.add_nodes("atom", c.inc.kind == GraphFieldInc::Kind::NODE_OFFSET ? c.before : 1);
        b.set_field("n", I64{c.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET ? c.before : 0});
        b.set_field("f", I64{0});
        b.next_graph();
        b.add_nodes("atom", 1);
        b.set_field("n", I64{0});
        if (c.written) {
            b.set_field("f", c.values);
            EXPECT_EQ(std::get<I64>(b.graph_fields.at("f").values), *c.written);
        } else {
            // A valid write comes first, so the refused one must leave {1} in place, which builds
            // as 1 + before once shifted.
            b.set_field("f", I64{1});
            EXPECT_EQ(error_of([&] { b.set_field("f", c.values); }), "Graph field 'f' value overflows int64");
            b.next_graph();
            EXPECT_EQ(std::get<I64>(b.build().graph_fields.at("f").values), (I64{0, 1 + c.before}));
        }
    }
}

TEST(BatchBuilderNames, RulesNameTheOffendingText) {
    BatchBuilder b;
    // Refused: names holding the separators "/" or "|", empty names, feature names "ptr" or
    // starting "edge_index_", the field names shown, and feature widths that are zero or do not
    // divide the values.
    const std::function<void()> bad[] = {
        [&] { b.add_nodes("a/b", 1); },
        [&] { b.add_nodes("", 1); },
        [&] { b.add_edge("a", "r|s", "b", 0, 0); },
        [&] { b.add_node_features("a", "ptr", F32{}, 1); },
        [&] { b.add_node_features("a", "edge_index_x", F32{}, 1); },
        [&] { b.register_field("x", GraphFieldSpec{}); },
        [&] { b.register_field("__vantrel_f", GraphFieldSpec{}); },
        [&] { b.register_field("a/b", GraphFieldSpec{}); },
        [&] { b.add_node_features("a", "x", F32{1, 2}, 0); },
        [&] { b.add_node_features("a", "x", F32{1, 2, 3}, 2); },
    };
    for (const auto& f : bad) EXPECT_THROW(f(), std::invalid_argument);
    // The message quotes the refused name.
    EXPECT_NE(error_of([&] { b.add_nodes("a|b", 1); }).find("'a|b'"), std::string::npos);
    EXPECT_EQ(b.build().num_graphs, 0);  // nothing half-written

    b.register_field("r", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::RAGGED_CAT, 1, 0, {}});
    // A RAGGED_CAT field "r" claims "r_ptr", and a field "q_ptr" blocks a later RAGGED_CAT "q".
    // The default spec itself is accepted, as "q_ptr" shows, so the earlier field refusals come
    // from their names.
    EXPECT_THROW(b.register_field("r_ptr", GraphFieldSpec{}), std::invalid_argument);
    b.register_field("q_ptr", GraphFieldSpec{});
    EXPECT_THROW(b.register_field("q", GraphFieldSpec{GraphFieldDType::F32, GraphFieldMode::RAGGED_CAT, 1, 0, {}}),
                 std::invalid_argument);
    // Width conflicts.
    b.add_node_features("a", "x", F32{1, 2}, 2);
    EXPECT_THROW(b.add_node_features("a", "x", F32{1, 2, 3}, 3), std::invalid_argument);
    b.declare_node_type("t", 4);
    // Declaring "t" with 4 fixes its feature width, so a width of 2 is refused.
    EXPECT_THROW(b.add_node_features("t", "x", F32{1, 2}, 2), std::invalid_argument);
}

TEST(BatchBuilderWhole, LoadThenBuildGivesTheSameRecord) {
    BatchBuilder b;
    write_two_graphs(b);
    const auto e = b.build();
    BatchBuilder c;
    c.add_nodes("junk", 5);
    // Loading replaces what the builder held; the five junk nodes leave no trace in the build.
    c.load_from_batch_encoding(e);
    EXPECT_EQ(c.num_graphs(), 2);
    EXPECT_TRUE(same_record(c.build(), e));
    // Writing more after a load continues the batch.
    c.add_nodes("atom", 1);
    c.add_node_features("atom", "x", F32{0, 0}, 2);
    c.set_node_names("atom", {"z"});
    c.add_edge("atom", "on", "obj", 0, 0);
    c.add_edge_features("atom", "on", "obj", "edge_attr", F32{1}, 1);
    c.set_field("w", I64{1});
    EXPECT_THROW(c.build(), std::invalid_argument);  // edge to obj 0 of a graph without obj nodes
    c.add_nodes("obj", 1);
    const auto more = c.build();
    EXPECT_EQ(more.num_graphs, 3);
    EXPECT_EQ(more.ptrs.at("atom"), (I64{0, 3, 4, 5}));
    EXPECT_EQ(more.ptrs.at("obj"), (I64{0, 2, 3, 4}));
    // The new edge's object 0 lands at 3, after the three objects of graphs 0 and 1.
    EXPECT_EQ(ints(more, "atom|on|obj/edge_index_1"), (I64{1, 0, 2, 3}));
}

TEST(BatchBuilderWhole, AppendEqualsWritingTheGraphsAgain) {
    BatchBuilder b;
    write_two_graphs(b);
    const auto e = b.build();
    BatchBuilder joined;
    joined.append_batch_encoding(e);
    EXPECT_TRUE(same_record(joined.build(), e));
    joined.append_batch_encoding(e);
    const auto j = joined.build();
    EXPECT_EQ(j.num_graphs, 4);
    EXPECT_EQ(j.ptrs.at("atom"), (I64{0, 3, 4, 7, 8}));
    // The second copy's atom indices move by 4 and its object indices by 3: 0 2 3 becomes 4 6 7,
    // and 1 0 2 becomes 4 3 5.
    EXPECT_EQ(ints(j, "atom|on|obj/edge_index_0"), (I64{0, 2, 3, 4, 6, 7}));
    EXPECT_EQ(ints(j, "atom|on|obj/edge_index_1"), (I64{1, 0, 2, 4, 3, 5}));
    EXPECT_EQ(j.graph_fields.at("r").ptr, (I64{0, 2, 3, 5, 6}));
    // Each row of r joins the four graphs' pieces: 1 2 | 5 | 1 2 | 5 and 3 4 | 6 | 3 4 | 6, with
    // column offsets 0 2 3 5 6.
    EXPECT_EQ(std::get<F32>(j.graph_fields.at("r").values), (F32{1, 2, 5, 1, 2, 5, 3, 4, 6, 3, 4, 6}));
    EXPECT_EQ(j.schema, e.schema);
    EXPECT_EQ(j.object_names.size(), 6u);
    // A single graph per input, written straight, gives the same as appending them one by one.
    BatchBuilder one, two, both;
    write_graph(one, 2);
    write_graph(two, 3);
    write_graph(both, 2);
    both.next_graph();
    write_graph(both, 3);
    BatchBuilder appended;
    appended.append_batch_encoding(one.build());
    appended.append_batch_encoding(two.build());
    EXPECT_TRUE(same_record(appended.build(), both.build()));
}

TEST(BatchBuilderWhole, AppendRefusesConflictsAndClosesTheOpenGraph) {
    BatchBuilder a;
    a.set_graph_kind("homo");
    a.add_nodes("atom", 1);
    BatchBuilder other;
    other.set_graph_kind("flat");
    other.add_nodes("atom", 1);
    // Graph kinds must agree.
    EXPECT_THROW(a.append_batch_encoding(other.build()), std::invalid_argument);

    BatchBuilder wide;
    wide.add_nodes("atom", 1);
    wide.add_node_features("atom", "x", F32{1, 2}, 2);
    BatchBuilder narrow;
    narrow.add_nodes("atom", 1);
    narrow.add_node_features("atom", "x", F32{1}, 1);
    // A feature width that differs from the builder's is refused.
    EXPECT_THROW(wide.append_batch_encoding(narrow.build()), std::invalid_argument);
    BatchBuilder bare;
    bare.add_nodes("atom", 1);
    EXPECT_THROW(wide.append_batch_encoding(bare.build()), std::invalid_argument);  // x missing on one side

    BatchBuilder open;
    open.add_nodes("atom", 1);
    // An append first closes the open graph, so its atom stays graph 0 and the record's atom
    // becomes graph 1.
    open.append_batch_encoding(bare.build());
    EXPECT_EQ(open.build().ptrs.at("atom"), (I64{0, 1, 2}));
}

// Every node type has graph offsets that fit the batch, and the record passes the strict check
// that appending it runs.
void expect_consistent(const Encoding& r, const std::string& name) {
    for (const auto& [type, count] : r.node_counts) {
        ASSERT_TRUE(r.ptrs.count(type)) << name << " " << type;
        const auto& ptr = r.ptrs.at(type);
        ASSERT_EQ(ptr.size(), static_cast<std::size_t>(r.num_graphs) + 1) << name << " " << type;
        EXPECT_EQ(ptr.front(), 0) << name << " " << type;
        EXPECT_EQ(ptr.back(), count) << name << " " << type;
    }
    BatchBuilder again;
    EXPECT_NO_THROW(again.append_batch_encoding(r)) << name;
}

TEST(BatchBuilderWhole, RecordSafetyTable) {
    BatchBuilder source;
    write_two_graphs(source);
    const auto e = source.build();
    auto edge_part = [](Encoding& r, const std::string& key) -> I64& { return std::get<I64>(r.columns.at(key).values); };
    // An edge type whose node types the record does not know, in graphs that hold nothing.
    auto unknown_ends = [](std::int64_t graphs) {
        Encoding r;
        r.num_graphs = graphs;
        r.columns.emplace("a|r|b/edge_index_0", TensorColumn{I64{}, 1});
        r.columns.emplace("a|r|b/edge_index_1", TensorColumn{I64{}, 1});
        return r;
    };
    BatchBuilder declared;
    declared.declare_edge_type("a", "r", "b");
    declared.next_graph();
    declared.next_graph();
    Encoding columns_without_counts;  // only edge-index columns need counted node types
    columns_without_counts.num_graphs = 2;
    columns_without_counts.columns.emplace("c/x", TensorColumn{F32{}, 1});
    columns_without_counts.columns.emplace("a|w|c/w", TensorColumn{F32{}, 1});

    struct Case {
        const char* name;
        Encoding record;
        bool load_ok;
        bool append_ok;
    };
    // load_ok and append_ok differ where load copies a record as it is but append's stricter check
    // fails, such as an edge index past its node count or an edge-index column without its
    // partner.
    std::vector<Case> cases;
    cases.push_back({"as built", e, true, true});
    cases.push_back({"decreasing ptr", e, false, false});
    // Offsets 3 then 1 go backwards.
    cases.back().record.ptrs.at("atom") = I64{0, 3, 1};
    cases.push_back({"negative num_graphs", Encoding{}, false, false});
    cases.back().record.num_graphs = -1;
    cases.push_back({"edge index out of range", e, true, false});
    edge_part(cases.back().record, "atom|on|obj/edge_index_0")[0] = 99;
    cases.push_back({"lone edge index part", e, true, false});
    cases.back().record.columns.erase("atom|on|obj/edge_index_1");
    // With two graphs, an edge type needs counted node types; with none it does not, and a
    // declared type with zero nodes counts.
    cases.push_back({"edge type of uncounted node types", unknown_ends(2), true, false});
    cases.push_back({"same without graphs", unknown_ends(0), true, true});
    cases.push_back({"declared edge type of 0-node types", declared.build(), true, true});
    cases.push_back({"empty columns of uncounted types", columns_without_counts, true, true});

    for (const auto& c : cases) {
        BatchBuilder loaded;
        if (c.load_ok) {
            EXPECT_NO_THROW(loaded.load_from_batch_encoding(c.record)) << c.name;  // copied exactly
        } else {
            EXPECT_THROW(loaded.load_from_batch_encoding(c.record), std::invalid_argument) << c.name;
        }
        BatchBuilder b;
        if (!c.append_ok) {
            try {
                b.append_batch_encoding(c.record);
                ADD_FAILURE() << c.name;
            } catch (const std::invalid_argument& error) {
                EXPECT_TRUE(std::string(error.what()).starts_with("Invalid BatchEncoding: ")) << c.name << ": " << error.what();
            }
            // A refused append leaves the builder as empty as it started.
            EXPECT_TRUE(same_record(b.build(), Encoding{})) << c.name;
            continue;
        }
        // Twice, so that the second copy's offsets move by the first's totals.
        ASSERT_NO_THROW(b.append_batch_encoding(c.record)) << c.name;
        ASSERT_NO_THROW(b.append_batch_encoding(c.record)) << c.name;
        const auto joined = b.build();
        EXPECT_EQ(joined.num_graphs, 2 * c.record.num_graphs) << c.name;
        expect_consistent(joined, c.name);
    }

    // A loaded record that fails the strict check is kept but not extended.
    auto out_of_range = e;
    edge_part(out_of_range, "atom|on|obj/edge_index_0")[0] = 99;
    BatchBuilder c;
    // The out-of-range record is kept as loaded, but any extension, by nodes or by append, is
    // refused and the graph count stays 2.
    c.load_from_batch_encoding(out_of_range);
    EXPECT_THROW(c.add_nodes("atom", 1), std::invalid_argument);
    EXPECT_THROW(c.append_batch_encoding(e), std::invalid_argument);
    EXPECT_EQ(c.num_graphs(), 2);
}

TEST(BatchBuilderWhole, RefusedAppendLeavesTheOpenGraphOpen) {
    auto open_graph = [](BatchBuilder& b) {
        b.set_graph_kind("hetero");
        b.set_schema_flag("flag", true);
        b.set_graph_attr("label", std::int64_t{1});
        b.register_field("w", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
        b.add_nodes("atom", 2);
        b.add_node_features("atom", "x", F32{1, 2, 3, 4}, 2);
        b.set_field("w", I64{5});
    };
    BatchBuilder record;
    record.register_field("w", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
    record.add_nodes("atom", 1);
    record.add_node_features("atom", "x", F32{0, 0}, 2);
    record.set_field("w", I64{7});
    const auto compatible = record.build();

    // Each case changes the compatible record in one way that append refuses.
    struct Case {
        const char* name;
        std::function<void(Encoding&)> edit;
    };
    // Each edit breaks one agreement between the builder's open graph and the record: graph kind,
    // feature width, schema flag, batch attribute, column width, a column only the record has, the
    // field's dtype, a missing STACK field, or offsets {0, 2} that overrun the record's single
    // atom.
    const Case cases[] = {
        {"accepted", [](Encoding&) {}},
        {"graph kind", [](Encoding& r) { r.graph_kind = "homo"; }},
        {"feature dim", [](Encoding& r) { r.node_feature_dims["atom"] = 3; }},
        {"schema flag", [](Encoding& r) { r.schema_flags["flag"] = false; }},
        {"graph attr", [](Encoding& r) { r.graph_attrs["label"] = std::int64_t{2}; }},
        {"column width", [](Encoding& r) { r.columns.at("atom/x") = TensorColumn{F32{0, 0, 0}, 3}; }},
        {"column missing in the builder", [](Encoding& r) { r.columns.emplace("atom/y", TensorColumn{F32{0}, 1}); }},
        {"field spec", [](Encoding& r) {
             auto& w = r.graph_fields.at("w");
             w.spec.dtype = GraphFieldDType::F32;
             w.values = F32{7};
         }},
        {"stack field missing", [](Encoding& r) { r.graph_fields.erase("w"); }},
        {"unsafe record", [](Encoding& r) { r.ptrs.at("atom") = I64{0, 2}; }},
    };
    for (const auto& c : cases) {
        auto enc = compatible;
        c.edit(enc);
        BatchBuilder b;
        open_graph(b);
        const auto before = b.build();
        // Only the unedited record is appended: the open graph's two atoms close as graph 0, and
        // the record's one atom becomes graph 1.
        if (std::string(c.name) == "accepted") {
            b.append_batch_encoding(enc);
            EXPECT_EQ(b.build().ptrs.at("atom"), (I64{0, 2, 3})) << c.name;
            continue;
        }
        EXPECT_THROW(b.append_batch_encoding(enc), std::invalid_argument) << c.name;
        EXPECT_TRUE(same_record(b.build(), before)) << c.name;
        // Still open: more nodes join graph 0 instead of starting graph 1.
        b.add_nodes("atom", 1);
        b.add_node_features("atom", "x", F32{5, 6}, 2);
        EXPECT_EQ(b.num_graphs(), 1) << c.name;
        EXPECT_EQ(b.build().ptrs.at("atom"), (I64{0, 3})) << c.name;
    }

    // A loaded one-graph record without offsets keeps that form when an append is refused.
    Encoding counts_only;
    counts_only.num_graphs = 1;
    counts_only.graph_kind = "hetero";
    counts_only.node_counts["atom"] = 2;
    BatchBuilder loaded;
    loaded.load_from_batch_encoding(counts_only);
    BatchBuilder homo;
    homo.set_graph_kind("homo");
    homo.add_nodes("atom", 1);
    // The graph kinds differ, so the append is refused and the loaded record builds as it was
    // loaded.
    EXPECT_THROW(loaded.append_batch_encoding(homo.build()), std::invalid_argument);
    EXPECT_TRUE(same_record(loaded.build(), counts_only));
}

TEST(BatchBuilderLifecycle, EveryMemberSurvivesMoveLoadAndBuild) {
    struct Source : TargetNameSource {
        std::vector<std::string> target_names() const override { return {"s"}; }
    };
    BatchBuilder b;
    write_two_graphs(b);
    b.set_graph_attr("label", std::int64_t{3});
    const std::string pending = "t";
    b.add_target_names(std::span<const std::string>(&pending, 1));
    const auto source = std::make_shared<Source>();
    b.add_target_name_source(source);
    const auto e = b.build();
    // Every member of the record is set, so a member missed by a copy or swap shows.
    EXPECT_FALSE(e.columns.empty() || e.node_names.empty() || e.object_names.empty() || e.node_feature_dims.empty() ||
                 e.graph_attrs.empty() || e.target_names.empty() || e.graph_fields.empty() || e.ptrs.empty() ||
                 e.schema_flags.empty() || e.graph_kind.empty() || e.node_counts.empty() || e.schema.node_types.empty());
    ASSERT_EQ(e.target_name_sources.size(), 1u);
    EXPECT_EQ(e.target_name_sources[0], source);

    BatchBuilder moved(std::move(b));
    BatchBuilder assigned;
    assigned.add_nodes("junk", 1);
    // Move-assigning over a builder with nodes of its own must drop them.
    assigned = std::move(moved);
    BatchBuilder loaded;
    loaded.load_from_batch_encoding(e);
    for (auto* builder : {&assigned, &loaded}) {
        const auto r = builder->build();
        EXPECT_TRUE(same_record(r, e));
        // Sources compare as shared pointers, so the same object must come through every path.
        EXPECT_EQ(r.target_name_sources, e.target_name_sources);
    }
    // The moved-from builder builds as empty.
    EXPECT_TRUE(same_record(moved.build(), Encoding{}));
}

TEST(BatchBuilderWhole, TargetNamesFoldInOrder) {
    struct Source : TargetNameSource {
        std::vector<std::string> target_names() const override { return {"s"}; }
    };
    BatchBuilder first;
    first.set_graph_attr("target_names", std::vector<std::string>{"a"});
    const std::string b_name = "b";
    first.add_target_names(std::span<const std::string>(&b_name, 1));
    first.add_target_name_source(std::make_shared<Source>());
    first.set_graph_attr("label", std::int64_t{1});
    first.set_graph_attr("tables", std::vector<std::string>{"t"});
    const auto e = first.build();
    BatchBuilder joined;
    joined.append_batch_encoding(e);
    joined.append_batch_encoding(e);
    const auto j = joined.build();
    // Each append adds the record's names in order: the attr's "a", the pending "b", then the
    // source's "s".
    EXPECT_EQ(std::get<std::vector<std::string>>(j.graph_attrs.at("target_names")),
              (std::vector<std::string>{"a", "b", "s", "a", "b", "s"}));
    EXPECT_EQ(std::get<std::int64_t>(j.graph_attrs.at("label")), 1);
    // Batch-level attributes are kept once, vectors included; only target names are joined.
    EXPECT_EQ(std::get<std::vector<std::string>>(j.graph_attrs.at("tables")), (std::vector<std::string>{"t"}));
    for (const auto& [key, value] : {std::pair<std::string, GraphAttrValue>{"label", std::int64_t{2}},
                                     {"tables", std::vector<std::string>{"t", "u"}}}) {
        BatchBuilder other;
        other.set_graph_attr(key, value);
        // A differing label, or a differing tables list, in a later record is refused.
        EXPECT_EQ(error_of([&] { joined.append_batch_encoding(other.build()); }),
                  "Graph attr '" + key + "' differs in the appended BatchEncoding");
    }

    BatchBuilder m;
    merge_builder_target_names(m, {"x"});
    merge_builder_target_names(m, {"y"});
    EXPECT_EQ(std::get<std::vector<std::string>>(m.graph_attrs.at("target_names")), (std::vector<std::string>{"x", "y"}));
    // Once the attr holds an integer, merging is refused.
    m.graph_attrs["target_names"] = std::int64_t{1};
    EXPECT_EQ(error_of([&] { merge_builder_target_names(m, {"z"}); }), "Graph attr 'target_names' must be a string vector");
}

TEST(BatchBuilderLifecycle, TakeMovesOutWhatBuildCopies) {
    BatchBuilder b;
    write_two_graphs(b);
    const auto built = b.build();
    EXPECT_TRUE(same_record(b.build_and_reset(), built));
    EXPECT_TRUE(same_record(b.build(), Encoding{}));

    b.register_field("w", GraphFieldSpec{GraphFieldDType::I64, GraphFieldMode::STACK, 1, 0, {}});
    b.add_nodes("atom", 1);  // the open graph lacks its "w" row
    const std::string refused = error_of([&] { b.build(); });
    // A refused build_and_reset gives the same error as build and keeps the open graph counted.
    EXPECT_EQ(error_of([&] { b.build_and_reset(); }), refused);
    EXPECT_EQ(b.num_graphs(), 1);
}

TEST(BatchBuilderLifecycle, ResetAndMoveAssignment) {
    BatchBuilder b;
    write_two_graphs(b);
    b.reset();
    EXPECT_TRUE(same_record(b.build(), Encoding{}));
    // reset clears field registrations as well.
    EXPECT_TRUE(b.field_keys().empty());
    write_two_graphs(b);
    const auto e = b.build();
    BatchBuilder moved(std::move(b));
    EXPECT_TRUE(same_record(moved.build(), e));
    EXPECT_EQ(b.num_graphs(), 0);
    b.add_nodes("atom", 1);  // a moved-from builder is empty and usable
    // Move-assigning a fresh builder empties it, and it keeps accepting writes.
    moved = BatchBuilder{};
    EXPECT_TRUE(same_record(moved.build(), Encoding{}));
    moved.add_nodes("atom", 2);
    EXPECT_EQ(moved.build().ptrs.at("atom"), (I64{0, 2}));
}

TEST(BatchBuilderFastPath, HandlesWriteLikeTheNamedWriters) {
    BatchBuilder named, fast;
    // Declared up front to mirror the edge_type_slot lookup that fast makes before its first
    // graph.
    named.declare_edge_type("atom", "on", "atom");
    const auto atom = fast.node_type_slot("atom");
    const auto on = fast.edge_type_slot("atom", "on", "atom");
    // Asking again for a name returns the slot it already has.
    EXPECT_EQ(fast.node_type_slot("atom"), atom);
    const GraphFieldSpec shifted{GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0,
                                 {GraphFieldInc::Kind::NODE_OFFSET, "atom", ""}};
    const GraphFieldSpec stacked{GraphFieldDType::F32, GraphFieldMode::STACK, 1, 0, {}};
    for (auto* b : {&named, &fast}) {
        b->register_field("i", shifted);
        b->register_field("s", stacked);
    }
    const auto i = fast.field_slot("i");
    const auto s = fast.field_slot("s");
    for (int g = 0; g < 2; ++g) {
        named.add_nodes("atom", 2);
        named.add_node_features("atom", "x", F32{1, 2}, 1);
        named.add_edges("atom", "on", "atom", I64{0, 1}, I64{1, 0});
        named.add_edge_features("atom", "on", "atom", "w", F32{3, 4}, 1);
        named.set_field("i", I64{1, 0});
        named.set_field("s", F32{5});
        named.next_graph();
        fast.add_nodes(atom, 2);
        fast.add_node_features(atom, "x", F32{1, 2}, 1);
        fast.add_edges(on, I64{0, 1}, I64{1, 0});
        fast.add_edge_features(on, "w", F32{3, 4}, 1);
        fast.set_field(i, I64{1, 0});
        fast.set_field(s, F32{5});
        fast.next_graph();
    }
    EXPECT_TRUE(same_record(named.build(), fast.build()));
    // Unknown slots throw std::out_of_range: node slot 99, and field slot 2 when only i and s are
    // registered.
    EXPECT_THROW(fast.add_nodes(std::size_t{99}, 1), std::out_of_range);
    EXPECT_THROW(fast.set_field(std::size_t{2}, F32{1}), std::out_of_range);
    EXPECT_EQ(error_of([&] { fast.field_slot("nope"); }), "Graph field 'nope' is not registered");
}

TEST(BatchBuilderFastPath, ZeroedRowsFilledInPlaceMatchCopiedRows) {
    BatchBuilder copied, filled;
    const auto atom = filled.node_type_slot("atom");
    for (int g = 0; g < 2; ++g) {
        copied.add_nodes("atom", 2);
        copied.add_node_features("atom", "x", F32{0, 1, 0, 1, 0, 0}, 3);
        copied.next_graph();
        filled.add_nodes(atom, 2);
        // Returns writable storage of rows times width zeros in the column. Setting positions 1
        // and 3 gives the rows 0 1 0 and 1 0 0 that copied writes.
        const auto rows = filled.add_zeroed_node_features(atom, "x", 2, 3);
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](float v) { return v == 0.0f; }));
        rows[1] = rows[3] = 1.0f;
        filled.next_graph();
    }
    EXPECT_TRUE(same_record(copied.build(), filled.build()));

    // Refusals (another width, a negative or overflowing row count) leave the column as it was.
    filled.add_nodes(atom, 1);
    const auto before = filled.columns.at("atom/x").values;
    EXPECT_EQ(error_of([&] { filled.add_zeroed_node_features(atom, "x", 1, 4); }),
              "Node type 'atom' has feature dim 3, got 'x' of width 4");
    EXPECT_THROW(filled.add_zeroed_node_features(atom, "x", -1, 3), std::invalid_argument);
    // 2^62 rows of width 3 is more values than an int64 can count.
    EXPECT_THROW(filled.add_zeroed_node_features(atom, "x", std::int64_t{1} << 62, 3), std::invalid_argument);
    EXPECT_EQ(filled.columns.at("atom/x").values, before);
}

TEST(BatchBuilderExport, FailedPrepareLeavesTheBuilderUnchanged) {
    BatchBuilder b;
    write_two_graphs(b);
    b.add_nodes("atom", 1);  // names of graph 1 no longer fit
    const auto before_x = b.columns.at("atom/x").values;
    // Graph 1 now has two atoms but one name, so the export is refused. The column and the field's
    // piece-by-piece order 1 2 3 4 5 6 stay, rather than the joined 1 2 5 3 4 6.
    EXPECT_THROW(b.prepare_export(), std::invalid_argument);
    EXPECT_EQ(b.columns.at("atom/x").values, before_x);
    EXPECT_EQ(std::get<F32>(b.graph_fields.at("r").values), (F32{1, 2, 3, 4, 5, 6}));
}

TEST(PtrToBatch, ClampsDecreasingSteps) {
    // Each graph index repeats for its step of the offsets: {0, 2, 2, 5} gives graph 0 twice,
    // graph 1 never and graph 2 three times. A step that goes down, 3 to 1, yields no rows, and
    // the next step is measured from 1, so graph 2 still gets three rows. Fewer than two offsets
    // give nothing.
    EXPECT_TRUE(ptr_to_batch({}).empty());
    EXPECT_TRUE(ptr_to_batch({4}).empty());
    EXPECT_EQ(ptr_to_batch({0, 2, 2, 5}), (I64{0, 0, 2, 2, 2}));
    EXPECT_EQ(ptr_to_batch({0, 3, 1, 4}), (I64{0, 0, 0, 2, 2, 2}));
}

TEST(Keys, EdgeAndColumnKeys) {
    // Edge types join their three names with "|", and a column key adds "/name".
    EXPECT_EQ(column_key(edge_type_key("a", "on", "b"), "edge_attr"), "a|on|b/edge_attr");
}

TEST(BatchBuilderWhole, BuildAndResetMovesWhatBuildCopies) {
    BatchBuilder b;
    write_two_graphs(b);
    const auto copied = b.build();
    const auto moved = b.build_and_reset();
    EXPECT_TRUE(same_record(moved, copied));
    // build_and_reset leaves nothing behind, graph kind included.
    EXPECT_EQ(b.num_graphs(), 0);
    EXPECT_TRUE(b.columns.empty() && b.graph_fields.empty() && b.graph_kind.empty());

    // A refused build leaves the builder to be completed and built.
    write_graph(b, 2);
    b.add_nodes("obj", 1);
    // Object index 3 with one object is refused at build; adding three more objects makes it
    // valid, and the offsets read {0, 4}.
    b.add_edge("atom", "on", "obj", 0, 3);
    EXPECT_THROW(b.build_and_reset(), std::invalid_argument);
    b.add_nodes("obj", 3);
    EXPECT_EQ(b.build_and_reset().ptrs.at("obj"), (I64{0, 4}));
}

TEST(BatchBuilderWhole, ReservedAppendsCopyEachValueOnce) {
    BatchBuilder one;
    write_graph(one, 3);
    const auto record = one.build();
    const std::vector<const Encoding*> rest(3, &record);

    BatchBuilder plain, reserved;
    plain.append_batch_encoding(record);
    reserved.append_batch_encoding(record);
    // Reserving for the three records ahead sizes the storage once, so the data pointer of atom/x
    // stays put through every append.
    reserved.reserve_appends(rest);
    const auto* x = floats_of(reserved, "atom/x").data();
    for (const auto* r : rest) {
        plain.append_batch_encoding(*r);
        reserved.append_batch_encoding(*r);
    }
    EXPECT_EQ(floats_of(reserved, "atom/x").data(), x);  // never moved
    EXPECT_TRUE(same_record(reserved.build(), plain.build()));
}

// Guards that Python cannot reach: offsets that no record holds, appends reserved for records
// that batch_encodings never hands over, and the buffer stock asked for a size whose bytes
// wrap around. Each is refused before anything is allocated.
TEST(DeclaredSizes, RefusedBeforeTheAllocatorIsAsked) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    Encoding many;
    many.num_graphs = std::int64_t{1} << 61;
    Encoding most;
    most.num_graphs = kMax;
    const auto reserve = [](const Encoding& r) {
        BatchBuilder b;
        b.add_nodes("a", 1);
        const std::vector<const Encoding*> records{&r};
        b.reserve_appends(records);
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // {0, kMax, 0, kMax} gives kMax rows twice, and from kMin to kMax a single step exceeds int64.
    // most adds kMax graphs to the builder's one. many adds 2^61 graphs, whose offsets would need
    // 2^61 + 2 entries: the leading zero, the builder's graph and the record's graphs.
    const Case cases[] = {
        {"rows of a batch vector", [] { ptr_to_batch({0, kMax, 0, kMax}, "t"); },
         "Row count of the batch vector of node type 't' overflows int64"},
        {"one step beyond int64", [] { ptr_to_batch({std::numeric_limits<std::int64_t>::min(), kMax}, "t"); },
         "Row count of the batch vector of node type 't' overflows int64"},
        {"graphs reserved for", [&] { reserve(most); }, "graph count overflows int64"},
        {"offsets reserved for", [&] { reserve(many); },
         "Cannot make the offsets of node type 'a' (2305843009213693954 entries): more values than a vector can hold"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message) << c.name;

#if !defined(__SANITIZE_ADDRESS__)
    // A stocked megabyte is no answer to a capacity whose bytes wrap around to a megabyte.
    constexpr std::size_t kKept = (std::size_t{1} << 20) / sizeof(std::int64_t) + 3;  // no other buffer's size
    std::vector<std::int64_t> kept;
    kept.reserve(kKept);
    const auto* address = kept.data();
    restock(std::move(kept));
#endif
    // 2^61 + 2^17 int64 values are 2^64 + 2^20 bytes, which wraps to 2^20. The request must throw
    // std::length_error instead of taking the stocked buffer.
    EXPECT_THROW(stocked_vector<std::int64_t>((std::size_t{1} << 61) + (std::size_t{1} << 17)), std::length_error);
#if !defined(__SANITIZE_ADDRESS__)
    // A request for exactly kKept values gets the stocked buffer back.
    EXPECT_EQ(stocked_vector<std::int64_t>(kKept).data(), address);
#endif
}
