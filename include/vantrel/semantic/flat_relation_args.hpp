#pragma once
// Decoding of flat-relation tuples into per-relation argument tables.
//
// A flat encoding stores each relation instance as a tuple: its relation id, where its slots
// begin in the argument vector, and the node index of each slot. Decoding groups the slots by
// relation, in tuple order. Relations of one arity share one row-major buffer, relation after
// relation, so that a consumer can cut it into per-relation tables without copying.
//
// The checks decoding runs are offered one by one too: loading a record runs them on its flat
// fields, so that a record that decoding would refuse is refused when it is read.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel {

struct FlatRelationArgs {
    // Per arity: the rows of every relation of that arity, relation by relation.
    std::map<std::int64_t, std::vector<std::int64_t>> by_arity;
    // Per relation: its number of tuples.
    std::vector<std::int64_t> counts;
};

// Throws std::invalid_argument "flat relation tables disagree: <n> names but <m> encoded
// arities" (num_names != arities), then "flat_relation_encoded_arities holds a negative arity".
void check_flat_relation_tables(std::size_t num_names, std::span<const std::int64_t> arities);

// The number of tuples of each relation, for tables that passed their check. Throws
// std::invalid_argument, in this order: "flat_tuple_relation holds ids outside 0..<R - 1>",
// "flat_tuple_arg_start has <a> entries for <t> tuples", "flat_tuple_arg_start does not match
// the encoded arities of the tuples" (every tuple's slots must start where those of the tuple
// before it end, and the last end at the end of args).
std::vector<std::int64_t> count_flat_relation_tuples(std::span<const std::int64_t> arities,
                                                     std::span<const std::int64_t> relation,
                                                     std::span<const std::int64_t> arg_start,
                                                     std::span<const std::int64_t> args);

// Throws std::invalid_argument "<key> holds node indices outside 0..<num_nodes - 1>" unless
// every value lies in [0, num_nodes).
void check_flat_node_indices(std::string_view key, std::span<const std::int64_t> values, std::int64_t num_nodes);

// Per-graph counts of the entries of another vector: throws std::invalid_argument
// "<counts_key> holds a negative count", or "<counts_key> does not sum to the <entries>
// entries of <entries_key>". The sum is never formed past `entries`, so counts of any size
// are safe.
void check_flat_counts(std::string_view counts_key, std::span<const std::int64_t> per_graph,
                       std::string_view entries_key, std::size_t entries);

// Checks the tuples against the tables and groups them in one pass over the tuples (after one
// counting pass), without sorting. Throws the messages of the table check, of the tuple count
// and, only with num_nodes, of the node index check for "flat_tuple_args", in that order.
FlatRelationArgs decode_flat_relation_args(std::size_t num_names, std::span<const std::int64_t> arities,
                                           std::span<const std::int64_t> relation,
                                           std::span<const std::int64_t> arg_start,
                                           std::span<const std::int64_t> args, std::optional<std::int64_t> num_nodes);

// The graph of each of `tuples` tuples: graph g repeated per_graph[g] times. Throws the
// messages of check_flat_counts for "flat_num_tuples" against "flat_tuple_relation".
std::vector<std::int64_t> flat_tuple_graphs(std::span<const std::int64_t> per_graph, std::size_t tuples);

}  // namespace vantrel
