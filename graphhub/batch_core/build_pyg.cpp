// Export of a BatchBuilder to a PyTorch Geometric heterogeneous Batch. Every vector that
// holds feature, index or field data is moved into an owned DLPack capsule, so torch reads
// the builder's own buffers; the two rows of an edge index are joined natively, copying
// each value at most once.
//
// Everything that can fail natively is checked before the first vector is moved, so a
// refused export leaves the builder as it was. Once vectors have moved, a failure in torch
// or PyG resets the builder: a half-emptied builder would otherwise build a corrupt batch.

#include "vantrel/build_pyg.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "vantrel/dlpack_export.hpp"
#include "vantrel/export_shapes.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

using EdgeTypeKey = std::tuple<std::string, std::string, std::string>;
using I64Vec = std::vector<std::int64_t>;

constexpr std::string_view kPtrSuffix = "/ptr";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

nb::str to_py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

// An edge-index key split into its edge type and the part after the marker.
struct EdgeIndexKey {
    EdgeTypeKey type;
    std::string suffix;
};

// Splits "src|rel|dst/edge_index_<suffix>" at the last marker; the destination keeps any
// further separators.
EdgeIndexKey parse_edge_index_key(std::string_view key) {
    const std::size_t marker = key.rfind(kEdgeIndexMarker);
    const std::optional<EdgeTypeParts> parts = split_edge_type_key(key.substr(0, marker));
    if (!parts) throw std::invalid_argument("Malformed edge key '" + std::string(key) + "'");
    return {{std::string(parts->src), std::string(parts->rel), std::string(parts->dst)},
            std::string(key.substr(marker + kEdgeIndexMarker.size()))};
}

int edge_index_part(const EdgeIndexKey& parsed, std::string_view key) {
    if (parsed.suffix == "0") return 0;
    if (parsed.suffix == "1") return 1;
    throw std::invalid_argument("Unexpected edge index suffix '" + std::string(key) + "'");
}

bool skipped_column_key(std::string_view key) { return key == "ptr" || key.ends_with(kPtrSuffix); }

void require_both_parts(bool has_source_row, bool has_destination_row) {
    if (!has_source_row || !has_destination_row) {
        throw std::invalid_argument("Incomplete edge_index components for edge type");
    }
}

// The two index columns of an edge type, by their position in the builder's columns.
struct EdgeIndexColumns {
    std::array<std::size_t, 2> column{};
    std::array<bool, 2> present{};
};
using EdgeIndexMap = std::map<EdgeTypeKey, EdgeIndexColumns>;

I64Vec* index_values(BatchBuilder& builder, std::size_t column) {
    return std::get_if<I64Vec>(&(builder.columns.begin() + static_cast<std::ptrdiff_t>(column)).value().values);
}

// Every edge type with both parts, int64 and of one length: the rows are joined natively.
EdgeIndexMap check_edge_index_columns(BatchBuilder& builder) {
    EdgeIndexMap parts;
    std::size_t position = 0;
    for (auto it = builder.columns.begin(); it != builder.columns.end(); ++it, ++position) {
        const std::string& key = it->first;
        if (skipped_column_key(key) || !contains(key, kEdgeIndexMarker)) continue;
        EdgeIndexKey parsed = parse_edge_index_key(key);
        const int part = edge_index_part(parsed, key);
        if (index_values(builder, position) == nullptr)
            throw std::invalid_argument(fmt::format("Edge index column '{}' must hold int64 values", key));
        auto& entry = parts[parsed.type];
        entry.column[part] = position;
        entry.present[part] = true;
    }
    for (const auto& [type, entry] : parts) {
        require_both_parts(entry.present[0], entry.present[1]);
        const auto rows = std::array{index_values(builder, entry.column[0])->size(),
                                     index_values(builder, entry.column[1])->size()};
        if (rows[0] != rows[1])
            throw std::invalid_argument(fmt::format("Edge index of edge type ('{}', '{}', '{}') has {} sources and {} "
                                                    "destinations",
                                                    std::get<0>(type), std::get<1>(type), std::get<2>(type), rows[0],
                                                    rows[1]));
    }
    return parts;
}

// Both rows in one buffer: the source row's own, when it has room for the second row (the
// builder reserves it), else a new one; either way each value is copied at most once.
nb::object edge_index_capsule(I64Vec&& sources, I64Vec&& destinations) {
    const std::size_t n = sources.size();
    I64Vec joined = std::move(sources);
    joined.insert(joined.end(), destinations.begin(), destinations.end());
    I64Vec().swap(destinations);
    return dlpack_utils::vector_to_dlpack_2d<std::int64_t>(std::move(joined), 2, n);
}

bool graph_attr_key_is_reserved(const BatchBuilder& builder, std::string_view key) {
    if (is_reserved_graph_attr_key(key)) return true;
    if (builder.graph_fields.contains(key)) return true;
    return key.size() > 4 && key.ends_with("_ptr") && builder.graph_fields.contains(key.substr(0, key.size() - 4));
}

[[noreturn]] void throw_graph_attr_collision(std::string_view key) {
    throw std::invalid_argument("Graph attr key '" + std::string(key) + "' collides with a reserved/existing PyG key");
}

void check_graph_attrs(const BatchBuilder& builder) {
    for (const auto& [key, value] : builder.graph_attrs) {
        if (graph_attr_key_is_reserved(builder, key)) throw_graph_attr_collision(key);
    }
}

bool has_pending_target_names(const BatchBuilder& builder) {
    return !builder.target_names.empty() || !builder.target_name_sources.empty();
}

void check_target_names_attr(const BatchBuilder& builder) {
    if (!has_pending_target_names(builder)) return;
    auto existing = builder.graph_attrs.find("target_names");
    if (existing != builder.graph_attrs.end() && !std::holds_alternative<std::vector<std::string>>(existing->second)) {
        throw std::invalid_argument("Graph attr 'target_names' must be a string vector");
    }
}

// Folds pending target names and the names of pending sources into the graph attributes.
// The sources are asked before anything changes.
void fold_target_names(BatchBuilder& builder) {
    std::vector<std::string> from_sources = target_names_of(builder.target_name_sources);
    merge_builder_target_names(builder, builder.target_names);
    builder.target_names.clear();
    merge_builder_target_names(builder, from_sources);
    builder.target_name_sources.clear();
}

// Node counts, offsets and batch vectors, taken before any vector is moved out.
struct GraphLayout {
    std::map<std::string, std::int64_t> node_counts;
    std::map<std::string, std::vector<std::int64_t>> offsets;
    std::map<std::string, std::vector<std::int64_t>> batches;
    std::int64_t num_graphs = 0;
};

GraphLayout collect_layout(const BatchBuilder& builder) {
    GraphLayout layout;
    auto raise = [&](const std::string& type, std::int64_t count) {
        std::int64_t& current = layout.node_counts[type];
        current = std::max(current, count);
    };
    for (const auto& [key, column] : builder.columns) {
        const std::size_t slash = key.find('/');
        if (slash == std::string::npos || contains(key, "|")) continue;
        raise(key.substr(0, slash), column_rows(column));
    }
    for (const auto& [type, ptr] : builder.ptrs) {
        if (!ptr.empty()) raise(type, ptr.back());
    }
    for (const auto& [type, count] : builder.node_counts) raise(type, count);
    for (const auto& [type, names] : builder.node_names) raise(type, static_cast<std::int64_t>(names.size()));
    for (const auto& [type, dim] : builder.node_feature_dims) layout.node_counts.try_emplace(type, 0);

    for (const auto& [type, ptr] : builder.ptrs) {
        if (ptr.size() < 2) continue;
        layout.offsets[type] = ptr;
        layout.num_graphs = std::max(layout.num_graphs, static_cast<std::int64_t>(ptr.size() - 1));
        layout.batches[type] = ptr_to_batch(ptr);
    }
    if (layout.offsets.empty()) {
        for (const auto& [type, count] : layout.node_counts) {
            if (count <= 0) continue;
            layout.offsets[type] = {0, count};
            layout.batches[type] = std::vector<std::int64_t>(static_cast<std::size_t>(count), 0);
        }
        if (!layout.node_counts.empty()) layout.num_graphs = 1;
    }
    return layout;
}

nb::list string_list(const std::vector<std::string>& names, std::size_t lo, std::size_t hi) {
    nb::list out;
    for (std::size_t i = lo; i < hi; ++i) out.append(to_py_str(names[i]));
    return out;
}

// One list of names per graph, cut by the offsets and clamped to the names present.
nb::list split_by_offsets(const std::vector<std::string>& names, const std::vector<std::int64_t>& offsets) {
    nb::list out;
    const auto size = static_cast<std::int64_t>(names.size());
    for (std::size_t g = 0; g + 1 < offsets.size(); ++g) {
        const std::int64_t lo = std::max<std::int64_t>(offsets[g], 0);
        const std::int64_t hi = std::min<std::int64_t>(offsets[g + 1], size);
        if (hi < lo) {
            out.append(nb::list());
        } else {
            out.append(string_list(names, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)));
        }
    }
    return out;
}

nb::list single_graph_list(const std::vector<std::string>& names) {
    nb::list out;
    out.append(string_list(names, 0, names.size()));
    return out;
}

template <class T>
nb::object owned_capsule(std::vector<T>&& values, const ExportShape& shape) {
    if (shape.ndim == 1) return dlpack_utils::vector_to_dlpack_1d<T>(std::move(values));
    return dlpack_utils::vector_to_dlpack_2d<T>(std::move(values), shape.rows, shape.cols);
}

// A column moved into an owned capsule of its exported shape.
nb::object column_capsule(std::string_view key, TensorColumn& column) {
    const ExportShape shape = column_export_shape(key, column);
    return std::visit([&](auto& values) { return owned_capsule(std::move(values), shape); }, column.values);
}

// Exactly two separators name an edge store; any other type key names a node store.
bool is_edge_type_key(std::string_view type_key) {
    return std::count(type_key.begin(), type_key.end(), kEdgeTypeSeparator) == 2;
}

// Stores are fetched through PyG's explicit accessors: indexing the batch with a bare string
// resolves a relation name to its edge type before it looks for a node type of that name.
nb::object edge_store(nb::handle result, std::string_view src, std::string_view rel, std::string_view dst) {
    return result.attr("get_edge_store")(to_py_str(src), to_py_str(rel), to_py_str(dst));
}

nb::object edge_store(nb::handle result, const EdgeTypeKey& type) {
    return edge_store(result, std::get<0>(type), std::get<1>(type), std::get<2>(type));
}

// Store lookups through PyG cost microseconds each and a batch asks for the same node
// store up to four times, so each is fetched once.
class NodeStores {
public:
    explicit NodeStores(nb::handle result) : get_node_store_(result.attr("get_node_store")) {}
    nb::handle get(std::string_view type) {
        auto it = stores_.find(type);
        if (it == stores_.end()) it = stores_.emplace(std::string(type), get_node_store_(to_py_str(type))).first;
        return it->second;
    }

private:
    nb::object get_node_store_;
    std::map<std::string, nb::object, std::less<>> stores_;
};

// Steps after the first move: fills R from the builder's columns and the layout.
nb::object fill_pyg(BatchBuilder& builder, EdgeIndexMap& edge_index, GraphLayout& layout) {
    nb::object result = py::new_torch_geometric_hetero_batch();
    NodeStores node_stores(result);
    // Node types whose store received an "x" column; the others are asked whether they hold one.
    std::set<std::string, std::less<>> types_with_x;

    for (auto it = builder.columns.begin(); it != builder.columns.end(); ++it) {
        const std::string_view key = it->first;
        if (skipped_column_key(key) || contains(key, kEdgeIndexMarker)) continue;
        const std::size_t slash = key.find('/');
        if (slash == std::string::npos) continue;
        const std::string_view type_key = key.substr(0, slash);
        const std::string_view attr = key.substr(slash + 1);
        nb::object tensor = dlpack_utils::capsule_to_tensor(column_capsule(key, it.value()));
        if (is_edge_type_key(type_key)) {
            const EdgeTypeParts parts = *split_edge_type_key(type_key);
            edge_store(result, parts.src, parts.rel, parts.dst)[to_py_str(attr)] = tensor;
        } else {
            node_stores.get(type_key)[to_py_str(attr)] = tensor;
            if (attr == "x") types_with_x.emplace(type_key);
        }
    }

    for (auto& [type, entry] : edge_index) {
        nb::object capsule = edge_index_capsule(std::move(*index_values(builder, entry.column[0])),
                                                std::move(*index_values(builder, entry.column[1])));
        edge_store(result, type)["edge_index"] = dlpack_utils::capsule_to_tensor(capsule);
    }

    for (auto& [type, offsets] : layout.offsets) {
        nb::handle store = node_stores.get(type);
        store["ptr"] = dlpack_utils::capsule_to_tensor(dlpack_utils::copy_vector_to_dlpack_1d(offsets));
        store["batch"] = dlpack_utils::capsule_to_tensor(
            dlpack_utils::vector_to_dlpack_1d<std::int64_t>(std::move(layout.batches[type])));
    }

    for (const auto& [type, count] : layout.node_counts) {
        if (types_with_x.contains(type)) continue;
        nb::handle store = node_stores.get(type);
        if (nb::cast<bool>(store.attr("__contains__")("x"))) continue;
        auto dim = builder.node_feature_dims.find(type);
        const std::int64_t d = dim == builder.node_feature_dims.end() ? 0 : dim->second;
        store["x"] = py::torch_zeros_fn()(nb::make_tuple(count, d), nb::arg("dtype") = py::torch_float32_dtype());
    }

    for (const auto& [type, names] : builder.node_names) {
        auto offsets = layout.offsets.find(type);
        nb::object per_graph = offsets == layout.offsets.end() ? single_graph_list(names)
                                                                : split_by_offsets(names, offsets->second);
        nb::setattr(node_stores.get(type), "node_names", per_graph);
    }

    if (!builder.object_names.empty()) {
        const std::vector<std::string>& objects = builder.object_names;
        nb::object value;
        if (layout.num_graphs == 0) {
            value = string_list(objects, 0, objects.size());
        } else {
            auto match = std::find_if(builder.node_names.begin(), builder.node_names.end(),
                                      [&](const auto& entry) { return entry.second == objects; });
            auto offsets = match == builder.node_names.end() ? layout.offsets.end() : layout.offsets.find(match->first);
            value = offsets == layout.offsets.end() ? nb::object(single_graph_list(objects))
                                                    : nb::object(split_by_offsets(objects, offsets->second));
        }
        nb::setattr(result, "object_names", value);
    }

    nb::object set_attr = result.attr("__setattr__");
    nb::object global_store_contains = result.attr("_global_store").attr("__contains__");
    for (const auto& [key, value] : builder.graph_attrs) {
        nb::str name = to_py_str(key);
        if (nb::cast<bool>(global_store_contains(name))) throw_graph_attr_collision(key);
        set_attr(name, graph_attr_to_python(value));
    }

    for (auto it = builder.graph_fields.begin(); it != builder.graph_fields.end(); ++it) {
        const std::string& key = it->first;
        GraphFieldStorage& storage = it.value();
        nb::object capsule = std::visit(
            [&](auto& values) {
                const ExportShape shape = graph_field_export_shape(storage.spec, values.size());
                return owned_capsule(std::move(values), shape);
            },
            storage.values);
        set_attr(to_py_str(key), dlpack_utils::capsule_to_tensor(capsule));
        if (storage.spec.mode == GraphFieldMode::RAGGED_CAT) {
            nb::object ptr = dlpack_utils::vector_to_dlpack_1d<std::int64_t>(std::move(storage.ptr));
            set_attr(to_py_str(key + "_ptr"), dlpack_utils::capsule_to_tensor(ptr));
        }
    }

    if (layout.num_graphs > 0) nb::setattr(result, "_num_graphs", nb::int_(layout.num_graphs));
    return result;
}

}  // namespace

nb::object graph_attr_to_python(const GraphAttrValue& value) {
    return std::visit([](const auto& v) -> nb::object { return nb::cast(v); }, value);
}

nb::dict batch_builder_build_dict(BatchBuilder& builder) {
    nb::dict out;
    for (auto it = builder.columns.begin(); it != builder.columns.end(); ++it)
        out[to_py_str(it->first)] = column_capsule(it->first, it.value());
    for (auto it = builder.ptrs.begin(); it != builder.ptrs.end(); ++it) {
        out[to_py_str(it->first + std::string(kPtrSuffix))] =
            dlpack_utils::vector_to_dlpack_1d<std::int64_t>(std::move(it.value()));
    }
    return out;
}

nb::object batch_builder_build_pyg(BatchBuilder& builder) {
    builder.prepare_export();
    EdgeIndexMap edge_index = check_edge_index_columns(builder);
    check_target_names_attr(builder);
    check_graph_attrs(builder);
    GraphLayout layout = collect_layout(builder);
    fold_target_names(builder);

    try {
        nb::object result = fill_pyg(builder, edge_index, layout);
        builder.reset();
        return result;
    } catch (...) {
        builder.reset();
        throw;
    }
}

}  // namespace vantrel
