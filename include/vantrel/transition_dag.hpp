#pragma once
// A graph of Mimir states with a single root, whose edges are transitions: the states a search
// reached from the root, each node remembering the action, candidate id and delta literals of
// the transition that first reached it. Depths are shortest distances from the root.
//
// This header includes Mimir's complete State (seconds and gigabytes per translation unit):
// only sources of the Mimir world may include it (see vantrel/mimir_world.hpp).
//
// Lifetime: every node holds a copy of its state, and a state keeps its problem alive; the
// action and literal pointers of a node belong to that problem, which is why a transition whose
// states, action or delta literals belong to another problem than the root is refused.
//
// Threads: copying or destroying a State changes a reference count that Mimir does not guard,
// shared with pymimir's objects of the same state. Copy and destroy graphs with the interpreter
// lock held; reading one without it is fine while no other thread changes it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vantrel/mimir_world.hpp"

#include <mimir/search/state.hpp>
#include <tsl/ordered_map.h>

#include "vantrel/mimir_fwd.hpp"

namespace vantrel {

using DeltaLiterals = std::vector<GroundLiteralVariant>;

class TransitionDAG {
public:
    using NodeIndex = std::int32_t;
    using Transition = std::pair<NodeIndex, NodeIndex>;

    struct Node {
        mimir::search::State state;
        std::int64_t index = 0;  // the node's position in nodes()
        std::int32_t depth = 0;
        std::optional<GroundActionPtr> action;
        std::optional<std::int64_t> candidate_id;
        std::optional<DeltaLiterals> delta_literals;
    };

    // The root is node 0, at depth 0.
    explicit TransitionDAG(mimir::search::State root);

    // Adds the transition parent -> child and returns (parent index, child index). The parent
    // must be a node already (std::invalid_argument otherwise). A child that is not yet a node
    // becomes the next node, with the transition's action, candidate id and delta literals; a
    // child that is one keeps its node data and only gains the edge (an edge registered twice
    // is kept once). Edges back to the root or to an ancestor are accepted: depths stay
    // shortest distances. Both states, the action and the delta literals must belong to the
    // root's problem, and the action and delta literals must not be null (std::invalid_argument).
    Transition register_transition(const mimir::search::State& parent, const mimir::search::State& child,
                                   std::optional<GroundActionPtr> action, std::optional<std::int64_t> candidate_id,
                                   std::optional<DeltaLiterals> delta_literals);

    // register_transition with two options: `finalize_now` recomputes every depth afterwards
    // (finalize_depths), `overwrite_node_data` gives an existing child this transition's action,
    // candidate id and delta literals. Depths are correct after every registration either way.
    Transition register_transition_impl(const mimir::search::State& parent, const mimir::search::State& child,
                                        const std::optional<GroundActionPtr>& action,
                                        const std::optional<std::int64_t>& candidate_id,
                                        const std::optional<DeltaLiterals>& delta_literals, bool finalize_now,
                                        bool overwrite_node_data);

    // Recomputes every depth as the breadth-first distance from the root. Idempotent.
    void finalize_depths();

    // The queries refuse an index that is no node with std::out_of_range, and a graph whose
    // nodes were changed through nodes() in a way they can detect with std::invalid_argument.
    NodeIndex index(const mimir::search::State& state) const;  // std::out_of_range: no such node
    bool contains(const mimir::search::State& state) const;
    const mimir::search::State& state(NodeIndex i) const;
    std::optional<GroundActionPtr> action(NodeIndex i) const;
    std::int32_t depth(NodeIndex i) const;
    // The children of node `i` in the order their edges were registered; null for a leaf and
    // for an index that is no node.
    const std::vector<NodeIndex>* children(NodeIndex i) const;
    // Copies of the root's children.
    std::vector<Node> successors() const;
    // Every edge, by ascending parent index and, per parent, in registration order.
    std::vector<Transition> transitions() const;

    const mimir::search::State& root() const noexcept { return m_root; }
    static constexpr NodeIndex root_index() noexcept { return 0; }
    std::int32_t max_depth() const noexcept { return m_max_depth; }

    // The node vector itself. Python's node-list view changes it in place, which can leave the
    // graph inconsistent (a node deleted behind the index maps): every query bounds-checks, and
    // readers that walk the graph call check_consistency first.
    const std::vector<Node>& nodes() const noexcept { return m_nodes; }
    std::vector<Node>& nodes() noexcept { return m_nodes; }

    // std::invalid_argument unless node 0 is the root, node i sits at index i and is found
    // under its state, every child index is a node and no node holds a null pointer.
    void check_consistency() const;

private:
    using NodeMap = tsl::ordered_map<mimir::search::State, NodeIndex, loki::Hash<mimir::search::State>,
                                     loki::EqualTo<mimir::search::State>>;

    const Node& node_at(NodeIndex i) const;
    // The node holding `state`, or -1; std::invalid_argument when its recorded node holds
    // another state.
    NodeIndex find_node(const mimir::search::State& state) const;
    NodeIndex add_child_node(NodeIndex parent, const mimir::search::State& child,
                             const std::optional<GroundActionPtr>& action,
                             const std::optional<std::int64_t>& candidate_id,
                             const std::optional<DeltaLiterals>& delta_literals);
    void add_edge(NodeIndex parent, NodeIndex child);
    // Lowers the depth of `node` to `depth` and its descendants accordingly.
    void relax_depths(NodeIndex node, std::int32_t depth);
    void recompute_max_depth() noexcept;

    mimir::search::State m_root;
    std::int32_t m_max_depth = 0;
    NodeMap m_node_of;
    std::vector<Node> m_nodes;
    tsl::ordered_map<NodeIndex, std::vector<NodeIndex>> m_children;
};

}  // namespace vantrel
