// as_pyg: the encoding is copied into a temporary builder, whose PyG export owns every
// tensor; the batched hetero result is then reshaped into what the caller asked for.

#include "vantrel/batch_encoding_pyg.hpp"

#include <stdexcept>
#include <string>
#include <variant>

#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/build_pyg.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/schema_fingerprint.hpp"

namespace vantrel {

namespace {

bool flag_set(const FlagMap& flags, const char* name) {
    auto it = flags.find(name);
    return it != flags.end() && it->second;
}

bool contains(nb::handle container, const char* key) { return nb::cast<bool>(container.attr("__contains__")(key)); }

bool is_pyg_batch_key(nb::handle key) {
    const std::string text = py::to_std_string(key);
    return text == "ptr" || text == "batch";
}

// The one store of a homogeneous batch's node types or edge types, or none.
nb::object single_store(nb::handle built, const char* types, const char* too_many) {
    nb::list listed(built.attr(types));
    if (listed.size() > 1) throw std::invalid_argument(too_many);
    if (listed.size() == 0) return nb::none();
    nb::object type = listed[0];
    // Node types are str; edge types are (src, rel, dst) tuples and keep their form.
    return built[PyUnicode_Check(type.ptr()) ? nb::object(nb::str(type)) : type];
}

// Indexing results are made owned objects before they are handed on: the binding layer's
// conversions of a pending lookup cannot raise, so its error would end the process.
void copy_store(nb::handle from, nb::handle to, bool skip_batch_keys) {
    for (nb::handle key : from.attr("keys")()) {
        if (skip_batch_keys && is_pyg_batch_key(key)) continue;
        nb::object value = from[key];
        to[key] = value;
    }
}

// Every non-loop edge gains its reverse after all existing edges, with a copy of its attributes.
void add_reverse_edges(nb::handle data) {
    if (!contains(data, "edge_index")) return;
    nb::object index = data["edge_index"];
    if (nb::cast<std::int64_t>(index.attr("numel")()) == 0) return;
    nb::object src = index[nb::int_(0)], dst = index[nb::int_(1)];
    nb::object non_loop = src.attr("__ne__")(dst);
    nb::object reversed_src = dst[non_loop], reversed_dst = src[non_loop];
    nb::object reverse = py::torch_stack_fn()(nb::make_tuple(reversed_src, reversed_dst), nb::arg("dim") = 0);
    data["edge_index"] = py::torch_cat_fn()(nb::make_tuple(index, reverse), nb::arg("dim") = 1);
    if (!contains(data, "edge_attr")) return;
    nb::object attrs = data["edge_attr"];
    nb::object reversed_attrs = attrs[non_loop];
    data["edge_attr"] = py::torch_cat_fn()(nb::make_tuple(attrs, reversed_attrs), nb::arg("dim") = 0);
}

nb::object flat_result(const BatchBuilder::BatchEncoding& encoding, nb::handle data) {
    return py::vantrel_flat_relation_data_from_pyg_fn()(data,
                                                        nb::arg("schema_fingerprint") = schema_fingerprint(encoding));
}

nb::object homo_batch(const BatchBuilder::BatchEncoding& encoding, nb::handle built, bool flat) {
    nb::object result = py::new_torch_geometric_data_batch();
    nb::object nodes =
        single_store(built, "node_types", "BatchEncoding.as_pyg(as_batch=True) for homo expects a single node type");
    if (!nodes.is_none()) copy_store(nodes, result, false);
    nb::object edges =
        single_store(built, "edge_types", "BatchEncoding.as_pyg(as_batch=True) for homo expects a single edge type");
    if (!edges.is_none()) copy_store(edges, result, false);
    nb::object global = built.attr("_global_store");
    for (nb::handle key : global.attr("keys")()) nb::setattr(result, nb::str(key), global[key]);
    // PyG keeps "_num_graphs" in the instance, outside the global store's mapping.
    if (nb::hasattr(built, "_num_graphs")) nb::setattr(result, "_num_graphs", built.attr("_num_graphs"));
    return flat ? flat_result(encoding, result) : result;
}

nb::object hetero_graph(nb::handle built) {
    nb::object result = py::torch_geometric_heterodata_ctor()();
    for (nb::handle type : built.attr("node_types")) {
        nb::str name(type);
        nb::object from = built[name];
        nb::object to = result[name];
        copy_store(from, to, true);
        if (contains(from, "node_names")) {
            nb::object names = py::flatten_single_graph_metadata_list(from["node_names"]);
            nb::setattr(to, "node_names", names);
            nb::setattr(to, "num_nodes", nb::int_(nb::len(names)));
        }
    }
    for (nb::handle type : built.attr("edge_types")) copy_store(built[type], result[type], false);
    copy_global_store_single_graph(result, built);
    return result;
}

nb::object homo_graph(const BatchBuilder::BatchEncoding& encoding, nb::handle built, bool flat) {
    nb::object result = py::torch_geometric_data_ctor()();
    nb::object nodes = single_store(built, "node_types",
                                    "BatchEncoding.as_pyg(as_batch=False) for homo expects a single node type");
    if (!nodes.is_none()) {
        copy_store(nodes, result, true);
        if (contains(nodes, "node_names"))
            nb::setattr(result, "node_names", py::flatten_single_graph_metadata_list(nodes["node_names"]));
    }
    nb::object edges = single_store(built, "edge_types",
                                    "BatchEncoding.as_pyg(as_batch=False) for homo expects a single edge type");
    if (!edges.is_none()) copy_store(edges, result, false);
    add_reverse_edges(result);
    copy_global_store_single_graph(result, built);
    return flat ? flat_result(encoding, result) : result;
}

}  // namespace

bool batch_encoding_is_flat(const BatchBuilder::BatchEncoding& encoding) {
    if (encoding.graph_kind == "flat") return true;
    if (flag_set(encoding.schema.flags, "flat_relations") || flag_set(encoding.schema_flags, "flat_relations"))
        return true;
    auto attr = encoding.graph_attrs.find("flat_relations");
    if (attr == encoding.graph_attrs.end()) return false;
    const auto* value = std::get_if<std::int64_t>(&attr->second);
    return value != nullptr && *value != 0;
}

void copy_global_store_single_graph(nb::handle destination, nb::handle built) {
    nb::object global = built.attr("_global_store");
    for (nb::handle key : global.attr("keys")()) {
        nb::str name(key);
        const std::string text = py::to_std_string(name);
        if (text == "_num_graphs") continue;
        nb::object value = global[key];
        if (text == "object_names") value = py::flatten_single_graph_metadata_list(value);
        nb::setattr(destination, name, value);
    }
}

nb::object batch_encoding_as_pyg(BatchBuilder::BatchEncoding& encoding, std::optional<bool> as_batch) {
    materialize_target_names(encoding);
    validate_batch_encoding_graph_fields(encoding, "BatchEncoding.as_pyg");
    const bool batched = as_batch.value_or(encoding.num_graphs != 1);
    const bool flat = batch_encoding_is_flat(encoding);
    const bool homogeneous = encoding.graph_kind == "homo" || flat;

    nb::object built;
    {
        BatchBuilder builder;
        builder.set_graph_kind(encoding.graph_kind);
        builder.load_from_batch_encoding(encoding);
        built = batch_builder_build_pyg(builder);
    }
    if (!batched && encoding.num_graphs != 1)
        throw std::invalid_argument("BatchEncoding.as_pyg(as_batch=False) requires num_graphs == 1");
    if (batched) return homogeneous ? homo_batch(encoding, built, flat) : built;
    return homogeneous ? homo_graph(encoding, built, flat) : hetero_graph(built);
}

}  // namespace vantrel
