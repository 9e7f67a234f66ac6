#include "vantrel/batch_builder.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace vantrel {

TargetNameSource::~TargetNameSource() = default;

std::string edge_type_key(std::string_view src, std::string_view rel, std::string_view dst) {
    std::string key;
    key.reserve(src.size() + rel.size() + dst.size() + 2);
    key.append(src).push_back(kEdgeTypeSeparator);
    key.append(rel).push_back(kEdgeTypeSeparator);
    key.append(dst);
    return key;
}

std::string column_key(std::string_view type_key, std::string_view attr) {
    std::string key;
    key.reserve(type_key.size() + attr.size() + 1);
    key.append(type_key).push_back('/');
    key.append(attr);
    return key;
}

std::optional<EdgeTypeParts> split_edge_type_key(std::string_view type_key) {
    const auto a = type_key.find(kEdgeTypeSeparator);
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = type_key.find(kEdgeTypeSeparator, a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    return EdgeTypeParts{type_key.substr(0, a), type_key.substr(a + 1, b - a - 1), type_key.substr(b + 1)};
}

bool is_reserved_graph_attr_key(std::string_view key) {
    return key.starts_with(kReservedKeyPrefix) ||
           std::find(kReservedGraphAttrKeys.begin(), kReservedGraphAttrKeys.end(), key) != kReservedGraphAttrKeys.end();
}

std::int64_t column_rows(const TensorColumn& column) {
    if (column.dim <= 0) return 0;
    return static_cast<std::int64_t>(value_count(column.values) / static_cast<std::size_t>(column.dim));
}

std::int64_t checked_add(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) throw std::overflow_error(fmt::format("{} overflows int64", what));
    return out;
}

std::vector<std::int64_t> ptr_to_batch(const std::vector<std::int64_t>& ptr) {
    std::vector<std::int64_t> batch;
    if (ptr.size() < 2) return batch;
    batch.reserve(static_cast<std::size_t>(std::max<std::int64_t>(ptr.back(), 0)));
    for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
        // A decreasing step contributes no rows; the difference itself may not fit in int64.
        if (ptr[i + 1] <= ptr[i]) continue;
        const auto rows = static_cast<std::uint64_t>(ptr[i + 1]) - static_cast<std::uint64_t>(ptr[i]);
        batch.insert(batch.end(), static_cast<std::size_t>(rows), static_cast<std::int64_t>(i));
    }
    return batch;
}

std::vector<std::string> target_names_of(const std::vector<std::shared_ptr<TargetNameSource>>& sources) {
    std::vector<std::string> out;
    for (const auto& source : sources) {
        if (!source) continue;
        std::vector<std::string> names = source->target_names();
        out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    return out;
}

void append_target_names(GraphAttrMap& attrs, const std::vector<std::string>& names, const char* type_error) {
    if (names.empty()) return;
    auto it = attrs.find("target_names");
    if (it == attrs.end()) {
        attrs.emplace("target_names", GraphAttrValue{names});
        return;
    }
    auto* existing = std::get_if<std::vector<std::string>>(&it.value());
    if (existing == nullptr) throw std::invalid_argument(type_error);
    existing->insert(existing->end(), names.begin(), names.end());
}

void merge_builder_target_names(BatchBuilder& builder, const std::vector<std::string>& names) {
    append_target_names(builder.graph_attrs, names, "Graph attr 'target_names' must be a string vector");
}

void materialize_target_names(BatchBuilder::BatchEncoding& encoding) {
    static constexpr const char* kTypeError = "BatchEncoding target_names graph attr must be a string vector";
    append_target_names(encoding.graph_attrs, encoding.target_names, kTypeError);
    encoding.target_names.clear();
    if (encoding.target_name_sources.empty()) return;
    append_target_names(encoding.graph_attrs, target_names_of(encoding.target_name_sources), kTypeError);
    encoding.target_name_sources.clear();
}

namespace {

using I64Vec = std::vector<std::int64_t>;
using F32Vec = std::vector<float>;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();


std::int64_t size_i64(std::size_t n) { return static_cast<std::int64_t>(n); }

// ---- Name rules: without them the key grammar of the exporters is ambiguous. ----

void check_type_name(std::string_view what, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find(kEdgeTypeSeparator) != std::string_view::npos)
        throw std::invalid_argument(
            fmt::format("Invalid {} '{}': must be non-empty and contain neither '/' nor '|'", what, name));
}

void check_attr_name(std::string_view attr) {
    if (attr.empty() || attr == "ptr" || attr == "batch" || attr == "node_names" || attr == "num_nodes" ||
        attr.starts_with("edge_index"))
        throw std::invalid_argument(fmt::format(
            "Invalid attribute name '{}': must be non-empty, not 'ptr', 'batch', 'node_names' or 'num_nodes', "
            "and not start with 'edge_index'",
            attr));
}


void check_field_key(std::string_view key) {
    const bool reserved = is_reserved_graph_attr_key(key);
    if (key.empty() || key.find('/') != std::string_view::npos || reserved)
        throw std::invalid_argument(
            fmt::format("Invalid graph field key '{}': must be non-empty, contain no '/', not be a reserved "
                        "PyG key and not start with '__vantrel_'",
                        key));
}

[[noreturn]] void field_not_registered(std::string_view key) {
    throw std::invalid_argument("Graph field '" + std::string(key) + "' is not registered");
}

bool is_chunked(const GraphFieldSpec& spec) {
    return (spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT) &&
           normalized_cat_dim(spec.cat_dim) == 1;
}

bool is_offset_source(const GraphFieldSpec& spec) {
    return spec.mode == GraphFieldMode::STACK && spec.dtype == GraphFieldDType::I64 && spec.dim == 1;
}


// A cat_dim=1 field holds its pieces one after the other, each shaped [dim, cols]; the batch
// layout is [dim, total cols], so every row is the concatenation of the pieces' rows.
template <class T>
std::vector<T> interleave(const std::vector<T>& values, std::int32_t dim, const I64Vec& chunks, bool forward) {
    std::int64_t total = 0;
    for (auto c : chunks) total += c;
    std::vector<T> out(values.size());
    std::size_t piece = 0;
    std::int64_t col = 0;
    for (auto c : chunks) {
        for (std::int32_t d = 0; d < dim; ++d) {
            const std::size_t a = piece + static_cast<std::size_t>(d) * static_cast<std::size_t>(c);
            const std::size_t b = static_cast<std::size_t>(d) * static_cast<std::size_t>(total) + static_cast<std::size_t>(col);
            if (forward)
                std::copy_n(values.begin() + a, c, out.begin() + b);
            else
                std::copy_n(values.begin() + b, c, out.begin() + a);
        }
        piece += static_cast<std::size_t>(dim) * static_cast<std::size_t>(c);
        col += c;
    }
    return out;
}

GraphFieldValues interleave_values(const GraphFieldValues& values, std::int32_t dim, const I64Vec& chunks,
                                   bool forward) {
    return std::visit([&](const auto& v) -> GraphFieldValues { return interleave(v, dim, chunks, forward); }, values);
}


enum class ColumnKind { Node, EdgeAttr, EdgeIndex0, EdgeIndex1 };

struct ParsedColumnKey {
    ColumnKind kind;
    std::string_view type_key;  // node type or "src|rel|dst"
    std::string_view attr;
};

std::optional<ParsedColumnKey> parse_column_key(std::string_view key) {
    const auto marker = key.rfind(kEdgeIndexMarker);
    if (marker != std::string_view::npos) {
        const auto suffix = key.substr(marker + kEdgeIndexMarker.size());
        const auto type_key = key.substr(0, marker);
        if ((suffix != "0" && suffix != "1") || !split_edge_type_key(type_key)) return std::nullopt;
        return ParsedColumnKey{suffix == "0" ? ColumnKind::EdgeIndex0 : ColumnKind::EdgeIndex1, type_key, {}};
    }
    const auto slash = key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto type_key = key.substr(0, slash);
    const auto attr = key.substr(slash + 1);
    if (type_key.find(kEdgeTypeSeparator) == std::string_view::npos) return ParsedColumnKey{ColumnKind::Node, type_key, attr};
    if (!split_edge_type_key(type_key)) return std::nullopt;
    return ParsedColumnKey{ColumnKind::EdgeAttr, type_key, attr};
}


std::int64_t count_or_zero(const KeyOrderedMap<std::int64_t>& counts, std::string_view type) {
    auto it = counts.find(std::string(type));
    return it == counts.end() ? 0 : it->second;
}

[[noreturn]] void bad_record(const std::string& message) {
    throw std::invalid_argument("Invalid BatchEncoding: " + message);
}

// Records come from states that nobody validated: check what the builder relies on before
// it copies one (always) or shifts and joins one (strict).
void check_record(const BatchBuilder::BatchEncoding& enc, bool strict) {
    if (enc.num_graphs < 0) bad_record("num_graphs must be non-negative");
    for (const auto& [type, ptr] : enc.ptrs) {
        if (ptr.size() < 2) continue;
        if (ptr.front() != 0) bad_record(fmt::format("ptr of node type '{}' must start with 0", type));
        for (std::size_t i = 0; i + 1 < ptr.size(); ++i)
            if (ptr[i + 1] < ptr[i]) bad_record(fmt::format("ptr of node type '{}' must not decrease", type));
    }
    for (const auto& [key, column] : enc.columns)
        if (column.dim < 0) bad_record(fmt::format("column '{}' has a negative dim", key));
    for (const auto& [key, storage] : enc.graph_fields) validate_graph_field_storage(key, storage, enc.num_graphs);
    if (!strict) return;

    const auto graphs = static_cast<std::uint64_t>(enc.num_graphs);
    for (const auto& [type, count] : enc.node_counts)
        if (count < 0) bad_record(fmt::format("node count of type '{}' is negative", type));
    for (const auto& [type, ptr] : enc.ptrs) {
        if (ptr.size() != graphs + 1 || ptr.front() != 0)
            bad_record(fmt::format("ptr of node type '{}' must hold num_graphs + 1 offsets from 0", type));
        if (ptr.back() != count_or_zero(enc.node_counts, type))
            bad_record(fmt::format("ptr of node type '{}' must end at its node count", type));
    }
    const bool fallback = enc.ptrs.empty() && enc.num_graphs == 1;
    if (!fallback)
        for (const auto& [type, count] : enc.node_counts)
            if (count > 0 && enc.ptrs.find(type) == enc.ptrs.end())
                bad_record(fmt::format("node type '{}' has nodes but no ptr", type));

    struct EdgeParts {
        const I64Vec* part[2] = {nullptr, nullptr};
    };
    OrderedStringMap<EdgeParts> edges;
    for (const auto& [key, column] : enc.columns) {
        const auto parsed = parse_column_key(key);
        if (!parsed) bad_record(fmt::format("column key '{}' is malformed", key));
        if (parsed->kind == ColumnKind::EdgeIndex0 || parsed->kind == ColumnKind::EdgeIndex1) {
            const auto* values = std::get_if<I64Vec>(&column.values);
            if (values == nullptr || column.dim != 1)
                bad_record(fmt::format("edge index column '{}' must be i64 with dim 1", key));
            edges[std::string(parsed->type_key)].part[parsed->kind == ColumnKind::EdgeIndex0 ? 0 : 1] = values;
            continue;
        }
        if (!std::holds_alternative<F32Vec>(column.values) || column.dim < 1 ||
            std::get<F32Vec>(column.values).size() % static_cast<std::size_t>(column.dim) != 0)
            bad_record(fmt::format("column '{}' must be f32 with a positive dim dividing its size", key));
        if (parsed->kind == ColumnKind::Node && column_rows(column) != count_or_zero(enc.node_counts, parsed->type_key))
            bad_record(fmt::format("column '{}' must hold one row per node of type '{}'", key, parsed->type_key));
    }
    for (const auto& [type_key, parts] : edges) {
        if (parts.part[0] == nullptr || parts.part[1] == nullptr || parts.part[0]->size() != parts.part[1]->size())
            bad_record(fmt::format("edge type '{}' must hold both edge index parts of equal length", type_key));
        const auto split = *split_edge_type_key(type_key);
        const std::array<std::string_view, 2> ends = {split.src, split.dst};
        for (int p = 0; p < 2; ++p) {
            const auto limit = count_or_zero(enc.node_counts, ends[p]);
            for (auto v : *parts.part[p])
                if (v < 0 || v >= limit)
                    bad_record(fmt::format("edge index {} of edge type '{}' is out of range for {} nodes of type '{}'",
                                           v, type_key, limit, ends[p]));
        }
        // Shifting needs every end's offsets, and a record with graphs has them only for types it counts.
        if (enc.num_graphs > 0)
            for (const auto end : ends)
                if (enc.node_counts.find(std::string(end)) == enc.node_counts.end())
                    bad_record(fmt::format("edge type '{}' uses node type '{}', which has no node count", type_key, end));
    }
    for (const auto& [key, column] : enc.columns) {
        const auto parsed = *parse_column_key(key);
        if (parsed.kind != ColumnKind::EdgeAttr) continue;
        auto it = edges.find(parsed.type_key);
        const auto edge_count = it == edges.end() ? 0 : size_i64(it->second.part[0]->size());
        if (column_rows(column) != edge_count)
            bad_record(fmt::format("column '{}' must hold one row per edge of type '{}'", key, parsed.type_key));
    }
    for (const auto& [type, names] : enc.node_names)
        if (size_i64(names.size()) != count_or_zero(enc.node_counts, type))
            bad_record(fmt::format("node names of type '{}' must hold one name per node", type));
    auto target = enc.graph_attrs.find("target_names");
    if (target != enc.graph_attrs.end() && !std::holds_alternative<std::vector<std::string>>(target->second))
        throw std::invalid_argument("Graph attr 'target_names' must be a string vector");
}

struct NodeSlot {
    std::string name;
    std::size_t ptr_index = 0;
    std::size_t count_index = 0;
    std::int64_t open_added = 0;  // nodes added in the open graph
    std::int64_t open_rows = 0;   // largest row count of a column in the open graph
    std::int64_t names_start = -1;  // names before the open graph's, once it set names
    std::vector<std::pair<std::string, std::size_t>> columns;  // attribute -> column index
};

struct EdgeSlot {
    std::string key;
    std::size_t src = 0;
    std::size_t dst = 0;
    std::size_t index_columns[2] = {0, 0};
    std::int64_t open_start = 0;  // edges before the open graph
    std::vector<std::pair<std::string, std::size_t>> columns;
};

struct FieldSlot {
    std::size_t open_start = 0;  // values before the open graph's contribution
    bool open_set = false;
    bool chunked = false;
    bool assembled = false;  // chunked values currently in the batch layout
    I64Vec chunks;
    std::optional<std::int64_t> closed_sum;  // offset sources only: sum over closed graphs
};

}  // namespace

struct BatchBuilder::Bookkeeping {
    std::int64_t closed = 0;
    bool touched = false;
    std::vector<NodeSlot> nodes;
    OrderedStringMap<std::size_t> node_index;
    std::vector<EdgeSlot> edges;
    OrderedStringMap<std::size_t> edge_index;
    std::vector<FieldSlot> fields;  // parallel to graph_fields
    std::int64_t object_names_start = -1;
    std::string scratch;
    // After a load the handles are made on the first write; a record the builder cannot
    // extend keeps the reason.
    bool bound = true;
    std::string load_error;
};

struct BuilderOps {
    using B = BatchBuilder;
    using K = BatchBuilder::Bookkeeping;

    // The members a builder shares with its record, listed once: swapping builders, loading a
    // record and building one all go through this list, so a new member cannot be left out.
    template <class To, class From, class F>
    static void for_each_member_pair(To& to, From& from, F&& f) {
        f(to.columns, from.columns);
        f(to.node_names, from.node_names);
        f(to.object_names, from.object_names);
        f(to.node_feature_dims, from.node_feature_dims);
        f(to.graph_attrs, from.graph_attrs);
        f(to.target_names, from.target_names);
        f(to.target_name_sources, from.target_name_sources);
        f(to.graph_fields, from.graph_fields);
        f(to.ptrs, from.ptrs);
        f(to.schema_flags, from.schema_flags);
        f(to.graph_kind, from.graph_kind);
        f(to.node_counts, from.node_counts);
        f(to.schema, from.schema);
    }

    // Copies one member; node counts are insertion-ordered in the builder and key-ordered in a record.
    struct AssignMember {
        template <class T, class U>
        void operator()(T& to, const U& from) const {
            if constexpr (std::is_same_v<T, U>) {
                to = from;
            } else {
                to.clear();
                for (const auto& [key, value] : from) to.emplace(key, value);
            }
        }
    };

    struct MoveMember {
        template <class T, class U>
        void operator()(T& to, U& from) const {
            if constexpr (std::is_same_v<T, U>) {
                to = std::move(from);
            } else {
                to.clear();
                for (auto& [key, value] : from) to.emplace(key, std::move(value));
            }
        }
    };

    static void swap_all(B& a, B& b) noexcept {
        for_each_member_pair(a, b, [](auto& x, auto& y) noexcept {
            using std::swap;
            swap(x, y);
        });
        using std::swap;
        swap(a.book_, b.book_);
    }

    static I64Vec& ptr_of(B& b, const NodeSlot& s) { return b.ptrs.nth(s.ptr_index).value(); }
    static std::int64_t& count_of(B& b, const NodeSlot& s) { return b.node_counts.nth(s.count_index).value(); }
    static TensorColumn& column(B& b, std::size_t i) { return b.columns.nth(i).value(); }
    static const std::string& column_name(B& b, std::size_t i) { return b.columns.nth(i).key(); }
    static GraphFieldStorage& field(B& b, std::size_t i) { return b.graph_fields.nth(i).value(); }
    static const std::string& field_name(B& b, std::size_t i) { return b.graph_fields.nth(i).key(); }

    static std::int64_t open_start(B& b, const NodeSlot& s) { return ptr_of(b, s)[static_cast<std::size_t>(b.book_->closed)]; }

    static K& writable(B& b) {
        K& k = *b.book_;
        if (!k.bound) bind_loaded(b);
        return k;
    }

    // The open graph gets its live offsets the first time something is written into it.
    static void touch(B& b) {
        K& k = *b.book_;
        if (k.touched) return;
        for (auto& s : k.nodes) {
            auto& ptr = ptr_of(b, s);
            ptr.push_back(ptr.back());
        }
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            auto& st = field(b, i);
            if (st.spec.mode == GraphFieldMode::RAGGED_CAT) st.ptr.push_back(st.ptr.back());
        }
        k.touched = true;
    }

    static void update_live(B& b, NodeSlot& s) {
        const auto live = checked_add(open_start(b, s), std::max(s.open_added, s.open_rows), "node count");
        ptr_of(b, s).back() = live;
        count_of(b, s) = live;
    }

    // ---- node and edge types ----

    static std::size_t make_node_slot(B& b, std::string_view name) {
        K& k = *b.book_;
        NodeSlot s;
        s.name = std::string(name);
        auto [pit, pnew] = b.ptrs.try_emplace(s.name);
        if (pnew) pit.value().assign(static_cast<std::size_t>(k.closed) + 1 + (k.touched ? 1 : 0), 0);
        s.ptr_index = static_cast<std::size_t>(pit - b.ptrs.begin());
        auto [cit, cnew] = b.node_counts.try_emplace(s.name, pit.value().back());
        s.count_index = static_cast<std::size_t>(cit - b.node_counts.begin());
        if (std::find(b.schema.node_types.begin(), b.schema.node_types.end(), s.name) == b.schema.node_types.end())
            b.schema.node_types.push_back(s.name);
        const std::size_t index = k.nodes.size();
        k.node_index.emplace(s.name, index);
        k.nodes.push_back(std::move(s));
        return index;
    }

    static std::size_t node_slot(B& b, std::string_view name) {
        K& k = writable(b);
        if (auto it = k.node_index.find(name); it != k.node_index.end()) return it->second;
        check_type_name("node type", name);
        return make_node_slot(b, name);
    }

    static std::size_t find_or_make_node_slot(B& b, std::string_view name) {
        K& k = *b.book_;
        if (auto it = k.node_index.find(name); it != k.node_index.end()) return it->second;
        return make_node_slot(b, name);
    }

    static std::size_t schema_edge_index(B& b, std::string_view src, std::string_view rel, std::string_view dst) {
        auto& types = b.schema.edge_types;
        for (std::size_t i = 0; i < types.size(); ++i)
            if (types[i].src == src && types[i].rel == rel && types[i].dst == dst) return i;
        types.push_back(EdgeType{std::string(src), std::string(rel), std::string(dst)});
        return types.size() - 1;
    }

    static void add_edge_tensor_spec(B& b, EdgeTensorSpec spec) {
        auto& specs = b.schema.edge_tensors;
        if (std::find(specs.begin(), specs.end(), spec) == specs.end()) specs.push_back(std::move(spec));
    }

    static std::size_t make_edge_slot(B& b, std::string_view type_key) {
        K& k = *b.book_;
        const auto parts = *split_edge_type_key(type_key);
        EdgeSlot e;
        e.key = std::string(type_key);
        e.src = find_or_make_node_slot(b, parts.src);
        e.dst = find_or_make_node_slot(b, parts.dst);
        const auto schema_index = static_cast<std::int32_t>(schema_edge_index(b, parts.src, parts.rel, parts.dst));
        for (int p = 0; p < 2; ++p) {
            std::string key = e.key;
            key.append(kEdgeIndexMarker).push_back(p == 0 ? '0' : '1');
            auto [it, inserted] = b.columns.try_emplace(key);
            if (inserted) it.value() = TensorColumn{I64Vec{}, 1};
            e.index_columns[p] = static_cast<std::size_t>(it - b.columns.begin());
            add_edge_tensor_spec(b, EdgeTensorSpec{schema_index, "edge_index", key, p == 0 ? "0" : "1"});
        }
        e.open_start = size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size());
        const std::size_t index = k.edges.size();
        k.edge_index.emplace(e.key, index);
        k.edges.push_back(std::move(e));
        return index;
    }

    static std::size_t edge_slot(B& b, std::string_view src, std::string_view rel, std::string_view dst) {
        K& k = writable(b);
        auto& key = k.scratch;
        key.clear();
        key.append(src).push_back(kEdgeTypeSeparator);
        key.append(rel).push_back(kEdgeTypeSeparator);
        key.append(dst);
        if (auto it = k.edge_index.find(key); it != k.edge_index.end()) return it->second;
        check_type_name("node type", src);
        check_type_name("relation", rel);
        check_type_name("node type", dst);
        node_slot(b, src);
        node_slot(b, dst);
        return make_edge_slot(b, std::string(key));
    }

    static NodeSlot& node_at(B& b, std::size_t slot) {
        K& k = writable(b);
        if (slot >= k.nodes.size()) throw std::out_of_range(fmt::format("Unknown node type handle {}", slot));
        return k.nodes[slot];
    }

    static EdgeSlot& edge_at(B& b, std::size_t slot) {
        K& k = writable(b);
        if (slot >= k.edges.size()) throw std::out_of_range(fmt::format("Unknown edge type handle {}", slot));
        return k.edges[slot];
    }

    // ---- writers ----

    static void add_nodes(B& b, std::size_t slot, std::int64_t count) {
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

    static void add_edges(B& b, std::size_t slot, std::span<const std::int64_t> src, std::span<const std::int64_t> dst) {
        EdgeSlot& e = edge_at(b, slot);
        if (src.size() != dst.size())
            throw std::invalid_argument(fmt::format(
                "add_edges expects src and dst indices of equal length for edge type '{}', got {} and {}", e.key,
                src.size(), dst.size()));
        K& k = *b.book_;
        const std::array<std::span<const std::int64_t>, 2> parts = {src, dst};
        const std::array<std::int64_t, 2> offsets = {open_start(b, k.nodes[e.src]), open_start(b, k.nodes[e.dst])};
        // Out-of-range indices are reported when the graph closes; only the shift must not overflow here.
        for (int p = 0; p < 2; ++p)
            for (auto v : parts[p])
                if (v > 0 && v > kInt64Max - offsets[p])
                    throw std::overflow_error(fmt::format("Edge index {} of edge type '{}' overflows int64", v, e.key));
        touch(b);
        for (int p = 0; p < 2; ++p) {
            auto& out = std::get<I64Vec>(column(b, e.index_columns[p]).values);
            const auto offset = offsets[p];
            const auto old = out.size();
            out.resize(old + parts[p].size());
            std::transform(parts[p].begin(), parts[p].end(), out.begin() + static_cast<std::ptrdiff_t>(old),
                           [offset](std::int64_t v) { return v + offset; });
        }
    }

    static void check_width(std::string_view key, std::size_t n, std::int32_t width) {
        if (width < 1)
            throw std::invalid_argument(fmt::format("Column '{}' requires a row width >= 1, got {}", key, width));
        if (n % static_cast<std::size_t>(width) != 0)
            throw std::invalid_argument(
                fmt::format("Column '{}' got {} values, which is not a multiple of the row width {}", key, n, width));
    }

    static std::size_t feature_column(B& b, std::vector<std::pair<std::string, std::size_t>>& columns,
                                      std::string_view type_key, std::string_view attr, std::size_t n,
                                      std::int32_t width, bool& created) {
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
        auto [it, inserted] = b.columns.try_emplace(key);
        if (!inserted) throw std::invalid_argument(fmt::format("Column '{}' already exists", key));
        it.value() = TensorColumn{F32Vec{}, width};
        const auto index = static_cast<std::size_t>(it - b.columns.begin());
        columns.emplace_back(std::string(attr), index);
        created = true;
        return index;
    }

    static void add_node_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                  std::int32_t width) {
        NodeSlot& s = node_at(b, slot);
        if (attr == "x") {
            auto it = b.node_feature_dims.find(s.name);
            if (it != b.node_feature_dims.end() && it->second != width)
                throw std::invalid_argument(fmt::format(
                    "Node type '{}' has feature dim {}, got 'x' of width {}", s.name, it->second, width));
        }
        bool created = false;
        const auto index = feature_column(b, s.columns, s.name, attr, values.size(), width, created);
        if (created) {
            b.schema.node_tensors.push_back(NodeTensorSpec{s.name, std::string(attr), column_name(b, index)});
            if (attr == "x") b.node_feature_dims[s.name] = width;
        }
        touch(b);
        auto& out = std::get<F32Vec>(column(b, index).values);
        out.insert(out.end(), values.begin(), values.end());
        const auto rows = column_rows(column(b, index)) - open_start(b, s);
        s.open_rows = std::max(s.open_rows, rows);
        update_live(b, s);
    }

    static void add_edge_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                  std::int32_t width) {
        EdgeSlot& e = edge_at(b, slot);
        bool created = false;
        const auto index = feature_column(b, e.columns, e.key, attr, values.size(), width, created);
        if (created) {
            const auto parts = *split_edge_type_key(e.key);
            const auto schema_index = static_cast<std::int32_t>(schema_edge_index(b, parts.src, parts.rel, parts.dst));
            add_edge_tensor_spec(b, EdgeTensorSpec{schema_index, std::string(attr), column_name(b, index), ""});
        }
        touch(b);
        auto& out = std::get<F32Vec>(column(b, index).values);
        out.insert(out.end(), values.begin(), values.end());
    }

    static void set_node_names(B& b, std::string_view type, std::vector<std::string> names) {
        NodeSlot& s = b.book_->nodes[node_slot(b, type)];
        touch(b);
        auto& out = b.node_names[s.name];
        if (s.names_start < 0) s.names_start = size_i64(out.size());
        out.resize(static_cast<std::size_t>(s.names_start));
        out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }

    static void set_object_names(B& b, std::vector<std::string> names) {
        K& k = writable(b);
        touch(b);
        if (k.object_names_start < 0) k.object_names_start = size_i64(b.object_names.size());
        b.object_names.resize(static_cast<std::size_t>(k.object_names_start));
        b.object_names.insert(b.object_names.end(), std::make_move_iterator(names.begin()),
                              std::make_move_iterator(names.end()));
    }

    // ---- fields ----

    static std::size_t field_index(B& b, std::string_view key) {
        auto it = b.graph_fields.find(key);
        if (it == b.graph_fields.end()) field_not_registered(key);
        return static_cast<std::size_t>(it - b.graph_fields.begin());
    }

    static void register_field(B& b, std::string key, GraphFieldSpec spec) {
        check_field_key(key);
        spec.cat_dim = normalized_cat_dim(spec.cat_dim);
        validate_graph_field_spec(key, spec);
        if (auto it = b.graph_fields.find(key); it != b.graph_fields.end()) {
            if (it->second.spec == spec) return;
            throw std::invalid_argument("Graph field '" + key + "' is already registered with a different spec");
        }
        if (spec.mode == GraphFieldMode::RAGGED_CAT && b.graph_fields.find(key + "_ptr") != b.graph_fields.end())
            throw std::invalid_argument("Graph field '" + key + "' is RAGGED_CAT but a field '" + key +
                                        "_ptr' is registered");
        if (key.size() > 4 && key.ends_with("_ptr")) {
            auto base = b.graph_fields.find(std::string_view(key).substr(0, key.size() - 4));
            if (base != b.graph_fields.end() && base->second.spec.mode == GraphFieldMode::RAGGED_CAT)
                throw std::invalid_argument("Graph field '" + key + "' collides with the offsets of RAGGED_CAT field '" +
                                            base->first + "'");
        }
        K& k = writable(b);
        GraphFieldStorage storage;
        storage.spec = spec;
        if (spec.dtype == GraphFieldDType::I64) storage.values = I64Vec{};
        if (spec.mode == GraphFieldMode::RAGGED_CAT)
            storage.ptr.assign(static_cast<std::size_t>(k.closed) + 1 + (k.touched ? 1 : 0), 0);
        FieldSlot slot;
        slot.chunked = is_chunked(spec);
        b.graph_fields.emplace(std::move(key), std::move(storage));
        k.fields.push_back(std::move(slot));
    }

    // Sum of an offset source's rows of the first `graphs` graphs.
    static std::int64_t running_sum(const GraphFieldStorage& source, std::int64_t graphs) {
        const auto& values = std::get<I64Vec>(source.values);
        const auto n = std::min(values.size(), static_cast<std::size_t>(graphs));
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum = checked_add(sum, values[i], "Graph field offset sum");
        return sum;
    }

    static std::int64_t closed_sum(B& b, std::size_t index) {
        FieldSlot& fs = b.book_->fields[index];
        if (!fs.closed_sum) fs.closed_sum = running_sum(field(b, index), b.book_->closed);
        return *fs.closed_sum;
    }

    // The field whose running sum a FIELD_OFFSET field adds.
    static std::size_t offset_source(B& b, std::string_view key, const GraphFieldSpec& spec) {
        auto it = b.graph_fields.find(spec.inc.field_key);
        if (it == b.graph_fields.end())
            throw std::invalid_argument(
                fmt::format("Graph field '{}' FIELD_OFFSET references missing field '{}'", key, spec.inc.field_key));
        if (!is_offset_source(it->second.spec))
            throw std::invalid_argument(
                fmt::format("Graph field '{}' FIELD_OFFSET requires referenced field '{}' to be STACK/i64/dim=1", key,
                            spec.inc.field_key));
        return static_cast<std::size_t>(it - b.graph_fields.begin());
    }

    // a + offset for every value, or the overflow error naming the field.
    static void check_shift(std::string_view key, std::span<const std::int64_t> values, std::int64_t offset) {
        if (offset == 0) return;
        const auto what = fmt::format("Graph field '{}' value", key);
        for (auto v : values) checked_add(v, offset, what);
    }

    // The running offset that an incrementing field adds to the open graph's values.
    static std::int64_t increment_offset(B& b, std::string_view key, const GraphFieldSpec& spec) {
        if (spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
            K& k = *b.book_;
            auto it = k.node_index.find(spec.inc.node_type);
            return it == k.node_index.end() ? 0 : open_start(b, k.nodes[it->second]);
        }
        if (spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) return closed_sum(b, offset_source(b, key, spec));
        return 0;
    }

    static void to_piece_layout(B& b, std::size_t index) {
        FieldSlot& fs = b.book_->fields[index];
        if (!fs.assembled) return;
        auto& st = field(b, index);
        st.values = interleave_values(st.values, st.spec.dim, fs.chunks, false);
        fs.assembled = false;
    }

    template <class T>
    static void set_field(B& b, std::string_view key, std::span<const T> values) {
        K& k = writable(b);
        const auto index = field_index(b, key);
        auto& st = field(b, index);
        FieldSlot& fs = k.fields[index];
        constexpr bool is_i64 = std::is_same_v<T, std::int64_t>;
        if ((st.spec.dtype == GraphFieldDType::I64) != is_i64)
            throw std::invalid_argument(fmt::format("Graph field '{}' storage dtype mismatch: expected {}", key,
                                                    graph_field_dtype_text(st.spec.dtype)));
        const auto dim = static_cast<std::size_t>(st.spec.dim);
        if (values.size() % dim != 0)
            throw std::invalid_argument(fmt::format("Graph field '{}' values size must be divisible by dim", key));
        const auto mode = st.spec.mode;
        if ((mode == GraphFieldMode::STACK || mode == GraphFieldMode::CONST) && values.size() != dim)
            throw std::invalid_argument(fmt::format("Graph field '{}' ({}) expects exactly {} values per graph, got {}",
                                                    key, graph_field_mode_text(mode), dim, values.size()));
        auto& out = std::get<std::vector<T>>(st.values);
        if (mode == GraphFieldMode::CONST) {
            if (!out.empty() && !std::equal(out.begin(), out.end(), values.begin(), values.end()))
                throw std::invalid_argument(
                    fmt::format("Graph field '{}' (const) was already set to a different value", key));
            touch(b);
            out.assign(values.begin(), values.end());
            return;
        }
        std::int64_t offset = 0;
        if constexpr (is_i64) {
            offset = increment_offset(b, key, st.spec);
            check_shift(key, values, offset);
        }
        touch(b);
        to_piece_layout(b, index);
        out.resize(fs.open_start);
        if (fs.chunked && fs.open_set) fs.chunks.pop_back();
        if constexpr (is_i64) {
            std::transform(values.begin(), values.end(), std::back_inserter(out),
                           [offset](std::int64_t v) { return v + offset; });
        } else {
            out.insert(out.end(), values.begin(), values.end());
        }
        if (fs.chunked) fs.chunks.push_back(size_i64(values.size() / dim));
        if (mode == GraphFieldMode::RAGGED_CAT) st.ptr.back() = graph_field_value_rows(key, st);
        fs.open_set = true;
    }

    // ---- closing ----

    // Every per-graph rule of the open graph; nothing is changed.
    static void check_open(B& b) {
        K& k = *b.book_;
        const auto g = k.closed;
        for (auto& s : k.nodes) {
            const auto start = open_start(b, s);
            const auto total = ptr_of(b, s).back();
            for (auto& [attr, index] : s.columns) {
                const auto rows = column_rows(column(b, index));
                if (rows != total)
                    throw std::invalid_argument(
                        fmt::format("Column '{}' has {} rows in graph {} but node type '{}' has {} nodes there",
                                    column_name(b, index), rows - start, g, s.name, total - start));
            }
            if (auto it = b.node_names.find(s.name); it != b.node_names.end() && size_i64(it->second.size()) != total)
                throw std::invalid_argument(
                    fmt::format("Node names of type '{}' hold {} names in graph {} but the graph has {} nodes",
                                s.name, size_i64(it->second.size()) - start, g, total - start));
        }
        for (auto& e : k.edges) {
            const auto& src = std::get<I64Vec>(column(b, e.index_columns[0]).values);
            const auto& dst = std::get<I64Vec>(column(b, e.index_columns[1]).values);
            const std::array<const I64Vec*, 2> parts = {&src, &dst};
            const std::array<const NodeSlot*, 2> ends = {&k.nodes[e.src], &k.nodes[e.dst]};
            for (int p = 0; p < 2; ++p) {
                const auto lo = open_start(b, *ends[p]);
                const auto hi = ptr_of(b, *ends[p]).back();
                for (auto it = parts[p]->begin() + e.open_start; it != parts[p]->end(); ++it)
                    if (*it < lo || *it >= hi)
                        throw std::invalid_argument(fmt::format(
                            "Edge index {} of edge type '{}' is out of range for graph {} with {} nodes of type '{}'",
                            *it - lo, e.key, g, hi - lo, ends[p]->name));
            }
            const auto edges = size_i64(src.size());
            for (auto& [attr, index] : e.columns) {
                const auto rows = column_rows(column(b, index));
                if (rows != edges)
                    throw std::invalid_argument(
                        fmt::format("Column '{}' has {} rows in graph {} but edge type '{}' has {} edges there",
                                    column_name(b, index), rows - e.open_start, g, e.key, edges - e.open_start));
            }
        }
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            const auto& st = field(b, i);
            if (st.spec.mode != GraphFieldMode::STACK) continue;
            const auto rows = graph_field_value_rows(field_name(b, i), st);
            if (!k.fields[i].open_set)
                throw std::invalid_argument(
                    fmt::format("Graph field '{}' (stack) was not set for graph {}", field_name(b, i), g));
            if (rows != g + 1)
                throw std::invalid_argument(fmt::format("Graph field '{}' (stack) lacks rows of graphs before graph {}",
                                                        field_name(b, i), g));
        }
    }

    static void next_graph(B& b) {
        K& k = writable(b);
        check_open(b);
        std::vector<std::optional<std::int64_t>> sums(k.fields.size());
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            const auto& fs = k.fields[i];
            const auto& st = field(b, i);
            if (fs.closed_sum && is_offset_source(st.spec))
                sums[i] = checked_add(*fs.closed_sum, std::get<I64Vec>(st.values)[static_cast<std::size_t>(k.closed)],
                                      "Graph field offset sum");
        }
        touch(b);
        k.closed += 1;
        k.touched = false;
        for (auto& s : k.nodes) {
            s.open_added = 0;
            s.open_rows = 0;
            s.names_start = -1;
        }
        for (auto& e : k.edges) e.open_start = size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size());
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            auto& fs = k.fields[i];
            fs.open_start = value_count(field(b, i).values);
            fs.open_set = false;
            fs.closed_sum = sums[i];
        }
        k.object_names_start = -1;
    }

    // ---- whole batches ----

    static void copy_members(const BatchBuilder::BatchEncoding& from, B& to) {
        for_each_member_pair(to, from, AssignMember{});
    }

    static void check_extendable(const K& k) {
        if (!k.load_error.empty())
            throw std::invalid_argument("BatchBuilder cannot write into the loaded batch: " + k.load_error);
    }

    static void bind_loaded(B& b) {
        K& k = *b.book_;
        check_extendable(k);
        // A one-graph record may carry node counts alone; give its types real offsets.
        if (b.ptrs.empty() && k.closed == 1)
            for (const auto& [type, count] : b.node_counts) b.ptrs.emplace(type, I64Vec{0, count});
        k.bound = true;
        for (auto it = b.ptrs.begin(); it != b.ptrs.end(); ++it) find_or_make_node_slot(b, it->first);
        for (auto it = b.node_counts.begin(); it != b.node_counts.end(); ++it) find_or_make_node_slot(b, it->first);
        for (auto it = b.node_names.begin(); it != b.node_names.end(); ++it) find_or_make_node_slot(b, it->first);
        bind_columns(b, 0);
        for (std::size_t i = k.fields.size(); i < b.graph_fields.size(); ++i)
            k.fields.push_back(loaded_field_slot(field_name(b, i), field(b, i)));
    }

    static FieldSlot loaded_field_slot(std::string_view key, const GraphFieldStorage& st) {
        FieldSlot fs;
        fs.open_start = value_count(st.values);
        fs.chunked = is_chunked(st.spec);
        if (fs.chunked && fs.open_start > 0) fs.chunks.push_back(graph_field_value_rows(key, st));
        return fs;
    }

    static std::size_t find_or_make_edge_slot(B& b, std::string_view type_key) {
        K& k = *b.book_;
        if (auto it = k.edge_index.find(type_key); it != k.edge_index.end()) return it->second;
        return make_edge_slot(b, type_key);
    }

    // Calls f with every node type the column keys name, in the order bind_columns makes their
    // slots: the ends of edge-index columns first, then the types of the other columns.
    template <class Columns, class F>
    static void for_each_column_node_type(const Columns& columns, F&& f) {
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& entry : columns) {
                const auto parsed = *parse_column_key(entry.first);
                const bool index = parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1;
                if (index != (pass == 0)) continue;
                if (parsed.kind == ColumnKind::Node) {
                    f(parsed.type_key);
                } else {
                    const auto parts = *split_edge_type_key(parsed.type_key);
                    f(parts.src);
                    f(parts.dst);
                }
            }
    }

    // Gives handles to the columns from index `first` on, which a record brought in.
    static void bind_columns(B& b, std::size_t first) {
        K& k = *b.book_;
        const auto end = b.columns.size();
        for (std::size_t i = first; i < end; ++i) {
            const auto parsed = *parse_column_key(column_name(b, i));
            if (parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1)
                find_or_make_edge_slot(b, std::string(parsed.type_key));
        }
        for (std::size_t i = first; i < end; ++i) {
            const std::string key = column_name(b, i);
            const auto parsed = *parse_column_key(key);
            if (parsed.kind == ColumnKind::Node) {
                auto& s = k.nodes[find_or_make_node_slot(b, parsed.type_key)];
                s.columns.emplace_back(std::string(parsed.attr), i);
            } else if (parsed.kind == ColumnKind::EdgeAttr) {
                auto& e = k.edges[find_or_make_edge_slot(b, parsed.type_key)];
                e.columns.emplace_back(std::string(parsed.attr), i);
            }
        }
    }

    static void load(B& b, const BatchBuilder::BatchEncoding& enc) {
        check_record(enc, false);
        std::string strict_error;
        try {
            check_record(enc, true);
        } catch (const std::invalid_argument& e) {
            strict_error = e.what();
        }
        b.reset();
        copy_members(enc, b);
        K& k = *b.book_;
        k.closed = enc.num_graphs;
        k.bound = false;
        k.load_error = std::move(strict_error);
    }

    // Runs the checks of the open graph and returns the batch layout of every cat_dim=1 field
    // still held as per-graph pieces; the builder is not changed.
    static std::vector<std::pair<std::size_t, GraphFieldValues>> checked_export_fields(B& b) {
        K& k = *b.book_;
        if (k.touched) check_open(b);
        std::vector<std::pair<std::size_t, GraphFieldValues>> assembled;
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            const auto& fs = k.fields[i];
            if (fs.chunked && !fs.assembled && fs.chunks.size() > 1) {
                const auto& st = field(b, i);
                assembled.emplace_back(i, interleave_values(st.values, st.spec.dim, fs.chunks, true));
            }
        }
        return assembled;
    }

    static BatchBuilder::BatchEncoding build(B& b) {
        auto assembled = checked_export_fields(b);
        BatchBuilder::BatchEncoding r;
        for_each_member_pair(r, std::as_const(b), AssignMember{});
        r.num_graphs = b.num_graphs();
        for (auto& [i, values] : assembled) r.graph_fields.nth(i).value().values = std::move(values);
        for (const auto& [key, storage] : r.graph_fields) validate_graph_field_storage(key, storage, r.num_graphs);
        r.schema.validate();
        return r;
    }

    // build() without the copy: the checks run first, then the contents move out.
    static BatchBuilder::BatchEncoding take(B& b) {
        auto assembled = checked_export_fields(b);
        const auto graphs = b.num_graphs();
        for (const auto& [key, storage] : b.graph_fields) validate_graph_field_storage(key, storage, graphs);
        b.schema.validate();
        BatchBuilder::BatchEncoding r;
        for_each_member_pair(r, b, MoveMember{});
        r.num_graphs = graphs;
        for (auto& [i, values] : assembled) r.graph_fields.nth(i).value().values = std::move(values);
        b.reset();
        return r;
    }

    static void prepare_export(B& b) {
        auto assembled = checked_export_fields(b);
        for (auto& [i, values] : assembled) {
            field(b, i).values.swap(values);
            b.book_->fields[i].assembled = true;
        }
    }

    // Pending target names followed by the names of the pending sources.
    static std::vector<std::string> pending_target_names(const std::vector<std::string>& names,
                                                         const std::vector<std::shared_ptr<TargetNameSource>>& sources) {
        std::vector<std::string> out = names;
        std::vector<std::string> more = target_names_of(sources);
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return out;
    }

    // ---- append: every check first, then the joins, which cannot refuse ----

    // What the joins take from the checks.
    struct AppendPlan {
        std::vector<std::int64_t> field_offsets;  // per field of the record, added to its values
        std::optional<std::vector<std::string>> own_targets;  // the builder's pending names, when it has any
        std::vector<std::string> incoming_targets;
    };

    static std::int64_t total_nodes(const B& b, std::string_view type) {
        auto it = b.node_counts.find(type);
        return it == b.node_counts.end() ? 0 : it->second;
    }

    static std::int64_t edge_count(const ColumnMap& columns, std::string_view type_key) {
        std::string key(type_key);
        key.append(kEdgeIndexMarker).push_back('0');
        auto it = columns.find(key);
        return it == columns.end() ? 0 : size_i64(value_count(it->second.values));
    }

    static void check_append_attrs(const B& b, const BatchBuilder::BatchEncoding& enc) {
        if (!b.graph_kind.empty() && !enc.graph_kind.empty() && b.graph_kind != enc.graph_kind)
            throw std::invalid_argument(fmt::format(
                "Cannot append a BatchEncoding of graph kind '{}' to a batch of graph kind '{}'", enc.graph_kind,
                b.graph_kind));
        for (const auto& [type, dim] : enc.node_feature_dims)
            if (auto it = b.node_feature_dims.find(type); it != b.node_feature_dims.end() && it->second != dim)
                throw std::invalid_argument(
                    fmt::format("Node type '{}' has feature dim {} in the builder and {} in the appended BatchEncoding",
                                type, it->second, dim));
        for (const auto& [key, value] : enc.schema_flags)
            if (auto it = b.schema_flags.find(key); it != b.schema_flags.end() && it->second != value)
                throw std::invalid_argument(fmt::format("Schema flag '{}' differs in the appended BatchEncoding", key));
        if (auto it = b.graph_attrs.find("target_names");
            it != b.graph_attrs.end() && !std::holds_alternative<std::vector<std::string>>(it->second))
            throw std::invalid_argument("Graph attr 'target_names' must be a string vector");
        for (const auto& [key, value] : enc.graph_attrs) {
            if (key == "target_names") continue;
            // Batch-level attributes (an engine's relation tables, say) must agree; only the
            // per-graph target names are joined.
            auto it = b.graph_attrs.find(key);
            if (it != b.graph_attrs.end() && it->second != value)
                throw std::invalid_argument(fmt::format("Graph attr '{}' differs in the appended BatchEncoding", key));
        }
    }

    // Columns and names must exist on both sides wherever either side has rows for them.
    static void check_append_columns(const B& b, const BatchBuilder::BatchEncoding& enc) {
        for (const auto& [type, count] : enc.node_counts) checked_add(total_nodes(b, type), count, "node count");
        for (const auto& [key, col] : enc.columns) {
            const auto parsed = *parse_column_key(key);
            auto it = b.columns.find(key);
            if (it != b.columns.end()) {
                if (it->second.dim != col.dim || it->second.values.index() != col.values.index())
                    throw std::invalid_argument(
                        fmt::format("Column '{}' has a different dtype or width in the appended BatchEncoding", key));
                continue;
            }
            const bool builder_has_rows = parsed.kind == ColumnKind::Node ? total_nodes(b, parsed.type_key) > 0
                                          : parsed.kind == ColumnKind::EdgeAttr
                                              ? edge_count(b.columns, parsed.type_key) > 0
                                              : false;
            if (builder_has_rows)
                throw std::invalid_argument(fmt::format("Column '{}' is missing in the builder's graphs", key));
        }
        for (const auto& [key, col] : b.columns) {
            if (enc.columns.find(key) != enc.columns.end()) continue;
            const auto parsed = *parse_column_key(key);
            const bool enc_has_rows = parsed.kind == ColumnKind::Node
                                          ? count_or_zero(enc.node_counts, parsed.type_key) > 0
                                      : parsed.kind == ColumnKind::EdgeAttr ? edge_count(enc.columns, parsed.type_key) > 0
                                                                           : false;
            if (enc_has_rows)
                throw std::invalid_argument(fmt::format("Column '{}' is missing in the appended BatchEncoding", key));
        }
        for (const auto& [type, names] : enc.node_names)
            if (b.node_names.find(type) == b.node_names.end() && total_nodes(b, type) > 0)
                throw std::invalid_argument(
                    fmt::format("Node names of type '{}' are missing in the builder's graphs", type));
        for (const auto& [type, names] : b.node_names)
            if (enc.node_names.find(type) == enc.node_names.end() && count_or_zero(enc.node_counts, type) > 0)
                throw std::invalid_argument(
                    fmt::format("Node names of type '{}' are missing in the appended BatchEncoding", type));
    }

    // Returns, per field of the record, what its values are shifted by; `before` is the number
    // of graphs the builder holds once its open graph is closed.
    static std::vector<std::int64_t> check_append_fields(B& b, const BatchBuilder::BatchEncoding& enc,
                                                         std::int64_t before) {
        std::vector<std::int64_t> offsets;
        offsets.reserve(enc.graph_fields.size());
        for (const auto& [key, st] : enc.graph_fields) {
            auto it = b.graph_fields.find(key);
            if (it != b.graph_fields.end()) {
                if (!(it->second.spec == st.spec))
                    throw std::invalid_argument(
                        fmt::format("Graph field '{}' has a different spec in the appended BatchEncoding", key));
                if (st.spec.mode == GraphFieldMode::CONST && value_count(it->second.values) > 0 &&
                    value_count(st.values) > 0 && it->second.values != st.values)
                    throw std::invalid_argument(
                        fmt::format("Graph field '{}' (const) differs in the appended BatchEncoding", key));
            } else if (st.spec.mode == GraphFieldMode::STACK && before > 0) {
                throw std::invalid_argument(fmt::format("Graph field '{}' is missing in the builder's graphs", key));
            } else if (b.graph_fields.find(key + "_ptr") != b.graph_fields.end() &&
                       st.spec.mode == GraphFieldMode::RAGGED_CAT) {
                throw std::invalid_argument("Graph field '" + key + "' is RAGGED_CAT but a field '" + key +
                                            "_ptr' is registered");
            }
            std::int64_t offset = 0;
            if (st.spec.mode != GraphFieldMode::CONST) {
                if (st.spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
                    offset = total_nodes(b, st.spec.inc.node_type);
                } else if (st.spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET && before > 0) {
                    offset = running_sum(field(b, offset_source(b, key, st.spec)), before);
                }
                if (st.spec.inc.kind != GraphFieldInc::Kind::NONE) check_shift(key, std::get<I64Vec>(st.values), offset);
            }
            offsets.push_back(offset);
        }
        for (const auto& [key, st] : b.graph_fields)
            if (st.spec.mode == GraphFieldMode::STACK && enc.num_graphs > 0 &&
                enc.graph_fields.find(key) == enc.graph_fields.end())
                throw std::invalid_argument(fmt::format("Graph field '{}' is missing in the appended BatchEncoding", key));
        return offsets;
    }

    // Every reason to refuse `enc`, checked against the builder as if its open graph were closed.
    // Changes nothing.
    static AppendPlan check_append(B& b, const BatchBuilder::BatchEncoding& enc) {
        check_record(enc, true);
        K& k = *b.book_;
        if (!k.bound) check_extendable(k);
        if (k.touched) check_open(b);
        const auto before = k.closed + (k.touched ? 1 : 0);
        check_append_attrs(b, enc);
        check_append_columns(b, enc);
        AppendPlan plan;
        plan.field_offsets = check_append_fields(b, enc, before);
        // Sources are outside code: ask them before anything changes.
        if (auto it = enc.graph_attrs.find("target_names"); it != enc.graph_attrs.end())
            plan.incoming_targets = std::get<std::vector<std::string>>(it->second);
        auto more = pending_target_names(enc.target_names, enc.target_name_sources);
        plan.incoming_targets.insert(plan.incoming_targets.end(), std::make_move_iterator(more.begin()),
                                     std::make_move_iterator(more.end()));
        if (!b.target_names.empty() || !b.target_name_sources.empty())
            plan.own_targets = pending_target_names(b.target_names, b.target_name_sources);
        return plan;
    }

    // Offsets and counts of every node type; returns each node slot's total before the record.
    static I64Vec join_nodes(B& b, const BatchBuilder::BatchEncoding& enc) {
        K& k = *b.book_;
        const auto graphs = enc.num_graphs;
        // Every type the record names gets its slot before the totals are taken, so that all
        // offsets grow by the record's graphs together.
        for (const auto& [type, ptr] : enc.ptrs) find_or_make_node_slot(b, type);
        for (const auto& [type, count] : enc.node_counts) find_or_make_node_slot(b, type);
        for_each_column_node_type(enc.columns, [&](std::string_view type) { find_or_make_node_slot(b, type); });
        I64Vec totals(k.nodes.size());
        for (std::size_t i = 0; i < k.nodes.size(); ++i) {
            auto& s = k.nodes[i];
            auto& ptr = ptr_of(b, s);
            const auto shift = ptr.back();
            totals[i] = shift;
            const auto count = count_or_zero(enc.node_counts, s.name);
            if (auto it = enc.ptrs.find(s.name); it != enc.ptrs.end()) {
                for (std::size_t g = 1; g < it->second.size(); ++g) ptr.push_back(it->second[g] + shift);
            } else if (enc.ptrs.empty() && graphs == 1) {
                ptr.push_back(shift + count);
            } else {
                ptr.insert(ptr.end(), static_cast<std::size_t>(graphs), shift);
            }
            count_of(b, s) = shift + count;
        }
        return totals;
    }

    // Edge indices shifted by the node totals before the record; other columns concatenated.
    static void join_columns(B& b, const BatchBuilder::BatchEncoding& enc, const I64Vec& totals) {
        K& k = *b.book_;
        const auto first_new_column = b.columns.size();
        for (const auto& [key, col] : enc.columns) {
            const auto parsed = *parse_column_key(key);
            if (parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1) {
                const auto& e = k.edges[find_or_make_edge_slot(b, parsed.type_key)];
                const int p = parsed.kind == ColumnKind::EdgeIndex0 ? 0 : 1;
                const auto shift = totals[p == 0 ? e.src : e.dst];
                auto& out = std::get<I64Vec>(column(b, e.index_columns[p]).values);
                const auto& in = std::get<I64Vec>(col.values);
                out.reserve(out.size() + in.size());
                for (auto v : in) out.push_back(v + shift);
                continue;
            }
            auto [it, inserted] = b.columns.try_emplace(key);
            if (inserted) {
                it.value().dim = col.dim;
                it.value().values = F32Vec{};
            }
            auto& out = std::get<F32Vec>(it.value().values);
            const auto& in = std::get<F32Vec>(col.values);
            out.insert(out.end(), in.begin(), in.end());
        }
        bind_columns(b, first_new_column);
        for (auto& e : k.edges) e.open_start = size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size());
    }

    static void join_names(B& b, const BatchBuilder::BatchEncoding& enc) {
        for (const auto& [type, names] : enc.node_names) {
            auto& out = b.node_names[type];
            out.insert(out.end(), names.begin(), names.end());
        }
        b.object_names.insert(b.object_names.end(), enc.object_names.begin(), enc.object_names.end());
    }

    static void join_fields(B& b, const BatchBuilder::BatchEncoding& enc, const std::vector<std::int64_t>& offsets) {
        K& k = *b.book_;
        const auto before = k.closed;
        std::size_t j = 0;
        for (const auto& [key, st] : enc.graph_fields) {
            const auto offset = offsets[j++];
            auto [it, inserted] = b.graph_fields.try_emplace(key);
            auto& out = it.value();
            if (inserted) {
                out.spec = st.spec;
                if (st.spec.dtype == GraphFieldDType::I64) out.values = I64Vec{};
                if (st.spec.mode == GraphFieldMode::RAGGED_CAT) out.ptr.assign(static_cast<std::size_t>(before) + 1, 0);
                FieldSlot fs;
                fs.chunked = is_chunked(st.spec);
                k.fields.push_back(std::move(fs));
            }
            const auto index = static_cast<std::size_t>(it - b.graph_fields.begin());
            to_piece_layout(b, index);
            if (st.spec.mode == GraphFieldMode::CONST) {
                if (value_count(out.values) == 0) out.values = st.values;
                continue;
            }
            const auto rows_before = graph_field_value_rows(key, out);
            std::visit(
                [&](auto& dst) {
                    using V = std::decay_t<decltype(dst)>;
                    const auto& src = std::get<V>(st.values);
                    if constexpr (std::is_same_v<V, I64Vec>) {
                        for (auto v : src) dst.push_back(v + offset);
                    } else {
                        dst.insert(dst.end(), src.begin(), src.end());
                    }
                },
                out.values);
            auto& fs = k.fields[index];
            const auto rows_in = graph_field_value_rows(key, st);
            if (fs.chunked && rows_in > 0) fs.chunks.push_back(rows_in);
            if (st.spec.mode == GraphFieldMode::RAGGED_CAT)
                for (std::size_t g = 1; g < st.ptr.size(); ++g) out.ptr.push_back(st.ptr[g] + rows_before);
        }
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            auto& st = field(b, i);
            if (enc.graph_fields.find(field_name(b, i)) == enc.graph_fields.end() &&
                st.spec.mode == GraphFieldMode::RAGGED_CAT)
                st.ptr.insert(st.ptr.end(), static_cast<std::size_t>(enc.num_graphs), st.ptr.back());
            auto& fs = k.fields[i];
            fs.open_start = value_count(st.values);
            fs.open_set = false;
            fs.closed_sum.reset();
        }
    }

    // Kind, dims, flags, graph attributes, target names and the schema's union.
    static void join_attrs_and_schema(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan) {
        if (b.graph_kind.empty()) {
            b.graph_kind = enc.graph_kind;
            b.schema.graph_kind = enc.graph_kind;
        }
        if (plan.own_targets) {
            merge_builder_target_names(b, *plan.own_targets);
            b.target_names.clear();
            b.target_name_sources.clear();
        }
        for (const auto& [type, dim] : enc.node_feature_dims) b.node_feature_dims.emplace(type, dim);
        for (const auto& [key, value] : enc.schema_flags) {
            b.schema_flags.emplace(key, value);
            b.schema.flags[key] = value;
        }
        for (const auto& [key, value] : enc.graph_attrs)
            if (key != "target_names") b.graph_attrs.try_emplace(key, value);
        merge_builder_target_names(b, plan.incoming_targets);
        for (const auto& type : enc.schema.node_types)
            if (std::find(b.schema.node_types.begin(), b.schema.node_types.end(), type) == b.schema.node_types.end())
                b.schema.node_types.push_back(type);
        std::vector<std::int32_t> edge_map(enc.schema.edge_types.size());
        for (std::size_t i = 0; i < enc.schema.edge_types.size(); ++i) {
            const auto& t = enc.schema.edge_types[i];
            edge_map[i] = static_cast<std::int32_t>(schema_edge_index(b, t.src, t.rel, t.dst));
        }
        for (const auto& spec : enc.schema.node_tensors)
            if (std::find(b.schema.node_tensors.begin(), b.schema.node_tensors.end(), spec) == b.schema.node_tensors.end())
                b.schema.node_tensors.push_back(spec);
        for (auto spec : enc.schema.edge_tensors) {
            if (spec.edge_type >= 0 && static_cast<std::size_t>(spec.edge_type) < edge_map.size())
                spec.edge_type = edge_map[static_cast<std::size_t>(spec.edge_type)];
            add_edge_tensor_spec(b, std::move(spec));
        }
        for (const auto& spec : enc.schema.graph_tensors)
            if (std::find(b.schema.graph_tensors.begin(), b.schema.graph_tensors.end(), spec) == b.schema.graph_tensors.end())
                b.schema.graph_tensors.push_back(spec);
    }

    static void append(B& b, const BatchBuilder::BatchEncoding& enc) {
        auto plan = check_append(b, enc);
        K& k = writable(b);
        // Closing cannot fail where the checks passed, short of an offset sum overflowing, and that
        // is reported before the open graph changes.
        if (k.touched) next_graph(b);
        const auto totals = join_nodes(b, enc);
        join_columns(b, enc, totals);
        join_names(b, enc);
        join_fields(b, enc, plan.field_offsets);
        join_attrs_and_schema(b, enc, plan);
        k.closed += enc.num_graphs;
    }
};

// ---------------------------------------------------------------------------------------------

BatchBuilder::BatchBuilder() : book_(std::make_unique<Bookkeeping>()) {}
BatchBuilder::~BatchBuilder() = default;

BatchBuilder::BatchBuilder(BatchBuilder&& other) noexcept : BatchBuilder() { BuilderOps::swap_all(*this, other); }

BatchBuilder& BatchBuilder::operator=(BatchBuilder&& other) noexcept {
    if (this != &other) {
        // The old contents leave with `taken`; `other` is left empty.
        BatchBuilder taken(std::move(other));
        BuilderOps::swap_all(*this, taken);
    }
    return *this;
}

void BatchBuilder::reset() { *this = BatchBuilder{}; }

void BatchBuilder::add_nodes(std::string_view node_type, std::int64_t count) {
    BuilderOps::add_nodes(*this, node_type_slot(node_type), count);
}

void BatchBuilder::add_edge(std::string_view src, std::string_view rel, std::string_view dst, std::int64_t src_index,
                            std::int64_t dst_index) {
    add_edges(edge_type_slot(src, rel, dst), std::span<const std::int64_t>(&src_index, 1),
              std::span<const std::int64_t>(&dst_index, 1));
}

void BatchBuilder::add_edges(std::string_view src, std::string_view rel, std::string_view dst,
                             std::span<const std::int64_t> src_indices, std::span<const std::int64_t> dst_indices) {
    add_edges(edge_type_slot(src, rel, dst), src_indices, dst_indices);
}

void BatchBuilder::add_node_features(std::string_view node_type, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    add_node_features(node_type_slot(node_type), attr, values, width);
}

void BatchBuilder::add_edge_features(std::string_view src, std::string_view rel, std::string_view dst,
                                     std::string_view attr, std::span<const float> values, std::int32_t width) {
    add_edge_features(edge_type_slot(src, rel, dst), attr, values, width);
}

void BatchBuilder::set_node_names(std::string_view node_type, std::vector<std::string> names) {
    BuilderOps::set_node_names(*this, node_type, std::move(names));
}

void BatchBuilder::set_object_names(std::vector<std::string> names) {
    BuilderOps::set_object_names(*this, std::move(names));
}

void BatchBuilder::set_graph_kind(std::string kind) {
    schema.graph_kind = kind;
    graph_kind = std::move(kind);
}

void BatchBuilder::set_schema_flag(std::string key, bool value) {
    schema.flags[key] = value;
    schema_flags[std::move(key)] = value;
}

void BatchBuilder::next_graph() { BuilderOps::next_graph(*this); }

void BatchBuilder::register_field(std::string key, GraphFieldSpec spec) {
    BuilderOps::register_field(*this, std::move(key), std::move(spec));
}

GraphFieldSpec BatchBuilder::get_graph_field_spec(std::string_view key) const {
    auto it = graph_fields.find(key);
    if (it == graph_fields.end()) field_not_registered(key);
    return it->second.spec;
}

void BatchBuilder::set_field(std::string_view key, std::span<const float> values) {
    BuilderOps::set_field(*this, key, values);
}

void BatchBuilder::set_field(std::string_view key, std::span<const std::int64_t> values) {
    BuilderOps::set_field(*this, key, values);
}

std::vector<std::string> BatchBuilder::field_keys() const {
    std::vector<std::string> keys;
    keys.reserve(graph_fields.size());
    for (const auto& [key, storage] : graph_fields) keys.push_back(key);
    return keys;
}

KeyOrderedMap<GraphFieldSpec> BatchBuilder::field_specs() const {
    KeyOrderedMap<GraphFieldSpec> specs;
    for (const auto& [key, storage] : graph_fields) specs.emplace(key, storage.spec);
    return specs;
}

void BatchBuilder::declare_node_type(std::string_view node_type, std::optional<std::int32_t> feature_dim) {
    if (feature_dim) {
        if (*feature_dim < 0)
            throw std::invalid_argument(
                fmt::format("Feature dim of node type '{}' must be non-negative, got {}", node_type, *feature_dim));
        if (auto it = node_feature_dims.find(node_type); it != node_feature_dims.end() && it->second != *feature_dim)
            throw std::invalid_argument(fmt::format("Node type '{}' has feature dim {}, got {}", node_type, it->second,
                                                    *feature_dim));
    }
    node_type_slot(node_type);
    if (feature_dim) node_feature_dims[std::string(node_type)] = *feature_dim;
}

void BatchBuilder::declare_edge_type(std::string_view src, std::string_view rel, std::string_view dst) {
    edge_type_slot(src, rel, dst);
}

void BatchBuilder::set_graph_attr(std::string key, GraphAttrValue value) {
    BuilderOps::writable(*this);
    BuilderOps::touch(*this);
    graph_attrs[std::move(key)] = std::move(value);
}

void BatchBuilder::append_graph_attr(std::string key, GraphAttrValue value) {
    BuilderOps::writable(*this);
    auto it = graph_attrs.find(key);
    if (it != graph_attrs.end() && value.index() >= 2) {
        if (it->second.index() != value.index())
            throw std::invalid_argument("Graph attr '" + key + "' cannot be extended with a value of another type");
        BuilderOps::touch(*this);
        std::visit(
            [&](auto& existing) {
                using V = std::decay_t<decltype(existing)>;
                if constexpr (std::is_same_v<V, std::vector<std::int64_t>> ||
                              std::is_same_v<V, std::vector<std::string>>) {
                    auto& more = std::get<V>(value);
                    existing.insert(existing.end(), std::make_move_iterator(more.begin()),
                                    std::make_move_iterator(more.end()));
                }
            },
            it.value());
        return;
    }
    BuilderOps::touch(*this);
    graph_attrs[std::move(key)] = std::move(value);
}

void BatchBuilder::add_target_names(std::span<const std::string> names) {
    BuilderOps::writable(*this);
    BuilderOps::touch(*this);
    target_names.insert(target_names.end(), names.begin(), names.end());
}

void BatchBuilder::add_target_name_source(std::shared_ptr<TargetNameSource> source) {
    BuilderOps::writable(*this);
    BuilderOps::touch(*this);
    target_name_sources.push_back(std::move(source));
}

void BatchBuilder::append_batch_encoding(const BatchEncoding& encoding) { BuilderOps::append(*this, encoding); }

void BatchBuilder::load_from_batch_encoding(const BatchEncoding& encoding) { BuilderOps::load(*this, encoding); }

BatchBuilder::BatchEncoding BatchBuilder::build() { return BuilderOps::build(*this); }

BatchBuilder::BatchEncoding BatchBuilder::take() { return BuilderOps::take(*this); }

void BatchBuilder::prepare_export() { BuilderOps::prepare_export(*this); }

std::int64_t BatchBuilder::num_graphs() const { return book_->closed + (book_->touched ? 1 : 0); }

std::int64_t BatchBuilder::open_graph_node_count(std::string_view node_type) const {
    const Bookkeeping& k = *book_;
    if (!k.touched) return 0;
    auto it = k.node_index.find(node_type);
    if (it == k.node_index.end()) return 0;
    const auto& ptr = ptrs.nth(k.nodes[it->second].ptr_index)->second;
    return ptr.back() - ptr[static_cast<std::size_t>(k.closed)];
}

std::size_t BatchBuilder::node_type_slot(std::string_view node_type) { return BuilderOps::node_slot(*this, node_type); }

std::size_t BatchBuilder::edge_type_slot(std::string_view src, std::string_view rel, std::string_view dst) {
    return BuilderOps::edge_slot(*this, src, rel, dst);
}

void BatchBuilder::add_nodes(std::size_t node_slot, std::int64_t count) { BuilderOps::add_nodes(*this, node_slot, count); }

void BatchBuilder::add_edges(std::size_t edge_slot, std::span<const std::int64_t> src_indices,
                             std::span<const std::int64_t> dst_indices) {
    BuilderOps::add_edges(*this, edge_slot, src_indices, dst_indices);
}

void BatchBuilder::add_node_features(std::size_t node_slot, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    BuilderOps::add_node_features(*this, node_slot, attr, values, width);
}

void BatchBuilder::add_edge_features(std::size_t edge_slot, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    BuilderOps::add_edge_features(*this, edge_slot, attr, values, width);
}

}  // namespace vantrel
