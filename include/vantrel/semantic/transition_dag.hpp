#pragma once
// A root state and the states reached from it by transitions, in planner-independent form:
// the input of the horizon encoders. Node i is at position i (its `index`), the root is node
// 0, and an edge (a, b) leads from node a to its child b.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/semantic/records.hpp"

namespace vantrel {

// Which of the counted nodes carry a candidate id.
enum class SemanticCandidateIdCoverage : std::int64_t { none = 0, complete = 1, partial = 2 };

class SemanticTransitionDAG {
public:
    struct Node {
        SemanticFlatRelationInput state;
        std::int64_t index = 0;
        // Distance from the root along the shortest path.
        std::int64_t depth = 0;
        std::optional<SemanticGroundAction> incoming_action;
        std::optional<std::int64_t> candidate_id;
        // The literals the transition into this state made true (positive) or false
        // (negative); an empty list says nothing changed, an absent one that it is unknown.
        std::optional<std::vector<SemanticLiteral>> delta_literals;
        std::optional<std::string> display_name;
    };

    // Throws std::invalid_argument unless the graph is well formed: at least one node, node
    // i has index i, edge endpoints are nodes, no self-loops, repeated edges or edges into the
    // root, every node is reachable from the root without a cycle, the root has depth 0 and
    // every other node one more than its shallowest parent.
    SemanticTransitionDAG(std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
                          std::vector<Node> nodes, std::vector<std::pair<std::int64_t, std::int64_t>> edges);

    const std::vector<SemanticPredicateSpec>& predicates() const { return predicates_; }
    const std::vector<SemanticActionSpec>& actions() const { return actions_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<std::pair<std::int64_t, std::int64_t>>& edges() const { return edges_; }
    std::size_t size() const { return nodes_.size(); }

    // Node indices in edge order; std::out_of_range for an index outside the graph.
    std::vector<std::int64_t> children(std::int64_t node) const;
    std::vector<std::int64_t> parents(std::int64_t node) const;
    // The counted nodes are those other than the root, and the root too with include_root.
    SemanticCandidateIdCoverage candidate_id_coverage(bool include_root) const;
    // Throws std::invalid_argument when some but not all counted nodes have an id, or when two
    // counted nodes share one.
    void validate_candidate_ids(bool include_root) const;
    // The ids of the counted nodes that have one, in node order.
    std::vector<std::int64_t> candidate_ids(bool include_root) const;

private:
    std::vector<SemanticPredicateSpec> predicates_;
    std::vector<SemanticActionSpec> actions_;
    std::vector<Node> nodes_;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges_;
};

// Parents and children of every node in edge order, and the nodes in an order that puts
// every parent before its children.
struct SemanticDagAdjacency {
    std::vector<std::int64_t> parent_start;  // size n + 1
    std::vector<std::int64_t> parents;
    std::vector<std::int64_t> child_start;  // size n + 1
    std::vector<std::int64_t> children;
    std::vector<std::int64_t> topological_order;

    std::span<const std::int64_t> parents_of(std::int64_t node) const;
    std::span<const std::int64_t> children_of(std::int64_t node) const;
};

// The constructor's checks, run again by the engines before every encode, because the node
// views of the binding can change indices and depths after construction; fills `out`.
void check_semantic_transition_dag(const std::vector<SemanticTransitionDAG::Node>& nodes,
                                   const std::vector<std::pair<std::int64_t, std::int64_t>>& edges,
                                   SemanticDagAdjacency& out);

}  // namespace vantrel
