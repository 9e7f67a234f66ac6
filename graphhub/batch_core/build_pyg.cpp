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
#include "vantrel/pyg_parts.hpp"

namespace vantrel {

namespace {

using I64Vec = std::vector<std::int64_t>;

constexpr std::string_view kPtrSuffix = "/ptr";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

nb::str to_py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

I64Vec* index_values(BatchBuilder& builder, std::size_t column) {
    return const_cast<I64Vec*>(index_column_values(builder.columns, column));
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

nb::object edge_store(nb::handle result, const PygEdgeTypeKey& type) {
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

using ZeroFeatures = std::map<std::string, nb::object, std::less<>>;

// The zero "x" of every node type without an "x" column, made before the first move: its size
// is only declared, and one that cannot be made must leave the builder as it was.
ZeroFeatures make_zero_features(const BatchBuilder& builder, const PygGraphLayout& layout) {
    ZeroFeatures zeros;
    for (const auto& [type, count] : layout.node_counts) {
        if (builder.columns.contains(column_key(type, "x"))) continue;
        auto dim = builder.node_feature_dims.find(type);
        zeros.emplace(type,
                      zero_features_tensor(count, dim == builder.node_feature_dims.end() ? 0 : dim->second, type));
    }
    return zeros;
}

// Steps after the first move: fills R from the builder's columns and the layout.
nb::object fill_pyg(BatchBuilder& builder, EdgeIndexMap& edge_index, PygGraphLayout& layout, ZeroFeatures& zeros) {
    PyStringCache strings;
    nb::object result = py::new_torch_geometric_hetero_batch();
    NodeStores node_stores(result);
    // Node types whose store received an "x" column; the others are asked whether they hold one.
    std::set<std::string, std::less<>> types_with_x;

    for (auto it = builder.columns.begin(); it != builder.columns.end(); ++it) {
        const std::string_view key = it->first;
        if (skipped_pyg_column_key(key) || contains(key, kEdgeIndexMarker)) continue;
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

    for (auto& [type, tensor] : zeros) {
        if (types_with_x.contains(type)) continue;
        nb::handle store = node_stores.get(type);
        if (nb::cast<bool>(store.attr("__contains__")("x"))) continue;
        store["x"] = std::move(tensor);
    }

    for (const auto& [type, names] : builder.node_names) {
        auto offsets = layout.offsets.find(type);
        nb::setattr(node_stores.get(type), "node_names",
                    names_per_graph(names, offsets == layout.offsets.end() ? nullptr : &offsets->second, strings));
    }

    if (!builder.object_names.empty()) nb::setattr(result, "object_names", pyg_object_names(builder, layout, strings));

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
    EdgeIndexMap edge_index = check_edge_index_columns(builder.columns);
    check_target_names_attr(builder);
    check_graph_attr_keys(builder.graph_attrs, builder.graph_fields);
    PygGraphLayout layout = collect_pyg_layout(builder);
    ZeroFeatures zeros = make_zero_features(builder, layout);
    fold_target_names(builder);

    try {
        nb::object result = fill_pyg(builder, edge_index, layout, zeros);
        builder.reset();
        return result;
    } catch (...) {
        builder.reset();
        throw;
    }
}

}  // namespace vantrel
