/*
 * Validates a batch record in two tiers before the builder takes it in. The first tier, always
 * run, checks only what copying needs: a non-negative graph count, ptr arrays that start at 0 and
 * never decrease, non-negative column dims and well-formed graph fields. The strict tier ties the
 * parts together: ptrs against num_graphs and node counts, every column key against the grammar,
 * column rows against node or edge counts, edge indices against node counts, and node names
 * against counts. Each failure throws InvalidBatchEncodingRecord naming the member at fault.
 */
#include "record_checks.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "vantrel/batch_encoding_checks.hpp"

#include "key_grammar.hpp"
#include "row_counts.hpp"

namespace vantrel {
namespace {

// `member` names the part of the record (and the key of its state) that disagrees.
[[noreturn]] void bad_record(const char* member, const std::string& message) {
    throw InvalidBatchEncodingRecord(member, message);
}

// Whether every value lies in [0, limit). One branch-free pass the compiler vectorises: the
// edge indices are the largest thing a record holds, and every append and load reads them all.
bool all_below(const I64Vec& values, std::int64_t limit) {
    // With no valid value only an empty vector passes, and returning here keeps limit - 1 from
    // going negative when limit is 0.
    if (limit <= 0) return values.empty();
    // v and limit - 1 - v are both non-negative exactly when 0 <= v < limit, so the sign bit
    // of their OR marks a value outside; unsigned arithmetic keeps the wrap-around defined.
    const auto last = static_cast<std::uint64_t>(limit - 1);
    std::uint64_t signs = 0;
    for (auto v : values) {
        const auto u = static_cast<std::uint64_t>(v);
        // Example with limit 5: v = 3 gives 3 | 1, sign bit clear; v = 5 makes 4 - 5 wrap to a
        // top-bit value; v = -1 casts to a top-bit value itself.
        signs |= u | (last - u);
    }
    return (signs >> 63) == 0;
}

}  // namespace

void check_record(const BatchBuilder::BatchEncoding& enc, bool strict) {
    if (enc.num_graphs < 0) bad_record("num_graphs", "num_graphs must be non-negative");
    for (const auto& [type, ptr] : enc.ptrs) {
        // A ptr with fewer than two offsets holds no ranges to check here; the strict tier still
        // demands num_graphs + 1 offsets.
        if (ptr.size() < 2) continue;
        if (ptr.front() != 0) bad_record("ptrs", fmt::format("ptr of node type '{}' must start with 0", type));
        for (std::size_t i = 0; i + 1 < ptr.size(); ++i)
            if (ptr[i + 1] < ptr[i]) bad_record("ptrs", fmt::format("ptr of node type '{}' must not decrease", type));
    }
    for (const auto& [key, column] : enc.columns)
        if (column.dim < 0) bad_record("columns", fmt::format("column '{}' has a negative dim", key));
    for (const auto& [key, storage] : enc.graph_fields) {
        try {
            validate_graph_field_storage(key, storage, enc.num_graphs);
        } catch (const std::invalid_argument& e) {
            // Rethrown as a record error, so the caller sees one exception type naming
            // graph_fields.
            bad_record("graph_fields", e.what());
        }
    }
    if (!strict) return;

    // num_graphs is already known to be non-negative, so the cast keeps its value.
    const auto graphs = static_cast<std::uint64_t>(enc.num_graphs);
    for (const auto& [type, count] : enc.node_counts)
        if (count < 0) bad_record("node_counts", fmt::format("node count of type '{}' is negative", type));
    for (const auto& [type, dim] : enc.node_feature_dims)
        if (dim < 0) bad_record("node_feature_dims", fmt::format("feature width of node type '{}' is negative", type));
    for (const auto& [type, ptr] : enc.ptrs) {
        // Example: two graphs need three offsets such as 0, 4, 9, and the final 9 must equal the
        // type's node count.
        if (ptr.size() != graphs + 1 || ptr.front() != 0)
            bad_record("ptrs", fmt::format("ptr of node type '{}' must hold num_graphs + 1 offsets from 0", type));
        if (ptr.back() != count_or_zero(enc.node_counts, type))
            bad_record("ptrs", fmt::format("ptr of node type '{}' must end at its node count", type));
    }
    // A single graph may leave ptrs out entirely; otherwise each type with nodes needs its own
    // ptr.
    const bool fallback = enc.ptrs.empty() && enc.num_graphs == 1;
    if (!fallback)
        for (const auto& [type, count] : enc.node_counts)
            if (count > 0 && enc.ptrs.find(type) == enc.ptrs.end())
                bad_record("ptrs", fmt::format("node type '{}' has nodes but no ptr", type));

    // Gathers both index halves of each edge type, whatever order their keys come in, so they can
    // be paired once every column has been seen.
    struct EdgeParts {
        const I64Vec* part[2] = {nullptr, nullptr};
    };
    OrderedStringMap<EdgeParts> edges;
    for (const auto& [key, column] : enc.columns) {
        const auto parsed = parse_column_key(key);
        // bad_record never returns, so parsed is engaged from here on.
        if (!parsed) bad_record("columns", fmt::format("column key '{}' is malformed", key));
        if (parsed->kind == ColumnKind::EdgeIndex0 || parsed->kind == ColumnKind::EdgeIndex1) {
            const auto* values = std::get_if<I64Vec>(&column.values);
            if (values == nullptr || column.dim != 1)
                bad_record("columns", fmt::format("edge index column '{}' must be i64 with dim 1", key));
            edges[std::string(parsed->type_key)].part[parsed->kind == ColumnKind::EdgeIndex0 ? 0 : 1] = values;
            continue;
        }
        // Every column other than an edge index must be f32 with whole rows; for example 12 values
        // at dim 4 make 3 rows.
        if (!std::holds_alternative<F32Vec>(column.values) || column.dim < 1 ||
            std::get<F32Vec>(column.values).size() % static_cast<std::size_t>(column.dim) != 0)
            bad_record("columns", fmt::format("column '{}' must be f32 with a positive dim dividing its size", key));
        if (parsed->kind == ColumnKind::Node && column_rows(column) != count_or_zero(enc.node_counts, parsed->type_key))
            bad_record("columns",
                       fmt::format("column '{}' must hold one row per node of type '{}'", key, parsed->type_key));
    }
    for (const auto& [type_key, parts] : edges) {
        // An edge type missing a half, or with halves of unequal length, is refused before
        // part[0]'s size counts its edges below.
        if (parts.part[0] == nullptr || parts.part[1] == nullptr || parts.part[0]->size() != parts.part[1]->size())
            bad_record("columns",
                       fmt::format("edge type '{}' must hold both edge index parts of equal length", type_key));
        // The key already parsed as an edge key, so the split cannot fail.
        const auto split = *split_edge_type_key(type_key);
        const std::array<std::string_view, 2> ends = {split.src, split.dst};
        for (int p = 0; p < 2; ++p) {
            const auto limit = count_or_zero(enc.node_counts, ends[p]);
            // The fast pass decides; the slower loop runs only to find and report the first value
            // out of range.
            if (all_below(*parts.part[p], limit)) continue;
            for (auto v : *parts.part[p])
                if (v < 0 || v >= limit)
                    bad_record("columns",
                               fmt::format("edge index {} of edge type '{}' is out of range for {} nodes of type '{}'",
                                           v, type_key, limit, ends[p]));
        }
        // Shifting needs every end's offsets, and a record with graphs has them only for types it counts.
        if (enc.num_graphs > 0)
            for (const auto end : ends)
                if (enc.node_counts.find(std::string(end)) == enc.node_counts.end())
                    bad_record("columns", fmt::format("edge type '{}' uses node type '{}', which has no node count",
                                                      type_key, end));
    }
    for (const auto& [key, column] : enc.columns) {
        // Every key passed parse_column_key in the earlier loop, so this dereference cannot fail.
        const auto parsed = *parse_column_key(key);
        if (parsed.kind != ColumnKind::EdgeAttr) continue;
        auto it = edges.find(parsed.type_key);
        // An edge attribute whose type has no index columns counts zero edges and so must be
        // empty.
        const auto edge_count = it == edges.end() ? 0 : size_i64(it->second.part[0]->size());
        if (column_rows(column) != edge_count)
            bad_record("columns",
                       fmt::format("column '{}' must hold one row per edge of type '{}'", key, parsed.type_key));
    }
    for (const auto& [type, names] : enc.node_names)
        if (size_i64(names.size()) != count_or_zero(enc.node_counts, type))
            bad_record("node_names", fmt::format("node names of type '{}' must hold one name per node", type));
    // Only target_names is checked among the graph attrs: when present it must be a string vector.
    auto target = enc.graph_attrs.find("target_names");
    if (target != enc.graph_attrs.end() && !std::holds_alternative<std::vector<std::string>>(target->second))
        bad_record("graph_attrs", "Graph attr 'target_names' must be a string vector");
}

}  // namespace vantrel
