// Every allocation a builder operation makes may fail. Each operation runs again and again with
// its n-th allocation failing, for every n until it runs through: a run that fails must leave
// the builder as it was (the same record, the open graph still open), and the builder must then
// take the same writes as one that never saw the call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vantrel/batch_builder.hpp"

namespace {

// Allocations left before one fails; negative: none fails.
std::atomic<long> g_allocations_left{-1};

}  // namespace

// Replaces the global allocation functions of the test process, the library's included; what
// the replacement allocates with malloc, its delete frees.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The counter is decremented only while it is non-negative, so -1 disables failing. With n
    // stored, the call that finds it at 0 throws and leaves it at -1: n = 0 fails the first
    // allocation, and n = 2 fails the third, after which all allocations succeed again.
    if (g_allocations_left.load(std::memory_order_relaxed) >= 0 &&
        g_allocations_left.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    // A zero-size request asks malloc for one byte so that each call returns a distinct non-null
    // pointer; a real malloc failure also ends in bad_alloc.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both delete forms free with free, to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace vantrel;
using Encoding = BatchBuilder::BatchEncoding;
using I64 = std::vector<std::int64_t>;
using F32 = std::vector<float>;
using vantrel::test_support::same_record;

namespace {

// A target name source whose single name is too long for inline storage, so copying it allocates.
struct Names : TargetNameSource {
    std::vector<std::string> target_names() const override { return {"a long target name from a source"}; }
};

// Builds a spec whose increment defaults to an empty GraphFieldInc.
GraphFieldSpec spec(GraphFieldDType dtype, GraphFieldMode mode, std::int32_t dim = 1, std::int32_t cat_dim = 0,
                    GraphFieldInc inc = {}) {
    return GraphFieldSpec{dtype, mode, dim, cat_dim, std::move(inc)};
}

// Fields of every mode; names longer than a short string's inline room, so that copying one allocates.
void register_fields(BatchBuilder& b) {
    b.register_field("weight_of_the_graph", spec(GraphFieldDType::I64, GraphFieldMode::STACK));
    b.register_field("ragged", spec(GraphFieldDType::F32, GraphFieldMode::RAGGED_CAT, 2, 1));
    // Ties this field to the atom node type through a NODE_OFFSET increment.
    b.register_field("atom_offsets", spec(GraphFieldDType::I64, GraphFieldMode::CAT, 1, 0,
                                          GraphFieldInc{GraphFieldInc::Kind::NODE_OFFSET, "atom_with_a_long_name", ""}));
    b.register_field("constant", spec(GraphFieldDType::F32, GraphFieldMode::CONST, 2));
}

// Writes one graph with content of every kind: `atoms` atoms with two-wide features and one name
// each, two objects, two atom-to-object edges with features, object names, and values for three
// fields. The edge sources 0 and atoms - 1 stay inside the atom count.
void write_graph(BatchBuilder& b, std::int64_t atoms, std::int64_t weight) {
    b.add_nodes("atom_with_a_long_name", atoms);
    b.add_node_features("atom_with_a_long_name", "x", F32(static_cast<std::size_t>(atoms) * 2, 1.f), 2);
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < atoms; ++i) names.push_back("name of atom number " + std::to_string(i));
    b.set_node_names("atom_with_a_long_name", names);
    b.add_nodes("obj", 2);
    b.add_edges("atom_with_a_long_name", "on", "obj", I64{0, atoms - 1}, I64{1, 0});
    b.add_edge_features("atom_with_a_long_name", "on", "obj", "edge_attr", F32{7, 8}, 1);
    b.set_object_names({"the first object of the graph", "the second object of the graph"});
    b.set_field("weight_of_the_graph", I64{weight});
    b.set_field("ragged", F32{1, 2, 3, 4});
    b.set_field("atom_offsets", I64{0, atoms - 1});
}

// Two closed graphs and an open one with content and pending target names.
BatchBuilder with_open_graph() {
    // Closes graphs of 3 and 1 atoms and leaves one of 2 atoms open; the CONST field is set only
    // once, in the first graph.
    BatchBuilder b;
    register_fields(b);
    write_graph(b, 3, 1);
    b.set_field("constant", F32{1, 2});
    b.next_graph();
    write_graph(b, 1, 2);
    b.next_graph();
    write_graph(b, 2, 3);
    b.add_target_names(std::vector<std::string>{"a pending target name of the open graph"});
    b.add_target_name_source(std::make_shared<Names>());
    return b;
}

// Two graphs that bring what the builder lacks: a node type, an edge type, columns, a field,
// a graph attribute, a flag, target names and the graph kind; their offsets are large
// enough to grow every vector.
Encoding record() {
    // Each of its two graphs has 40 atoms and also brings its own node type, relation, fields and
    // target name.
    BatchBuilder b;
    b.set_graph_kind("hetero");
    b.set_schema_flag("a flag the builder does not have", true);
    register_fields(b);
    b.register_field("ragged_of_the_record_only", spec(GraphFieldDType::I64, GraphFieldMode::RAGGED_CAT));
    b.register_field("constant_of_the_record_only", spec(GraphFieldDType::I64, GraphFieldMode::CONST));
    b.set_graph_attr("an attribute of the whole batch", std::string("with a value longer than inline"));
    for (std::int64_t g = 0; g < 2; ++g) {
        write_graph(b, 40, 7);
        b.set_field("constant", F32{1, 2});
        b.set_field("ragged_of_the_record_only", I64{1, 2, 3});
        b.set_field("constant_of_the_record_only", I64{4});
        b.add_nodes("a_node_type_of_the_record", 5);
        b.add_node_features("a_node_type_of_the_record", "y", F32(5, 2.f), 1);
        b.add_edges("a_node_type_of_the_record", "points_at", "obj", I64{0, 4}, I64{1, 1});
        b.add_target_names(std::vector<std::string>{"a target name of the appended record"});
        b.next_graph();
    }
    return b.build();
}

// For each run, make builds a fresh builder and call is the operation whose allocations are made
// to fail.
struct Case {
    const char* name;
    std::function<BatchBuilder()> make;
    std::function<void(BatchBuilder&)> call;
    // Writes that the builder takes after the call, refused or not.
    std::function<void(BatchBuilder&)> then;
};

// A node more in the open graph, and its weight, whichever graph is open.
void one_more_node(BatchBuilder& b) {
    b.add_nodes("obj", 1);
    b.set_field("weight_of_the_graph", I64{5});
}

BatchBuilder after_next_graph() {
    BatchBuilder b = with_open_graph();
    b.next_graph();
    return b;
}

BatchBuilder loaded(const Encoding& e) {
    BatchBuilder b;
    b.load_from_batch_encoding(e);
    return b;
}

// Two references are built first: intact, where then follows make with no call, and completed,
// where the call runs fully before then.
void expect_all_or_nothing(const Case& c) {
    const Encoding intact = [&] {
        BatchBuilder b = c.make();
        c.then(b);
        return b.build();
    }();
    const Encoding completed = [&] {
        BatchBuilder b = c.make();
        c.call(b);
        c.then(b);
        return b.build();
    }();
    long failures = 0;
    // n grows until a run of call meets no failure; each failed run must leave the record and
    // graph count as they were, and then must take the follow-up writes exactly as intact did.
    for (long n = 0;; ++n) {
        BatchBuilder b = c.make();
        // Built before the counter is armed, so its allocations are never the failing one.
        const Encoding before = b.build();
        const auto graphs = b.num_graphs();
        bool failed = false;
        // The counter is armed only around call, so make, build and then allocate freely.
        g_allocations_left.store(n);
        try {
            c.call(b);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Disarmed before any assertion, since gtest's messages allocate too.
        g_allocations_left.store(-1);
        if (!failed) {
            c.then(b);
            EXPECT_TRUE(same_record(b.build(), completed)) << c.name << ": the run that got all it asked for";
            break;
        }
        ++failures;
        // ASSERT stops at the first broken run instead of piling up failures from every later n.
        ASSERT_TRUE(same_record(b.build(), before)) << c.name << ": allocation " << n << " failed";
        ASSERT_EQ(b.num_graphs(), graphs) << c.name << ": allocation " << n << " failed";
        c.then(b);
        ASSERT_TRUE(same_record(b.build(), intact)) << c.name << ": writes after allocation " << n << " failed";
    }
    // If the run with n = 0 succeeds, the operation made no allocation and the case proves
    // nothing.
    EXPECT_GT(failures, 0) << c.name << " allocates nothing";
}

TEST(FailedAllocations, LeaveTheBuilderAsItWas) {
    // appended is the two-graph record from record(); built is the record of with_open_graph.
    const Encoding appended = record();
    const Encoding built = with_open_graph().build();
    const Case cases[] = {
        {"append", with_open_graph, [&](BatchBuilder& b) { b.append_batch_encoding(appended); }, one_more_node},
        {"append to a loaded record", [&] { return loaded(built); },
         [&](BatchBuilder& b) { b.append_batch_encoding(appended); }, one_more_node},
        {"reserve_appends", with_open_graph,
         [&](BatchBuilder& b) {
             // The same record three times over.
             const std::vector<const Encoding*> records(3, &appended);
             b.reserve_appends(records);
         },
         one_more_node},
        {"next_graph of an empty graph",
         [] {
             // After this make, the builder's open graph has no content, so the call closes an
             // empty graph.
             BatchBuilder b;
             b.register_field("ragged", spec(GraphFieldDType::F32, GraphFieldMode::RAGGED_CAT));
             b.add_nodes("obj", 1);
             b.next_graph();
             return b;
         },
         [](BatchBuilder& b) { b.next_graph(); }, [](BatchBuilder& b) { b.add_nodes("obj", 1); }},
        {"edges that declare their types and open a graph", after_next_graph,
         [](BatchBuilder& b) {
             // Empty edge lists that still name a new relation and a new node type.
             b.add_edges("atom_with_a_long_name", "a_new_relation", "a_new_node_type", I64{}, I64{});
         },
         one_more_node},
        {"features that declare their type and column", with_open_graph,
         [](BatchBuilder& b) { b.add_node_features("a_new_node_type", "a_new_column", F32{1, 2}, 1); },
         one_more_node},
        {"features by handle",
         [] {
             BatchBuilder b = with_open_graph();
             // The node type is declared in make, so the handle taken in call refers to a type
             // that already exists.
             b.node_type_slot("a_new_node_type");
             return b;
         },
         [](BatchBuilder& b) { b.add_node_features(b.node_type_slot("a_new_node_type"), "a_new_column", F32{1, 2}, 1); },
         one_more_node},
        {"node names replacing the open graph's", with_open_graph,
         [](BatchBuilder& b) {
             b.set_node_names("atom_with_a_long_name", {"a replacing name", "another replacing name"});
         },
         one_more_node},
        {"object names replacing the open graph's", with_open_graph,
         [](BatchBuilder& b) { b.set_object_names({"a replacing object name", "another replacing object"}); },
         one_more_node},
        {"field values replacing the open graph's", with_open_graph,
         [](BatchBuilder& b) { b.set_field("ragged", F32(64, 1.f)); }, one_more_node},
        {"a field registered late", after_next_graph,
         [](BatchBuilder& b) {
             // Registered after three graphs are closed, with a fourth open.
             b.register_field("a_ragged_field_registered_late", spec(GraphFieldDType::I64, GraphFieldMode::RAGGED_CAT));
         },
         one_more_node},
        {"a graph attribute that opens a graph", after_next_graph,
         [](BatchBuilder& b) { b.set_graph_attr("an attribute with a long name", std::int64_t{1}); }, one_more_node},
        {"load_from_batch_encoding", with_open_graph, [&](BatchBuilder& b) { b.load_from_batch_encoding(appended); },
         one_more_node},
        {"a loaded record's first write", [&] { return loaded(appended); },
         [](BatchBuilder& b) { b.add_nodes("obj", 1); }, one_more_node},
        {"build_and_reset", with_open_graph, [](BatchBuilder& b) { b.build_and_reset(); },
         [](BatchBuilder& b) { b.add_nodes("obj", 1); }},
    };
    // Each case is checked on its own with fresh builders.
    for (const auto& c : cases) expect_all_or_nothing(c);
}

}  // namespace
