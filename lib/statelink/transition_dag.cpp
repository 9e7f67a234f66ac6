/*
 * Builds a graph of search states reached from one root state, kept in three structures that must
 * agree. m_nodes holds each node's state, index, depth and incoming data; m_node_of maps a state
 * to its index; m_children lists each parent's children without duplicates. register_transition
 * checks that the states, action and delta literals belong to the root's problem. It then adds the
 * child as a new node, or adds an edge to an existing child and lowers depths along it. Depth is
 * the breadth-first distance from the root; finalize_depths recomputes it for every node the root
 * reaches.
 */
#include "vantrel/transition_dag.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "problem_membership.hpp"

namespace vantrel {

namespace {

using State = mimir::search::State;
using NodeIndex = TransitionDAG::NodeIndex;

constexpr const char* kInconsistentGraph =
    "TransitionDAG is inconsistent: its nodes were changed through nodes()";

// The depth saturates instead of overflowing, so it never wraps negative: one_deeper(5) is 6, and
// one_deeper(INT32_MAX) stays INT32_MAX.
std::int32_t one_deeper(std::int32_t depth) noexcept {
    return depth < std::numeric_limits<std::int32_t>::max() ? depth + 1 : depth;
}

// Problems are compared by address, so two problems parsed from the same files still count as
// different.
void check_same_problem(const State& root, const State& state) {
    if (&state.get_problem() != &root.get_problem()) {
        throw std::invalid_argument("TransitionDAG: a transition's states must belong to the root state's problem");
    }
}

// An absent action or literal list (nullopt) is allowed, as on the root; only a present but null
// pointer is rejected.
void check_not_null(const std::optional<GroundActionPtr>& action, const std::optional<DeltaLiterals>& delta_literals) {
    if (action && *action == nullptr) {
        throw std::invalid_argument("TransitionDAG: a transition's action must not be null");
    }
    if (!delta_literals) return;
    for (const GroundLiteralVariant& literal : *delta_literals) {
        if (std::visit([](auto ptr) { return ptr == nullptr; }, literal)) {
            throw std::invalid_argument("TransitionDAG: a delta literal must not be null");
        }
    }
}

// The graph keeps only the root's problem alive: an action or a literal of another problem
// could outlive its own.
void check_owned_by(const mimir::formalism::ProblemImpl& problem, const std::optional<GroundActionPtr>& action,
                    const std::optional<DeltaLiterals>& delta_literals) {
    if (action && !belongs_to(problem, *action)) {
        throw std::invalid_argument("TransitionDAG: a transition's action must belong to the root state's problem");
    }
    if (!delta_literals) return;
    for (const GroundLiteralVariant& literal : *delta_literals) {
        if (!belongs_to(problem, literal)) {
            throw std::invalid_argument("TransitionDAG: a delta literal must belong to the root state's problem");
        }
    }
}

}  // namespace

// The root is always node 0, at depth 0, with no action, candidate id or delta literals; it has no
// m_children entry until it gets a child.
TransitionDAG::TransitionDAG(State root) : m_root(std::move(root)) {
    m_node_of.emplace(m_root, 0);
    m_nodes.push_back(Node{m_root, 0, 0, std::nullopt, std::nullopt, std::nullopt});
}

TransitionDAG::Transition TransitionDAG::register_transition(const State& parent, const State& child,
                                                             std::optional<GroundActionPtr> action,
                                                             std::optional<std::int64_t> candidate_id,
                                                             std::optional<DeltaLiterals> delta_literals) {
    // The public form neither finalizes depths after the edge nor overwrites the stored data of an
    // already known child.
    return register_transition_impl(parent, child, action, candidate_id, delta_literals, false, false);
}

TransitionDAG::Transition TransitionDAG::register_transition_impl(
    const State& parent, const State& child, const std::optional<GroundActionPtr>& action,
    const std::optional<std::int64_t>& candidate_id, const std::optional<DeltaLiterals>& delta_literals,
    bool finalize_now, bool overwrite_node_data) {
    // Every node has its own entry in the state map: a size difference means the node list
    // was shortened or lengthened from outside.
    if (m_node_of.size() != m_nodes.size()) throw std::invalid_argument(kInconsistentGraph);
    // All checks run before anything changes, so a rejected transition leaves the graph as it was.
    check_same_problem(m_root, parent);
    check_same_problem(m_root, child);
    check_not_null(action, delta_literals);
    check_owned_by(m_root.get_problem(), action, delta_literals);

    const NodeIndex parent_index = find_node(parent);
    if (parent_index < 0) {
        throw std::invalid_argument("TransitionDAG.register_transition: the parent state is not in the graph");
    }
    // The parent must already be in the graph, but the child may be new; a negative index means it
    // is not known yet.
    NodeIndex child_index = find_node(child);
    if (child_index < 0) {
        child_index = add_child_node(parent_index, child, action, candidate_id, delta_literals);
    } else {
        // The child is already known. Its stored action, candidate id and delta literals stay
        // unless overwrite_node_data is set. Its depth drops only if this parent gives a shorter
        // path: a child at depth 4 under a parent at depth 1 becomes 2, and its descendants
        // follow.
        add_edge(parent_index, child_index);
        if (overwrite_node_data) {
            Node& node = m_nodes[child_index];
            node.action = action;
            node.candidate_id = candidate_id;
            node.delta_literals = delta_literals;
        }
        relax_depths(child_index, one_deeper(m_nodes[parent_index].depth));
    }
    // With finalize_now, every depth is recomputed from the root rather than trusting the
    // incremental relaxation.
    if (finalize_now) finalize_depths();
    return {parent_index, child_index};
}

NodeIndex TransitionDAG::add_child_node(NodeIndex parent, const State& child,
                                        const std::optional<GroundActionPtr>& action,
                                        const std::optional<std::int64_t>& candidate_id,
                                        const std::optional<DeltaLiterals>& delta_literals) {
    // Node indices must fit in NodeIndex, so the node count stays below that type's maximum.
    if (m_nodes.size() >= static_cast<std::size_t>(std::numeric_limits<NodeIndex>::max())) {
        throw std::overflow_error("TransitionDAG cannot hold more than 2**31 - 1 nodes");
    }
    const auto index = static_cast<NodeIndex>(m_nodes.size());
    // The new node's depth is its parent's plus one, saturating.
    Node node{child, index, one_deeper(m_nodes[parent].depth), action, candidate_id, delta_literals};
    // Either all three structures learn of the node or none does.
    add_edge(parent, index);
    try {
        m_node_of.emplace(child, index);
        try {
            m_nodes.push_back(std::move(node));
        } catch (...) {
            m_node_of.erase(child);
            throw;
        }
    } catch (...) {
        // The child index is new, so add_edge appended it last; pop_back removes exactly that
        // edge.
        m_children[parent].pop_back();
        throw;
    }
    // Adding a node can only raise the maximum depth, never lower it, so a plain max suffices.
    m_max_depth = std::max(m_max_depth, m_nodes.back().depth);
    return index;
}

void TransitionDAG::add_edge(NodeIndex parent, NodeIndex child) {
    std::vector<NodeIndex>& children = m_children[parent];
    if (std::find(children.begin(), children.end(), child) == children.end()) children.push_back(child);
}

void TransitionDAG::relax_depths(NodeIndex node, std::int32_t depth) {
    // Only a strictly smaller depth propagates; an equal or larger one returns at once.
    if (depth >= m_nodes[node].depth) return;
    const std::int32_t previous_max = m_max_depth;
    // If a node that held the old maximum drops, the maximum may have fallen, so it is rescanned
    // at the end; otherwise it stays as it was.
    bool lowered_deepest = m_nodes[node].depth == previous_max;
    m_nodes[node].depth = depth;
    // Breadth-first: a node is visited again only when its depth drops, which it can do a
    // bounded number of times, so cycles end.
    std::deque<NodeIndex> queue{node};
    while (!queue.empty()) {
        const NodeIndex current = queue.front();
        queue.pop_front();
        const std::vector<NodeIndex>* next = children(current);
        if (next == nullptr) continue;
        // Every child of the current node is offered the same candidate depth, one below the
        // current node.
        const std::int32_t child_depth = one_deeper(m_nodes[current].depth);
        for (NodeIndex child : *next) {
            // A child index outside the node list means the list was changed from outside.
            if (child < 0 || static_cast<std::size_t>(child) >= m_nodes.size()) {
                throw std::invalid_argument(kInconsistentGraph);
            }
            if (child_depth < m_nodes[child].depth) {
                lowered_deepest = lowered_deepest || m_nodes[child].depth == previous_max;
                m_nodes[child].depth = child_depth;
                queue.push_back(child);
            }
        }
    }
    if (lowered_deepest) recompute_max_depth();
}

// Depths are reset to breadth-first distances from node 0. A node that gets no distance keeps its
// old depth.
void TransitionDAG::finalize_depths() {
    if (m_nodes.empty()) throw std::invalid_argument(kInconsistentGraph);
    // Distances first, then the nodes: an inconsistency found half-way changes nothing.
    std::vector<std::int32_t> distance(m_nodes.size(), -1);
    distance[0] = 0;
    std::deque<NodeIndex> queue{0};
    while (!queue.empty()) {
        const NodeIndex current = queue.front();
        queue.pop_front();
        const std::vector<NodeIndex>* next = children(current);
        if (next == nullptr) continue;
        for (NodeIndex child : *next) {
            if (child < 0 || static_cast<std::size_t>(child) >= m_nodes.size()) {
                throw std::invalid_argument(kInconsistentGraph);
            }
            if (distance[child] < 0) {
                // Breadth-first order reaches each node first at its shortest distance; later
                // paths are ignored because the distance is already set.
                distance[child] = one_deeper(distance[current]);
                queue.push_back(child);
            }
        }
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (distance[i] >= 0) m_nodes[i].depth = distance[i];
    }
    // The maximum is rescanned over all nodes, including those that kept their old depth.
    recompute_max_depth();
}

void TransitionDAG::recompute_max_depth() noexcept {
    m_max_depth = 0;
    for (const Node& node : m_nodes) m_max_depth = std::max(m_max_depth, node.depth);
}

const TransitionDAG::Node& TransitionDAG::node_at(NodeIndex i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= m_nodes.size()) {
        throw std::out_of_range(fmt::format("TransitionDAG has no node {}", i));
    }
    return m_nodes[i];
}

// Returns -1 for an unknown state. If the map and the list disagree about a known state, it throws
// instead.
NodeIndex TransitionDAG::find_node(const State& state) const {
    auto it = m_node_of.find(state);
    if (it == m_node_of.end()) return -1;
    const NodeIndex i = it->second;
    if (i < 0 || static_cast<std::size_t>(i) >= m_nodes.size() || !(m_nodes[i].state == state)) {
        throw std::invalid_argument(kInconsistentGraph);
    }
    return i;
}

// Unlike find_node, this method treats an unknown state as an error.
NodeIndex TransitionDAG::index(const State& state) const {
    const NodeIndex i = find_node(state);
    if (i < 0) throw std::out_of_range("TransitionDAG has no node for this state");
    return i;
}

// Unlike find_node, this method never throws on a mismatch; a map entry that points nowhere or at
// another state simply answers false.
bool TransitionDAG::contains(const State& state) const {
    auto it = m_node_of.find(state);
    if (it == m_node_of.end()) return false;
    const NodeIndex i = it->second;
    return i >= 0 && static_cast<std::size_t>(i) < m_nodes.size() && m_nodes[i].state == state;
}

const State& TransitionDAG::state(NodeIndex i) const { return node_at(i).state; }

std::optional<GroundActionPtr> TransitionDAG::action(NodeIndex i) const { return node_at(i).action; }

std::int32_t TransitionDAG::depth(NodeIndex i) const { return node_at(i).depth; }

// Leaves have no m_children entry, so callers must handle nullptr.
const std::vector<NodeIndex>* TransitionDAG::children(NodeIndex i) const {
    auto it = m_children.find(i);
    return it == m_children.end() ? nullptr : &it->second;
}

// Returns copies of the root's direct children, in the order their edges were added; a root with
// no children gives an empty list.
std::vector<TransitionDAG::Node> TransitionDAG::successors() const {
    std::vector<Node> out;
    if (const std::vector<NodeIndex>* next = children(root_index())) {
        out.reserve(next->size());
        for (NodeIndex child : *next) out.push_back(node_at(child));
    }
    return out;
}

// Parents are sorted by index while each child list keeps its insertion order. For example, edges
// added as 2→5, 0→3, 0→1 come out as (0,3), (0,1), (2,5).
std::vector<TransitionDAG::Transition> TransitionDAG::transitions() const {
    std::vector<NodeIndex> parents;
    parents.reserve(m_children.size());
    for (const auto& [parent, children] : m_children) parents.push_back(parent);
    std::sort(parents.begin(), parents.end());
    std::vector<Transition> out;
    for (NodeIndex parent : parents) {
        for (NodeIndex child : m_children.at(parent)) out.emplace_back(parent, child);
    }
    return out;
}

// Checks that the root comes first, that the sizes match and that each node's index equals its
// position and maps back to it. Null actions or literals and out-of-range edge endpoints also
// fail. Ownership by the problem is not checked again here.
void TransitionDAG::check_consistency() const {
    if (m_nodes.empty() || !(m_nodes.front().state == m_root) || m_node_of.size() != m_nodes.size()) {
        throw std::invalid_argument(kInconsistentGraph);
    }
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        auto it = m_node_of.find(node.state);
        if (node.index != static_cast<std::int64_t>(i) || it == m_node_of.end() ||
            it->second != static_cast<NodeIndex>(i)) {
            throw std::invalid_argument(kInconsistentGraph);
        }
        check_not_null(node.action, node.delta_literals);
    }
    for (const auto& [parent, children] : m_children) {
        for (NodeIndex index : children) {
            if (parent < 0 || index < 0 || static_cast<std::size_t>(std::max(parent, index)) >= m_nodes.size()) {
                throw std::invalid_argument(kInconsistentGraph);
            }
        }
    }
}

}  // namespace vantrel
