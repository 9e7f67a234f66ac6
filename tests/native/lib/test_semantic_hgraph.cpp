// The hypergraph-family engines and the flat horizon engine without Python: collation of
// single encodings, engines made from a task context, and encodes running while the relation
// table grows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/semantic/successor_engine.hpp"

using namespace vantrel;
using vantrel::test_support::error_of;
using vantrel::test_support::same_record;
using Encoding = BatchBuilder::BatchEncoding;

namespace {

std::vector<SemanticPredicateSpec> predicates() {
    using C = SemanticPredicateCategory;
    // Compact atoms use these positions: 0 on, 1 clear, 2 handempty, 3 block. Actions are 0 stack
    // and 1 noop.
    return {{C::fluent, "on", 2}, {C::fluent, "clear", 1}, {C::fluent, "handempty", 0}, {C::static_, "block", 1}};
}

std::vector<SemanticActionSpec> actions() { return {{"stack", 2}, {"noop", 0}}; }

// Chains of n objects, each on the one before it, with goals, actions, a subgoal layer and history.
SemanticFlatRelationInput chain(int n, int shift = 0) {
    std::vector<CompactAtom> facts = {{2, {}}};
    std::vector<CompactLiteral> goals;
    std::vector<CompactAtom> acts = {{1, {}}};
    std::vector<std::string> objects;
    for (int o = 0; o < n; ++o) {
        objects.push_back("o" + std::to_string(o));
        facts.push_back({3, {o}});
        // shift drops the on facts for o <= shift and links each object to the one shift + 1
        // before it. With shift 1, this gives on(2, 0), on(3, 1) and so on.
        if (o > shift) facts.push_back({0, {o, o - 1 - shift}});
        goals.push_back({1, {o}, o % 2 == 0});
        acts.push_back({0, {o, 0}});
    }
    return semantic_flat_relation_input_from_compact(objects, facts, goals, acts, {goals}, {{1, goals}}, 2);
}

std::vector<SemanticFlatRelationInput> inputs() {
    std::vector<SemanticFlatRelationInput> xs;
    // Five inputs, with 0 to 4 objects.
    for (int n = 0; n < 5; ++n) xs.push_back(chain(n));
    return xs;
}

template <class Config>
Config rich(Config c) {
    c.max_goal_level = 1;
    c.support_literals = true;
    c.include_zarn_edges = true;
    c.target_sources = {TargetSource::actions, TargetSource::goals, TargetSource::subgoals, TargetSource::states,
                        TargetSource::history};
    // Uses added_unsatisfied where the core test uses unsatisfied.
    c.goal_derivations = {GoalDerivation::plain, GoalDerivation::satisfied, GoalDerivation::added_unsatisfied};
    return c;
}

// Root n objects, two children, one grandchild under both.
SemanticTransitionDAG dag(int n) {
    std::vector<SemanticTransitionDAG::Node> nodes;
    // These are the depths of nodes 0 to 3. Nodes 1 and 3 use chain(n, 1), and nodes 0 and 2 use
    // chain(n, 0).
    const std::int64_t depths[] = {0, 1, 1, 2};
    for (std::int64_t i = 0; i < 4; ++i) {
        SemanticTransitionDAG::Node node{chain(n, static_cast<int>(i % 2)), i, depths[i]};
        // Every node except the root is reached by noop, which takes no arguments.
        if (i > 0) node.incoming_action = SemanticGroundAction{1, {}};
        nodes.push_back(std::move(node));
    }
    // The edges are 0->1, 0->2, 1->3 and 2->3, so node 3 has two parents.
    return SemanticTransitionDAG(predicates(), actions(), std::move(nodes), {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
}

Encoding materialized(Encoding e) {
    materialize_target_names(e);
    return e;
}

// The batch joined from single encodings against the batch encoded at once.
template <class Encode, class EncodeBatch>
void expect_joined_equal_batch(std::size_t count, const std::string& kind, Encode&& one, EncodeBatch&& all) {
    // The builder's kind must match the engine's output: "hetero" for the hypergraph engines,
    // "flat" for the flat horizon engine.
    BatchBuilder joined;
    joined.set_graph_kind(kind);
    for (std::size_t i = 0; i < count; ++i) joined.append_batch_encoding(one(i));
    // Target names are materialized on both records, so the comparison covers them in the same
    // form.
    EXPECT_TRUE(same_record(materialized(joined.build()), materialized(all())));
}

TEST(SemanticHGraphEngines, CollatedSingleEncodingsEqualTheBatch) {
    const auto xs = inputs();
    const SemanticHGraphEncoderEngine hgraph(predicates(), actions(), rich(SemanticHGraphEncoderConfig{}));
    expect_joined_equal_batch(xs.size(), "hetero", [&](std::size_t i) { return hgraph.encode(xs[i]); },
                              [&] { return hgraph.encode_batch(xs); });

    auto sc = rich(SemanticSuccessorHGraphEncoderConfig{});
    sc.successor_mode = SemanticSuccessorMode::delta;
    sc.include_successor_goal_satisfaction = true;
    const SemanticSuccessorHGraphEncoderEngine successor(predicates(), actions(), sc);
    std::vector<SemanticFlatRelationInput> next;
    for (int n = 0; n < 5; ++n) next.push_back(chain(n, 1));
    // Each current input is paired by index with chain(n, 1) as its next state.
    expect_joined_equal_batch(xs.size(), "hetero", [&](std::size_t i) { return successor.encode(xs[i], next[i]); },
                              [&] { return successor.encode_batch(xs, next); });

    std::vector<SemanticTransitionDAG> dags;
    for (int n = 0; n < 4; ++n) dags.push_back(dag(n));
    auto hc = rich(SemanticHorizonHGraphEncoderConfig{});
    hc.transition_mode = SemanticHorizonMode::delta;
    hc.enable_sibling_relation = hc.enable_cousin_relation = hc.enable_parent_relation = true;
    const SemanticHorizonHGraphEncoderEngine horizon(predicates(), actions(), hc);
    expect_joined_equal_batch(dags.size(), "hetero", [&](std::size_t i) { return horizon.encode(dags[i]); },
                              [&] { return horizon.encode_batch(dags); });

    auto fc = rich(SemanticFlatHorizonEncoderConfig{});
    fc.transition_mode = SemanticHorizonMode::action;
    fc.ignore_zero_arity_relations = false;
    fc.use_predicate_virtual_nodes = true;
    fc.root_policy = RootPolicy::encode_only;
    const SemanticFlatHorizonEncoderEngine flat(predicates(), actions(), fc);
    expect_joined_equal_batch(dags.size(), "flat", [&](std::size_t i) { return flat.encode(dags[i]); },
                              [&] {
                                  return flat.encode_batch(dags);
                              });
}

TEST(SemanticHGraphEngines, EnginesFromATaskContextEqualEnginesFromSpecs) {
    const auto context = make_semantic_task_context(predicates(), actions(), {"o0"}, {});
    const auto x = chain(3);
    const SemanticHGraphEncoderEngine a(context, rich(SemanticHGraphEncoderConfig{}));
    const SemanticHGraphEncoderEngine b(predicates(), actions(), rich(SemanticHGraphEncoderConfig{}));
    // task_context() returns the context the engine was built from.
    EXPECT_EQ(a.task_context(), context);
    EXPECT_EQ(a.get_relation_arities(), b.get_relation_arities());
    EXPECT_TRUE(same_record(a.encode(x), b.encode(x)));
    const SemanticFlatHorizonEncoderEngine f(context, SemanticFlatHorizonEncoderConfig{});
    // All four predicates are kept, including the static block.
    EXPECT_EQ(f.get_predicates().size(), 4u);
    EXPECT_EQ(f.vocabulary()->context->vocabulary_fingerprint, context->vocabulary_fingerprint);

    SemanticHorizonHGraphEncoderEngine moved(context, SemanticHorizonHGraphEncoderConfig{});
    SemanticHorizonHGraphEncoderEngine taker(std::move(moved));
    // A moved-from horizon engine throws logic_error on encode.
    EXPECT_THROW(moved.encode(dag(2)), std::logic_error);
    // error_of catches any std::exception, so only the message is checked here, not the exception
    // type.
    EXPECT_EQ(error_of([] { SemanticSuccessorHGraphEncoderEngine(nullptr, SemanticSuccessorHGraphEncoderConfig{}); }),
              "SemanticSuccessorHGraphEncoderEngine: the task context is missing");
}

TEST(SemanticHGraphEngines, EncodesRunWhileTheRelationTableGrows) {
    SemanticHGraphEncoderEngine engine(predicates(), actions(), rich(SemanticHGraphEncoderConfig{}));
    const auto xs = inputs();
    const Encoding before = engine.encode_batch(xs);
    // stop is atomic, so the workers see the store made after the updates.
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    // mixed counts the batches whose edge-type count is neither the old count nor the old count
    // plus 8.
    std::atomic<int> mixed = 0;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                // A batch comes from one table: all of its edge types from before, or all from after.
                const Encoding e = engine.encode_batch(xs);
                // The eight relations added below add eight edge types, as the last check
                // confirms. Any other count would mean a batch used part of both tables.
                if (e.schema.edge_types.size() != before.schema.edge_types.size() &&
                    e.schema.edge_types.size() != before.schema.edge_types.size() + 8)
                    ++mixed;
            }
        });
    std::map<std::string, std::int32_t> extra;
    for (int i = 0; i < 8; ++i) extra.emplace("extra" + std::to_string(i), 1);
    // The sleeps give the workers time to encode against the old table and then the new one. mixed
    // must stay 0 however the threads are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.update_relations(extra);
    // Repeating the same relations adds nothing: the final count is still the old count plus 8.
    engine.update_relations(extra);  // no change
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(engine.encode_batch(xs).schema.edge_types.size(), before.schema.edge_types.size() + 8);
}

}  // namespace
