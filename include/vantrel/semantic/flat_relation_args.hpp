#pragma once
// Decoding of flat-relation tuples into per-relation argument tables.
//
// A flat encoding stores each relation instance as a tuple: its relation id, where its slots
// begin in the argument vector, and the node index of each slot. Decoding groups the slots by
// relation, in tuple order. Relations of one arity share one row-major buffer, relation after
// relation, so that a consumer can cut it into per-relation tables without copying.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

struct FlatRelationArgs {
    // Per arity: the rows of every relation of that arity, relation by relation.
    std::map<std::int64_t, std::vector<std::int64_t>> by_arity;
    // Per relation: its number of tuples.
    std::vector<std::int64_t> counts;
};

// Checks the tuples against the tables and groups them in one pass over the tuples (after one
// counting pass), without sorting. Throws std::invalid_argument, in this order:
// "flat relation tables disagree: <n> names but <m> encoded arities" (num_names != arities),
// "flat_relation_encoded_arities holds a negative arity",
// "flat_tuple_relation holds ids outside 0..<R - 1>",
// "flat_tuple_arg_start has <a> entries for <t> tuples",
// "flat_tuple_arg_start does not match the encoded arities of the tuples",
// "flat_tuple_args holds node indices outside 0..<num_nodes - 1>" (only with num_nodes).
FlatRelationArgs decode_flat_relation_args(std::size_t num_names, std::span<const std::int64_t> arities,
                                           std::span<const std::int64_t> relation,
                                           std::span<const std::int64_t> arg_start,
                                           std::span<const std::int64_t> args, std::optional<std::int64_t> num_nodes);

// The graph of each tuple: graph g repeated per_graph[g] times. Throws std::invalid_argument
// "flat_num_tuples holds a negative count".
std::vector<std::int64_t> flat_tuple_graphs(std::span<const std::int64_t> per_graph);

}  // namespace vantrel
