// The writers of nodes, edges, features and names into the open graph.
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "builder_ops.hpp"
#include "vector_growth.hpp"

namespace vantrel {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

struct IndexRange {
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();

    void note(std::int64_t v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// Appends one part of the edges shifted by its offset and returns the range of the values
// read. The copy goes into capacity that is never zero-filled; the shift and the range then
// take one pass over the appended values while they are still in cache, a loop the compiler
// keeps in registers (appending value by value would store the vector's end on every value).
// A shift wraps where it overflows; the caller refuses such values from the returned range.
IndexRange append_shifted(I64Vec& out, std::span<const std::int64_t> in, std::int64_t offset) {
    const std::size_t before = out.size();
    out.insert(out.end(), in.begin(), in.end());
    std::int64_t* values = out.data() + before;
    const auto shift = static_cast<std::uint64_t>(offset);
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto v = values[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        values[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) + shift);
    }
    return {lo, hi};
}

}  // namespace

void BuilderOps::add_nodes(B& b, std::size_t slot, std::int64_t count) {
    NodeSlot& s = node_at(b, slot);
    if (count < 0)
        throw std::invalid_argument(
            fmt::format("add_nodes count must be non-negative for node type '{}', got {}", s.name, count));
    const auto added = checked_add(s.open_added, count, "node count");
    checked_add(open_start(b, s), std::max(added, s.open_rows), "node count");
    touch(b);
    s.open_added = added;
    update_live(b, s);
}

void BuilderOps::add_edges(B& b, std::size_t slot, std::span<const std::int64_t> src, std::span<const std::int64_t> dst) {
    EdgeSlot& e = edge_at(b, slot);
    if (src.size() != dst.size())
        throw std::invalid_argument(fmt::format(
            "add_edges expects src and dst indices of equal length for edge type '{}', got {} and {}", e.key,
            src.size(), dst.size()));
    K& k = *b.book_;
    const std::array<std::span<const std::int64_t>, 2> parts = {src, dst};
    const std::array<std::int64_t, 2> offsets = {open_start(b, k.nodes[e.src]), open_start(b, k.nodes[e.dst])};
    std::array<I64Vec*, 2> out = {&std::get<I64Vec>(column(b, e.index_columns[0]).values),
                                  &std::get<I64Vec>(column(b, e.index_columns[1]).values)};
    const std::size_t before = out[0]->size();
    // The source part becomes the first row of the exported edge_index: room for the second
    // row lets the export place it alongside without moving the first.
    reserve_more(*out[0], src.size(), 2);
    reserve_more(*out[1], dst.size());
    make_room_to_touch(b);
    const std::array<IndexRange, 2> ranges = {append_shifted(*out[0], src, offsets[0]),
                                              append_shifted(*out[1], dst, offsets[1])};
    // Out-of-range indices are reported when the graph closes; only the shift must not overflow here.
    for (int p = 0; p < 2; ++p)
        if (!parts[p].empty() && ranges[p].hi > kInt64Max - offsets[p]) {
            out[0]->resize(before);
            out[1]->resize(before);
            throw std::overflow_error(
                fmt::format("Edge index {} of edge type '{}' overflows int64", ranges[p].hi, e.key));
        }
    touch(b);
    for (int p = 0; p < 2; ++p) {
        e.open_lo[p] = std::min(e.open_lo[p], ranges[p].lo);
        e.open_hi[p] = std::max(e.open_hi[p], ranges[p].hi);
    }
}

// A column, or the names of a type, that starts in a later graph must not leave earlier rows
// without values: the open graph would be credited with what belongs to the graphs before it.
void BuilderOps::check_new_column(B& b, std::string_view key, std::int64_t rows_before, std::string_view what,
                                  std::string_view type) {
    if (rows_before > 0)
        throw std::invalid_argument(
            fmt::format("{} starts in graph {}, but the {} {} of type '{}' in earlier graphs have no rows of it", key,
                        b.book_->closed, rows_before, what, type));
}

void BuilderOps::check_width(std::string_view key, std::size_t n, std::int32_t width) {
    if (width < 1)
        throw std::invalid_argument(fmt::format("Column '{}' requires a row width >= 1, got {}", key, width));
    if (n % static_cast<std::size_t>(width) != 0)
        throw std::invalid_argument(
            fmt::format("Column '{}' got {} values, which is not a multiple of the row width {}", key, n, width));
}

std::size_t BuilderOps::feature_column(B& b, std::vector<std::pair<std::string, std::size_t>>& columns,
                                       std::string_view type_key, std::string_view attr, std::size_t n,
                                       std::int32_t width, std::int64_t rows_before, std::string_view what,
                                       bool& created) {
    created = false;
    for (auto& [name, index] : columns)
        if (name == attr) {
            const auto& col = column(b, index);
            check_width(column_name(b, index), n, width);
            if (col.dim != width)
                throw std::invalid_argument(fmt::format("Column '{}' has row width {}, got values of width {}",
                                                        column_name(b, index), col.dim, width));
            return index;
        }
    check_attr_name(attr);
    const std::string key = column_key(type_key, attr);
    check_width(key, n, width);
    check_new_column(b, fmt::format("Column '{}'", key), rows_before, what, type_key);
    auto [it, inserted] = b.columns.try_emplace(key);
    if (!inserted) throw std::invalid_argument(fmt::format("Column '{}' already exists", key));
    it.value() = TensorColumn{F32Vec{}, width};
    const auto index = static_cast<std::size_t>(it - b.columns.begin());
    columns.emplace_back(std::string(attr), index);
    created = true;
    return index;
}

template <class Append>
void BuilderOps::append_node_features(B& b, std::size_t slot, std::string_view attr, std::size_t n,
                                      std::int32_t width, Append&& append) {
    NodeSlot& s = node_at(b, slot);
    if (attr == "x") {
        auto it = b.node_feature_dims.find(s.name);
        if (it != b.node_feature_dims.end() && it->second != width)
            throw std::invalid_argument(fmt::format(
                "Node type '{}' has feature dim {}, got 'x' of width {}", s.name, it->second, width));
    }
    bool created = false;
    const auto start = open_start(b, s);
    const auto index = feature_column(b, s.columns, s.name, attr, n, width, start, "nodes", created);
    if (created) {
        b.schema.node_tensors.push_back(NodeTensorSpec{s.name, std::string(attr), column_name(b, index)});
        if (attr == "x") b.node_feature_dims[s.name] = width;
    }
    auto& out = std::get<F32Vec>(column(b, index).values);
    reserve_more(out, n);
    touch(b);
    append(out);
    const auto rows = column_rows(column(b, index)) - start;
    s.open_rows = std::max(s.open_rows, rows);
    update_live(b, s);
}

void BuilderOps::add_node_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                   std::int32_t width) {
    append_node_features(b, slot, attr, values.size(), width,
                         [&](F32Vec& out) { out.insert(out.end(), values.begin(), values.end()); });
}

std::span<float> BuilderOps::add_zeroed_node_features(B& b, std::size_t slot, std::string_view attr,
                                                      std::int64_t rows, std::int32_t width) {
    std::int64_t n = 0;
    if (rows < 0 || __builtin_mul_overflow(rows, std::int64_t{std::max(width, 0)}, &n))
        throw std::invalid_argument(fmt::format("add_zeroed_node_features cannot add {} rows of width {} to '{}'",
                                                rows, width, attr));
    std::span<float> added;
    append_node_features(b, slot, attr, static_cast<std::size_t>(n), width, [&](F32Vec& out) {
        const auto before = out.size();
        out.resize(before + static_cast<std::size_t>(n));
        added = std::span<float>(out).subspan(before);
    });
    return added;
}

void BuilderOps::add_edge_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                   std::int32_t width) {
    EdgeSlot& e = edge_at(b, slot);
    bool created = false;
    const auto index =
        feature_column(b, e.columns, e.key, attr, values.size(), width, e.open_start, "edges", created);
    if (created) {
        const auto parts = *split_edge_type_key(e.key);
        const auto schema_index = static_cast<std::int32_t>(schema_edge_index(b, parts.src, parts.rel, parts.dst));
        add_edge_tensor_spec(b, EdgeTensorSpec{schema_index, std::string(attr), column_name(b, index), ""});
    }
    auto& out = std::get<F32Vec>(column(b, index).values);
    reserve_more(out, values.size());
    touch(b);
    out.insert(out.end(), values.begin(), values.end());
}

void BuilderOps::set_node_names(B& b, std::string_view type, std::vector<std::string> names) {
    NodeSlot& s = b.book_->nodes[node_slot(b, type)];
    if (b.node_names.find(s.name) == b.node_names.end())
        check_new_column(b, fmt::format("Node names of type '{}'", s.name), open_start(b, s), "nodes", s.name);
    // The open graph's names replace any it has: the room comes before the old ones go.
    auto& out = b.node_names[s.name];
    const auto start = s.names_start < 0 ? out.size() : static_cast<std::size_t>(s.names_start);
    reserve_replacing(out, start, names.size());
    touch(b);
    s.names_start = size_i64(start);
    out.resize(start);
    out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

void BuilderOps::set_object_names(B& b, std::vector<std::string> names) {
    K& k = writable(b);
    auto& out = b.object_names;
    const auto start = k.object_names_start < 0 ? out.size() : static_cast<std::size_t>(k.object_names_start);
    reserve_replacing(out, start, names.size());
    touch(b);
    k.object_names_start = size_i64(start);
    out.resize(start);
    out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace vantrel
