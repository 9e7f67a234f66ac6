/*
 * Validates a semantic transition DAG whose node 0 is the root, and builds its adjacency in
 * compressed form: per node, a start offset into one flat list of parents and one of children. The
 * check refuses bad node indices and bad edges, sorts edges into both lists, runs Kahn's algorithm
 * from the root to prove every node is reachable and no cycle exists, and confirms each stored
 * depth is the shortest distance from the root. The DAG class runs that check on construction,
 * answers neighbour queries by scanning its edges, and reports and checks optional candidate ids.
 */
#include "vantrel/semantic/transition_dag.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

namespace vantrel {

namespace {

constexpr const char* kDag = "SemanticTransitionDAG";

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(fmt::format("{} {}", kDag, what)); }

// Counting sort of the edge endpoints into CSR lists, keeping edge order within each node.
void fill_csr(std::size_t n, const std::vector<std::pair<std::int64_t, std::int64_t>>& edges, bool by_child,
              std::vector<std::int64_t>& start, std::vector<std::int64_t>& out) {
    // start[k+1] first counts the edges at node k; the prefix sum then makes start[k] the first
    // slot of node k. Example, n=3, edges (0,1),(0,2),(1,2), by_child: counts give
    // start=[0,0,1,2], sums give [0,0,1,3], so the parents of node 2 fill out[1..3) as 0,1.
    // Endpoints must already lie in 0..n-1.
    start.assign(n + 1, 0);
    for (const auto& [a, b] : edges) ++start[static_cast<std::size_t>(by_child ? b : a) + 1];
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    out.resize(edges.size());
    // Per-thread scratch reused across calls; cursor[k] is the next free slot of node k.
    thread_local std::vector<std::int64_t> cursor;
    cursor.assign(start.begin(), start.end() - 1);
    for (const auto& [a, b] : edges) {
        const auto key = static_cast<std::size_t>(by_child ? b : a);
        out[static_cast<std::size_t>(cursor[key]++)] = by_child ? a : b;
    }
}

}  // namespace

// No bounds check: node must lie in 0..n-1 of an adjacency filled by
// check_semantic_transition_dag.
std::span<const std::int64_t> SemanticDagAdjacency::parents_of(std::int64_t node) const {
    const auto i = static_cast<std::size_t>(node);
    return std::span<const std::int64_t>(parents).subspan(static_cast<std::size_t>(parent_start[i]),
                                                          static_cast<std::size_t>(parent_start[i + 1] - parent_start[i]));
}

std::span<const std::int64_t> SemanticDagAdjacency::children_of(std::int64_t node) const {
    const auto i = static_cast<std::size_t>(node);
    return std::span<const std::int64_t>(children).subspan(static_cast<std::size_t>(child_start[i]),
                                                           static_cast<std::size_t>(child_start[i + 1] - child_start[i]));
}

void check_semantic_transition_dag(const std::vector<SemanticTransitionDAG::Node>& nodes,
                                   const std::vector<std::pair<std::int64_t, std::int64_t>>& edges,
                                   SemanticDagAdjacency& out) {
    if (nodes.empty()) throw std::invalid_argument(fmt::format("{} requires at least one node (the root)", kDag));
    const auto n = static_cast<std::int64_t>(nodes.size());
    for (std::int64_t i = 0; i < n; ++i)
        if (nodes[static_cast<std::size_t>(i)].index != i)
            refuse(fmt::format("node at position {} has index {} (expected {})", i,
                               nodes[static_cast<std::size_t>(i)].index, i));
    absl::flat_hash_set<std::pair<std::int64_t, std::int64_t>> seen;
    seen.reserve(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [a, b] = edges[e];
        if (a < 0 || a >= n || b < 0 || b >= n)
            refuse(fmt::format("edge {} ({}, {}) refers to a node outside 0..{}", e, a, b, n - 1));
        if (a == b) refuse(fmt::format("edge {} ({}, {}) is a self-loop", e, a, b));
        // Refusing edges into node 0 keeps the root the only node that may have no parents.
        if (b == 0) refuse(fmt::format("edge {} ({}, {}) leads into the root", e, a, b));
        if (!seen.insert(edges[e]).second) refuse(fmt::format("edge {} ({}, {}) repeats an earlier edge", e, a, b));
    }
    const auto size = static_cast<std::size_t>(n);
    fill_csr(size, edges, true, out.parent_start, out.parents);
    fill_csr(size, edges, false, out.child_start, out.children);

    // Kahn's algorithm from the root, the only node without parents: a node it never reaches
    // lies on a cycle or has no path from the root.
    auto& order = out.topological_order;
    order.clear();
    order.reserve(size);
    thread_local std::vector<std::int64_t> waiting;
    waiting.resize(size);
    // waiting[i] starts at the parent count; a node joins order once its last parent has been
    // taken.
    for (std::size_t i = 0; i < size; ++i) waiting[i] = out.parent_start[i + 1] - out.parent_start[i];
    order.push_back(0);
    // order doubles as the queue, with k walking it while children are appended. A node on a
    // cycle, or one without a full chain of parents from the root, never reaches zero, so order
    // comes up short.
    for (std::size_t k = 0; k < order.size(); ++k)
        for (auto child : out.children_of(order[k]))
            if (--waiting[static_cast<std::size_t>(child)] == 0) order.push_back(child);
    if (order.size() != size) refuse("contains a cycle or a node unreachable from the root");

    // Parents precede children in order, so each parent's depth is already confirmed when read.
    // Example: root depth 0, node 1 under the root depth 1, node 2 under both 0 and 1 must have
    // depth min(0,1)+1 = 1.
    for (auto i : order) {
        const auto& node = nodes[static_cast<std::size_t>(i)];
        std::int64_t expected = 0;
        if (i != 0) {
            expected = std::numeric_limits<std::int64_t>::max();
            for (auto p : out.parents_of(i)) expected = std::min(expected, nodes[static_cast<std::size_t>(p)].depth);
            expected += 1;
        }
        if (node.depth != expected) refuse(fmt::format("node {} has depth {} (expected {})", i, node.depth, expected));
    }
}

SemanticTransitionDAG::SemanticTransitionDAG(std::vector<SemanticPredicateSpec> predicates,
                                             std::vector<SemanticActionSpec> actions, std::vector<Node> nodes,
                                             std::vector<std::pair<std::int64_t, std::int64_t>> edges)
    : predicates_(std::move(predicates)), actions_(std::move(actions)), nodes_(std::move(nodes)),
      edges_(std::move(edges)) {
    // Throws std::invalid_argument if the nodes and edges fail the check, after the members have
    // already taken them.
    SemanticDagAdjacency adjacency;
    check_semantic_transition_dag(nodes_, edges_, adjacency);
}

namespace {

// Linear scan of every edge per call, returning neighbours in edge order; a neighbour appears once
// since repeated edges are refused at construction.
std::vector<std::int64_t> scan_edges(const SemanticTransitionDAG& dag, std::int64_t node, bool children) {
    if (node < 0 || node >= static_cast<std::int64_t>(dag.size()))
        throw std::out_of_range(fmt::format("{} node index {} out of range (size {})", kDag, node, dag.size()));
    std::vector<std::int64_t> out;
    for (const auto& [a, b] : dag.edges())
        if ((children ? a : b) == node) out.push_back(children ? b : a);
    return out;
}

// Visits nodes in index order, skipping the root at index 0 unless include_root.
template <class F>
void for_counted(const SemanticTransitionDAG& dag, bool include_root, F&& f) {
    for (std::size_t i = include_root ? 0 : 1; i < dag.size(); ++i) f(i, dag.nodes()[i]);
}

}  // namespace

std::vector<std::int64_t> SemanticTransitionDAG::children(std::int64_t node) const {
    return scan_edges(*this, node, true);
}

std::vector<std::int64_t> SemanticTransitionDAG::parents(std::int64_t node) const {
    return scan_edges(*this, node, false);
}

SemanticCandidateIdCoverage SemanticTransitionDAG::candidate_id_coverage(bool include_root) const {
    std::size_t counted = 0, with_id = 0;
    for_counted(*this, include_root, [&](std::size_t, const Node& node) {
        ++counted;
        if (node.candidate_id) ++with_id;
    });
    // Counting no node at all, as with a lone root and include_root false, also gives none.
    if (with_id == 0) return SemanticCandidateIdCoverage::none;
    return with_id == counted ? SemanticCandidateIdCoverage::complete : SemanticCandidateIdCoverage::partial;
}

void SemanticTransitionDAG::validate_candidate_ids(bool include_root) const {
    // Only partial coverage is an error, reporting the first node by index that lacks an id; after
    // that, ids must be distinct among the counted nodes.
    if (candidate_id_coverage(include_root) == SemanticCandidateIdCoverage::partial)
        for_counted(*this, include_root, [&](std::size_t i, const Node& node) {
            if (!node.candidate_id)
                refuse(fmt::format("has partial candidate_id coverage; missing candidate_id for node index {}", i));
        });
    absl::flat_hash_set<std::int64_t> seen;
    for_counted(*this, include_root, [&](std::size_t, const Node& node) {
        if (node.candidate_id && !seen.insert(*node.candidate_id).second)
            refuse(fmt::format("has duplicate candidate_id {}", *node.candidate_id));
    });
}

// Ids come in node-index order; nodes without one are skipped.
std::vector<std::int64_t> SemanticTransitionDAG::candidate_ids(bool include_root) const {
    std::vector<std::int64_t> out;
    for_counted(*this, include_root, [&](std::size_t, const Node& node) {
        if (node.candidate_id) out.push_back(*node.candidate_id);
    });
    return out;
}

}  // namespace vantrel
