// A record's vectors prove their own sizes; its counts, feature widths and graph count are
// mere numbers. What an exporter allocates from those numbers alone is bounded, so that a
// payload of a few hundred bytes cannot ask for gigabytes.
#include "implied_sizes.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vantrel/batch_encoding_checks.hpp"

#include "key_grammar.hpp"
#include "row_counts.hpp"

namespace vantrel {
namespace {

constexpr auto kSaturated = std::numeric_limits<std::int64_t>::max();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? kSaturated : out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? kSaturated : out;
}

// One source of implied values: unproven nodes of a type, zero features of a type, or graphs.
struct Implied {
    const char* member;
    std::string type;
    std::int64_t values;
    std::int32_t width = 0;
};

std::string describe(const Implied& entry) {
    const std::string_view member = entry.member;
    if (member == "node_counts")
        return fmt::format("{} nodes of type '{}' that no column, name or edge holds", entry.values, entry.type);
    if (member == "node_feature_dims")
        return fmt::format("zero features of width {} for the nodes of type '{}', whose x column has another width or "
                           "none",
                           entry.width, entry.type);
    return fmt::format("{} graphs that no ptr or per-graph field holds", entry.values);
}

// One past the largest edge index that points at `type`: the nodes its edges account for.
std::int64_t nodes_reached_by_edges(const BatchBuilder::BatchEncoding& enc, std::string_view type) {
    std::int64_t reached = 0;
    for (const auto& [key, column] : enc.columns) {
        const auto parsed = parse_column_key(key);
        if (!parsed || (parsed->kind != ColumnKind::EdgeIndex0 && parsed->kind != ColumnKind::EdgeIndex1)) continue;
        const auto ends = split_edge_type_key(parsed->type_key);
        if (!ends || (parsed->kind == ColumnKind::EdgeIndex0 ? ends->src : ends->dst) != type) continue;
        const auto& values = std::get<I64Vec>(column.values);
        if (!values.empty()) reached = std::max(reached, *std::max_element(values.begin(), values.end()) + 1);
    }
    return reached;
}

std::int64_t total_of(const std::vector<Implied>& implied) {
    std::int64_t sum = 0;
    for (const auto& entry : implied) sum = saturating_add(sum, entry.values);
    return sum;
}

}  // namespace

void check_implied_sizes(const BatchBuilder::BatchEncoding& enc) {
    // Nodes of a type with a node column or names are proven: the strict check matched both to
    // the count. Edges prove only as many nodes as their largest index reaches.
    std::map<std::string, std::int32_t, std::less<>> x_widths;
    std::set<std::string, std::less<>> proven;
    for (const auto& [key, column] : enc.columns) {
        const auto parsed = parse_column_key(key);
        if (!parsed || parsed->kind != ColumnKind::Node) continue;
        proven.emplace(parsed->type_key);
        if (parsed->attr == "x") x_widths.emplace(parsed->type_key, column.dim);
    }
    for (const auto& [type, names] : enc.node_names) proven.insert(type);

    std::vector<Implied> implied;
    for (const auto& [type, count] : enc.node_counts)
        if (count > 0 && !proven.contains(type)) implied.push_back({"node_counts", type, count});
    // A declared width that the type's "x" column does not have is filled with zeros wherever
    // an exporter finds no features of that width.
    for (const auto& [type, dim] : enc.node_feature_dims) {
        const auto count = count_or_zero(enc.node_counts, type);
        const auto x = x_widths.find(type);
        if (dim > 0 && count > 0 && (x == x_widths.end() || x->second != dim))
            implied.push_back({"node_feature_dims", type, saturating_mul(count, dim), dim});
    }
    const bool graphs_proven =
        !enc.ptrs.empty() || std::any_of(enc.graph_fields.begin(), enc.graph_fields.end(), [](const auto& entry) {
            const auto mode = entry.second.spec.mode;
            return mode == GraphFieldMode::STACK || mode == GraphFieldMode::RAGGED_CAT;
        });
    if (!graphs_proven && enc.num_graphs > 1) implied.push_back({"num_graphs", "", enc.num_graphs});

    if (total_of(implied) <= kMaxImpliedBatchValues) return;
    // Only with the bound at stake are the edge indices read for the nodes they reach.
    for (auto& entry : implied)
        if (std::string_view(entry.member) == "node_counts")
            entry.values -= std::min(entry.values, nodes_reached_by_edges(enc, entry.type));
    const auto total = total_of(implied);
    if (total <= kMaxImpliedBatchValues) return;
    const auto& largest = *std::max_element(implied.begin(), implied.end(),
                                            [](const auto& a, const auto& b) { return a.values < b.values; });
    throw InvalidBatchEncodingRecord(
        largest.member,
        fmt::format("the record implies {} values beyond its vectors, more than the {} allowed, most of them {}", total,
                    kMaxImpliedBatchValues, describe(largest)));
}

}  // namespace vantrel
