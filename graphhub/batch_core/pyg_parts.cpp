// The pieces both PyG exports share (see vantrel/pyg_parts.hpp).

#include "vantrel/pyg_parts.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/export_shapes.hpp"

namespace vantrel {

namespace {

using I64Vec = std::vector<std::int64_t>;

// Keys ending in this suffix, and the bare "ptr" key, are skipped by skipped_pyg_column_key.
constexpr std::string_view kPtrSuffix = "/ptr";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An edge-index key split into its edge type and the part after the marker.
struct EdgeIndexKey {
    PygEdgeTypeKey type;
    std::string suffix;
};

// Splits "src|rel|dst/edge_index_<suffix>" at the last marker; the destination keeps any
// further separators.
EdgeIndexKey parse_edge_index_key(std::string_view key) {
    // Callers pass only keys that contain the marker, so rfind always finds it here.
    const std::size_t marker = key.rfind(kEdgeIndexMarker);
    const std::optional<EdgeTypeParts> parts = split_edge_type_key(key.substr(0, marker));
    // Keys whose part before the marker does not split into source, relation and destination are
    // refused.
    if (!parts) throw std::invalid_argument("Malformed edge key '" + std::string(key) + "'");
    return {{std::string(parts->src), std::string(parts->rel), std::string(parts->dst)},
            std::string(key.substr(marker + kEdgeIndexMarker.size()))};
}

int edge_index_part(const EdgeIndexKey& parsed, std::string_view key) {
    // Only the suffixes "0" and "1" name the two rows of an edge index. For example, a suffix of
    // "2" throws.
    if (parsed.suffix == "0") return 0;
    if (parsed.suffix == "1") return 1;
    throw std::invalid_argument("Unexpected edge index suffix '" + std::string(key) + "'");
}

bool graph_attr_key_is_reserved(const GraphFieldMap& fields, std::string_view key) {
    if (is_reserved_graph_attr_key(key)) return true;
    if (fields.contains(key)) return true;
    // A "_ptr" key collides when its base is a field. For example, "x_ptr" is reserved if "x" is a
    // field, and the size check keeps the bare "_ptr" from matching an empty name.
    return key.size() > 4 && key.ends_with("_ptr") && fields.contains(key.substr(0, key.size() - 4));
}

template <class Members>
PygGraphLayout collect_layout(const Members& members) {
    PygGraphLayout layout;
    // Each source can only raise a type's count, never lower it; the count starts at 0 on first
    // use.
    auto raise = [&](const std::string& type, std::int64_t count) {
        std::int64_t& current = layout.node_counts[type];
        current = std::max(current, count);
    };
    for (const auto& [key, column] : members.columns) {
        const std::size_t slash = key.find('/');
        // Only keys of the form type/name count as node columns. Keys containing '|' are edge
        // columns and are skipped.
        if (slash == std::string::npos || contains(key, "|")) continue;
        raise(key.substr(0, slash), column_rows(column));
    }
    for (const auto& [type, ptr] : members.ptrs) {
        // The last ptr entry is the total node count over all graphs.
        if (!ptr.empty()) raise(type, ptr.back());
    }
    for (const auto& [type, count] : members.node_counts) raise(type, count);
    for (const auto& [type, names] : members.node_names) raise(type, static_cast<std::int64_t>(names.size()));
    // Types known only by a feature width get an entry with count 0, without changing an existing
    // count.
    for (const auto& [type, dim] : members.node_feature_dims) layout.node_counts.try_emplace(type, 0);

    for (const auto& [type, ptr] : members.ptrs) {
        // A ptr with fewer than two entries describes no graph.
        if (ptr.size() < 2) continue;
        layout.offsets[type] = ptr;
        // The graph count is the largest over all types. For example, ptr {0,3,5} gives 2 graphs
        // with batch vector 0,0,0,1,1.
        layout.num_graphs = std::max(layout.num_graphs, static_cast<std::int64_t>(ptr.size() - 1));
        layout.batches[type] = ptr_to_batch(ptr, type);
    }
    // With no usable ptr, everything is treated as one graph: offsets {0,count} for each type with
    // nodes. num_graphs is still 1 when every count is zero.
    if (layout.offsets.empty()) {
        for (const auto& [type, count] : layout.node_counts) {
            if (count <= 0) continue;
            layout.offsets[type] = {0, count};
            layout.batches[type] = ptr_to_batch(layout.offsets[type], type);
        }
        if (!layout.node_counts.empty()) layout.num_graphs = 1;
    }
    return layout;
}

}  // namespace

const std::vector<std::int64_t>* index_column_values(const ColumnMap& columns, std::size_t position) {
    // The map's iterator must support adding an offset, and position must be below the column
    // count. The result is null when the column does not hold int64 values.
    return std::get_if<I64Vec>(&(columns.begin() + static_cast<std::ptrdiff_t>(position))->second.values);
}

bool skipped_pyg_column_key(std::string_view key) { return key == "ptr" || key.ends_with(kPtrSuffix); }

EdgeIndexMap check_edge_index_columns(const ColumnMap& columns) {
    EdgeIndexMap parts;
    std::size_t position = 0;
    // position counts alongside the iterator so that each edge entry can record where its column
    // sits.
    for (auto it = columns.begin(); it != columns.end(); ++it, ++position) {
        const std::string& key = it->first;
        if (skipped_pyg_column_key(key) || !contains(key, kEdgeIndexMarker)) continue;
        EdgeIndexKey parsed = parse_edge_index_key(key);
        const int part = edge_index_part(parsed, key);
        if (index_column_values(columns, position) == nullptr)
            throw std::invalid_argument(fmt::format("Edge index column '{}' must hold int64 values", key));
        // Entries are keyed by edge type, so the "0" and "1" halves of one type meet in the same
        // entry.
        auto& entry = parts[parsed.type];
        entry.column[part] = position;
        entry.present[part] = true;
    }
    for (const auto& [type, entry] : parts) {
        // Both halves must be present. A type with only a source row is refused.
        if (!entry.present[0] || !entry.present[1])
            throw std::invalid_argument("Incomplete edge_index components for edge type");
        const auto rows = std::array{index_column_values(columns, entry.column[0])->size(),
                                     index_column_values(columns, entry.column[1])->size()};
        // The source and destination rows must have equal lengths. For example, 4 sources and 3
        // destinations throw.
        if (rows[0] != rows[1])
            throw std::invalid_argument(fmt::format("Edge index of edge type ('{}', '{}', '{}') has {} sources and {} "
                                                    "destinations",
                                                    std::get<0>(type), std::get<1>(type), std::get<2>(type), rows[0],
                                                    rows[1]));
    }
    return parts;
}

[[noreturn]] void throw_graph_attr_collision(std::string_view key) {
    throw std::invalid_argument("Graph attr key '" + std::string(key) + "' collides with a reserved/existing PyG key");
}

void check_graph_attr_keys(const GraphAttrMap& attrs, const GraphFieldMap& fields) {
    // Each graph attribute key is checked against reserved names, field keys and the field "_ptr"
    // names.
    for (const auto& [key, value] : attrs)
        if (graph_attr_key_is_reserved(fields, key)) throw_graph_attr_collision(key);
}

PygGraphLayout collect_pyg_layout(const BatchBuilder& members) { return collect_layout(members); }
PygGraphLayout collect_pyg_layout(const BatchBuilder::BatchEncoding& members) { return collect_layout(members); }

nb::object zero_features_tensor(std::int64_t rows, std::int64_t width, std::string_view node_type) {
    // The zero values are packed as a rows-by-width float32 tensor through DLPack.
    return dlpack_utils::capsule_to_tensor(dlpack_utils::vector_to_dlpack_2d<float>(
        zero_features(rows, width, node_type), static_cast<std::size_t>(rows), static_cast<std::size_t>(width)));
}

PyStringCache::~PyStringCache() {
    // Each filled slot owns one reference; empty slots hold null, which Py_XDECREF skips.
    for (const Slot& slot : slots_) Py_XDECREF(slot.string);
}

namespace {

std::uint64_t load8(const char* p) {
    std::uint64_t word;
    // memcpy allows the 8-byte read at any alignment.
    std::memcpy(&word, p, 8);
    return word;
}

// The first and the last up to 8 bytes of a text of n >= 1 bytes, read by fixed-size loads
// (a call to memcpy or memcmp per name cost more than the rest of the lookup).
std::uint64_t head_of(const char* p, std::size_t n) {
    // Lengths 4 to 7 use two overlapping 4-byte loads. Lengths 1 to 3 take the first, middle and
    // last bytes: for n=2 these are bytes 0, 1 and 1.
    if (n >= 8) return load8(p);
    std::uint64_t word = 0;
    if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return a | (std::uint64_t{b} << 32);
    }
    word = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
           (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    return word;
}

// For texts shorter than 8 bytes the head already covers every byte, so the tail adds nothing.
std::uint64_t tail_of(const char* p, std::size_t n) { return n >= 8 ? load8(p + n - 8) : 0; }

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    // A xor-multiply-shift step that folds one 64-bit word into the running hash.
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 31);
}

std::uint64_t text_hash(std::string_view text) {
    const std::size_t n = text.size();
    // The length is folded into the seed, so texts whose words match but whose lengths differ hash
    // apart.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    if (n == 0) return mix(h, 0);
    h = mix(h, head_of(text.data(), n));
    // Middle words start at byte 8 and stop before the tail. For n=20 the words cover bytes 0-7,
    // then 8-15, then the tail 12-19; for n=16 the middle loop never runs.
    for (std::size_t i = 8; i + 8 < n; i += 8) h = mix(h, load8(text.data() + i));
    return mix(h, tail_of(text.data(), n));
}

// Texts of equal length n.
bool same_text(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n == 0) return true;
    // At 16 bytes or fewer, head and tail together cover every byte, so this comparison is exact.
    // For n=12, bytes 0-7 and 4-11 are compared.
    return head_of(a, n) == head_of(b, n) && tail_of(a, n) == tail_of(b, n);
}

}  // namespace

void PyStringCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    // The table starts at 1024 slots and doubles, so its size stays a power of two and the mask
    // works. Reinserted slots keep their references.
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.text == nullptr) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].text != nullptr) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

PyObject* PyStringCache::get(const std::string& text) {
    // Growing before the table is half full guarantees that the probe loop below reaches an empty
    // slot.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t hash = text_hash(text);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.text == nullptr) break;
        // Hash and length are compared before the bytes, so most mismatches skip the byte
        // comparison.
        if (slot.hash == hash && slot.size == text.size() && same_text(slot.text, text.data(), text.size())) {
            Py_INCREF(slot.string);
            return slot.string;
        }
    }
    // On a miss, i is the empty slot where the probe stopped. That slot is filled only after the
    // string is created, so a failure leaves the table unchanged.
    PyObject* made = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (made == nullptr) throw nb::python_error();
    const char* bytes = PyUnicode_IS_COMPACT_ASCII(made) ? static_cast<const char*>(PyUnicode_DATA(made)) : text.data();
    slots_[i] = Slot{hash, bytes, text.size(), made};
    ++used_;
    // One reference stays with the cache and one goes to the caller.
    Py_INCREF(made);
    return made;
}

nb::list py_string_list(const std::vector<std::string>& names, std::size_t lo, std::size_t hi, PyStringCache& cache) {
    // A range with hi <= lo gives an empty list.
    const std::size_t n = hi > lo ? hi - lo : 0;
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!out.is_valid()) throw nb::python_error();
    // A list made by PyList_New holds NULLs until filled, which its deallocation skips.
    for (std::size_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), cache.get(names[lo + i]));
    return out;
}

nb::list names_per_graph(const std::vector<std::string>& names, const std::vector<std::int64_t>* offsets,
                         PyStringCache& cache) {
    // Without offsets, all names form one group, returned inside an outer list.
    if (offsets == nullptr) {
        nb::list out;
        out.append(py_string_list(names, 0, names.size(), cache));
        return out;
    }
    const std::size_t graphs = offsets->size() > 0 ? offsets->size() - 1 : 0;
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(graphs)));
    if (!out.is_valid()) throw nb::python_error();
    const auto size = static_cast<std::int64_t>(names.size());
    for (std::size_t g = 0; g < graphs; ++g) {
        // Offsets are clamped to [0, size]. With offsets {0,2,5} and 4 names, graph 0 gets names
        // 0-1 and graph 1 gets names 2-3.
        const std::int64_t lo = std::max<std::int64_t>((*offsets)[g], 0);
        const std::int64_t hi = std::min<std::int64_t>((*offsets)[g + 1], size);
        nb::list one = hi < lo ? nb::list()
                               : py_string_list(names, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi), cache);
        // release hands the reference to the outer list, which now owns the inner list.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(g), one.release().ptr());
    }
    return out;
}

template <class Members>
nb::object pyg_object_names(const Members& members, const PygGraphLayout& layout, PyStringCache& cache) {
    const std::vector<std::string>& objects = members.object_names;
    // With no graphs, the result is a flat list of names instead of a list per graph.
    if (layout.num_graphs == 0) return py_string_list(objects, 0, objects.size(), cache);
    // Names are split per graph only when some node type's names equal object_names as a whole
    // list and that type has offsets. Otherwise all names form a single group.
    auto match = std::find_if(members.node_names.begin(), members.node_names.end(),
                              [&](const auto& entry) { return entry.second == objects; });
    auto offsets = match == members.node_names.end() ? layout.offsets.end() : layout.offsets.find(match->first);
    return names_per_graph(objects, offsets == layout.offsets.end() ? nullptr : &offsets->second, cache);
}

// These two instantiations are the only member types that can be linked from other files.
template nb::object pyg_object_names(const BatchBuilder&, const PygGraphLayout&, PyStringCache&);
template nb::object pyg_object_names(const BatchBuilder::BatchEncoding&, const PygGraphLayout&, PyStringCache&);

}  // namespace vantrel
