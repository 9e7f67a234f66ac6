#include "vantrel/semantic/flat_relation_args.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"

namespace vantrel {

namespace {

// Runs the tuple checks in the order their messages are documented and throws the first
// failure's.
[[noreturn]] void refuse_tuples(std::int64_t num_relations, std::span<const std::int64_t> relation,
                                std::span<const std::int64_t> arg_start) {
    for (const std::int64_t r : relation)
        if (r < 0 || r >= num_relations)
            throw std::invalid_argument(fmt::format("flat_tuple_relation holds ids outside 0..{}", num_relations - 1));
    if (arg_start.size() != relation.size())
        throw std::invalid_argument(
            fmt::format("flat_tuple_arg_start has {} entries for {} tuples", arg_start.size(), relation.size()));
    throw std::invalid_argument("flat_tuple_arg_start does not match the encoded arities of the tuples");
}

}  // namespace

void check_flat_relation_tables(std::size_t num_names, std::span<const std::int64_t> arities) {
    if (num_names != arities.size())
        throw std::invalid_argument(fmt::format("flat relation tables disagree: {} names but {} encoded arities",
                                                num_names, arities.size()));
    for (const std::int64_t k : arities)
        if (k < 0) throw std::invalid_argument("flat_relation_encoded_arities holds a negative arity");
}

std::vector<std::int64_t> count_flat_relation_tuples(std::span<const std::int64_t> arities,
                                                     std::span<const std::int64_t> relation,
                                                     std::span<const std::int64_t> arg_start,
                                                     std::span<const std::int64_t> args) {
    const auto num_relations = static_cast<std::int64_t>(arities.size());
    std::vector<std::int64_t> counts(arities.size(), 0);
    // One pass counts the tuples of each relation and checks that every tuple's slots start
    // where those of the tuple before it end, within args (checked before each step, so the
    // running sum cannot overflow). Only a failure runs the checks one by one, for the message.
    const auto total = static_cast<std::int64_t>(args.size());
    bool consistent = arg_start.size() == relation.size();
    std::int64_t expected = 0;
    for (std::size_t t = 0; consistent && t < relation.size(); ++t) {
        const std::int64_t r = relation[t];
        if (r < 0 || r >= num_relations) {
            consistent = false;
            break;
        }
        const std::int64_t k = arities[static_cast<std::size_t>(r)];
        consistent = arg_start[t] == expected && k <= total - expected;
        ++counts[static_cast<std::size_t>(r)];
        expected += k;
    }
    if (!consistent || expected != total) refuse_tuples(num_relations, relation, arg_start);
    return counts;
}

void check_flat_node_indices(std::string_view key, std::span<const std::int64_t> values, std::int64_t num_nodes) {
    if (values.empty()) return;
    // Branch-free, so that it vectorises: v and limit - 1 - v are both non-negative exactly
    // when 0 <= v < limit; unsigned arithmetic keeps the wrap-around defined.
    const auto last = static_cast<std::uint64_t>(num_nodes) - 1;
    std::uint64_t signs = num_nodes > 0 ? 0 : 1ULL << 63;
    for (const std::int64_t v : values) signs |= static_cast<std::uint64_t>(v) | (last - static_cast<std::uint64_t>(v));
    if (signs >> 63)
        throw std::invalid_argument(
            fmt::format("{} holds node indices outside 0..{}", key, num_nodes > 0 ? num_nodes - 1 : -1));
}

void check_flat_counts(std::string_view counts_key, std::span<const std::int64_t> per_graph,
                       std::string_view entries_key, std::size_t entries) {
    // Each count is taken from what is left of `entries`, so no sum is formed past it.
    std::uint64_t left = entries;
    bool within = true;
    for (const std::int64_t n : per_graph) {
        if (n < 0) throw std::invalid_argument(fmt::format("{} holds a negative count", counts_key));
        within = static_cast<std::uint64_t>(n) <= left;
        if (!within) break;
        left -= static_cast<std::uint64_t>(n);
    }
    if (!within || left != 0)
        throw std::invalid_argument(
            fmt::format("{} does not sum to the {} entries of {}", counts_key, entries, entries_key));
}

FlatRelationArgs decode_flat_relation_args(std::size_t num_names, std::span<const std::int64_t> arities,
                                           std::span<const std::int64_t> relation,
                                           std::span<const std::int64_t> arg_start,
                                           std::span<const std::int64_t> args, std::optional<std::int64_t> num_nodes) {
    check_flat_relation_tables(num_names, arities);
    FlatRelationArgs out;
    out.counts = count_flat_relation_tuples(arities, relation, arg_start, args);
    if (num_nodes) check_flat_node_indices("flat_tuple_args", args, *num_nodes);

    // Where each relation's rows begin in the buffer of its arity; a relation with tuples has
    // an arity within args, so no size below overflows.
    std::map<std::int64_t, std::size_t> sizes;
    std::vector<std::size_t> next(arities.size(), 0);
    for (std::size_t r = 0; r < arities.size(); ++r) {
        std::size_t& size = sizes[arities[r]];
        next[r] = size;
        size += static_cast<std::size_t>(out.counts[r] * arities[r]);
    }
    for (const auto& [k, size] : sizes) {
        // From the stock, where the buffers of dead tables go back.
        std::vector<std::int64_t>& values = out.by_arity[k] = stocked_vector<std::int64_t>(size);
        values.resize(size);
    }
    std::vector<std::int64_t*> rows(arities.size());
    for (std::size_t r = 0; r < arities.size(); ++r) rows[r] = out.by_arity[arities[r]].data() + next[r];
    // Arities are small: a plain loop beats a call to memmove per tuple.
    for (std::size_t t = 0; t < relation.size(); ++t) {
        const auto r = static_cast<std::size_t>(relation[t]);
        const std::int64_t* from = args.data() + arg_start[t];
        std::int64_t*& to = rows[r];
        for (std::int64_t j = 0; j < arities[r]; ++j) *to++ = from[j];
    }
    return out;
}

std::vector<std::int64_t> flat_tuple_graphs(std::span<const std::int64_t> per_graph, std::size_t tuples) {
    check_flat_counts("flat_num_tuples", per_graph, "flat_tuple_relation", tuples);
    std::vector<std::int64_t> out = stocked_vector<std::int64_t>(tuples);
    for (std::size_t g = 0; g < per_graph.size(); ++g)
        out.insert(out.end(), static_cast<std::size_t>(per_graph[g]), static_cast<std::int64_t>(g));
    return out;
}

}  // namespace vantrel
