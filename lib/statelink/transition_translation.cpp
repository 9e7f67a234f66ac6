// Graphs of states and pairs of states read out of Mimir (mimir_reading.hpp), as the records of
// the Semantic horizon and successor engines.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "vantrel/semantic/planning_tuple_records.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/statelink/mimir_translator.hpp"

namespace vantrel {

namespace {

// The root (i == 0) is read as a full input from reading.root; every other node gets facts only.
// The incoming action and delta literals are set only when the reading flags them.
SemanticTransitionDAG::Node semantic_node(const MimirDagReading& reading, std::size_t i,
                                          const std::shared_ptr<const SemanticTaskContext>& context) {
    const MimirDagNodeReading& node = reading.nodes[i];
    SemanticTransitionDAG::Node out;
    // The horizon engines read only the facts of the nodes below the root.
    if (i == 0) to_semantic_input(reading.root, context, std::nullopt, out.state);
    else to_semantic_facts(node.problem, node.facts, context, out.state);
    out.index = static_cast<std::int64_t>(i);
    out.depth = node.depth;
    // The action's head and arguments are both taken at position 0 of the reading's action.
    if (node.has_action) out.incoming_action = SemanticGroundAction{node.action.head(0), arguments_of(node.action, 0)};
    out.candidate_id = node.candidate_id;
    if (node.has_delta_literals) out.delta_literals = to_literals(node.delta_literals);
    return out;
}

}  // namespace

SemanticTransitionDAG to_semantic_dag(const MimirDagReading& reading,
                                      const std::shared_ptr<const SemanticTaskContext>& context) {
    std::vector<SemanticTransitionDAG::Node> nodes;
    nodes.reserve(reading.nodes.size());
    for (std::size_t i = 0; i < reading.nodes.size(); ++i) nodes.push_back(semantic_node(reading, i, context));
    // The reading's edges are passed through unchanged, so node i here must be node i of the
    // reading; the loop above keeps that order.
    return SemanticTransitionDAG(context->predicates, context->actions, std::move(nodes), reading.edges);
}

void MimirInputTranslator::read_dag(const mimir::search::State& root, const TransitionDAG* dag,
                                    MimirStateRequest request, MimirDagReading& out) const {
    request.max_goal_level = max_goal_level_;
    reader_.read_dag(root, dag, request, out);
}

SemanticTransitionDAG MimirInputTranslator::to_semantic_dag(const MimirDagReading& reading) const {
    return vantrel::to_semantic_dag(reading, context_);
}

TranslatedDags MimirInputTranslator::translate_batch(const batch_input::parsed::HorizonBatchInputs& bundle) const {
    TranslatedDags out;
    const std::size_t n = batch_size(bundle);
    // When the bundle shares one graph, only one is read and stored; otherwise there is one per
    // batch entry.
    out.graphs.reserve(shares_one_graph(bundle) ? 1 : n);
    reader_.read_batch(bundle, max_goal_level_, [&](std::size_t, const MimirDagReading& reading) {
        out.graphs.push_back(to_semantic_dag(reading));
    });
    // Reserved: the graphs did not move.
    out.entries.reserve(n);
    // With n = 3 and one shared graph, all three entries point to graphs[0]; with three graphs,
    // they point to graphs 0, 1 and 2.
    for (std::size_t i = 0; i < n; ++i) out.entries.push_back(&out.graphs[out.graphs.size() == n ? i : 0]);
    return out;
}

void MimirInputTranslator::read_pair(const mimir::search::State& current, const mimir::search::State& successor,
                                     MimirStateRequest request, MimirPairReading& out) const {
    // The successor is read without the request, so only the current state carries goals and the
    // goal level.
    reader_.read_successor(current, successor, out.successor);
    request.max_goal_level = max_goal_level_;
    reader_.read(current, request, out.current);
}

SemanticTransitionPair MimirInputTranslator::to_semantic_pair(const MimirPairReading& reading) const {
    SemanticTransitionPair out;
    to_semantic_input(reading.current, context_, std::nullopt, out.current);
    to_semantic_input(reading.successor, context_, std::nullopt, out.successor);
    return out;
}

}  // namespace vantrel
