// Python class BatchEncoding: the built batch, its properties and its field assignment.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "batch_encoding_methods.hpp"
#include "collate_spec.hpp"
#include "python_collation.hpp"
#include "vantrel/batch_encoding_pyg.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/build_pyg.hpp"
#include "vantrel/field_values.hpp"
#include "vantrel/map_view.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/registration.hpp"
#include "vantrel/schema_fingerprint.hpp"

namespace vantrel {

namespace {

// The map type and the record member are template parameters, so one helper serves both map views;
// the view is tied to self.
template <class Map, Map BatchEncodingRecord::*Member>
nb::object record_map_view(nb::handle self, const char* entry) {
    BatchEncodingRecord& record = batch_encoding_native(self, entry);
    return make_map_view<Map>(self, record.*Member);
}

// Target names are materialized before the dict is built, so they appear among the attributes.
nb::dict graph_attrs(nb::handle self) {
    BatchEncodingRecord& record = batch_encoding_native(self, "graph_attrs");
    materialize_target_names(record);
    return batch_encoding_graph_attrs_dict(record);
}

nb::object as_hetero(nb::handle self) {
    const BatchEncodingRecord& record = batch_encoding_native(self, "as_hetero");
    // Only a "hetero" record gets the heterogeneous view.
    if (record.graph_kind != "hetero")
        throw std::invalid_argument("BatchEncoding graph_kind mismatch: expected 'hetero'");
    return make_hetero_batch_encoding_view(self);
}

nb::object as_homo(nb::handle self) {
    const BatchEncodingRecord& record = batch_encoding_native(self, "as_homo");
    // Flat records are accepted here as well as homo ones, but their schema must still have at
    // most one node type and one edge type.
    if (record.graph_kind != "homo" && record.graph_kind != "flat")
        throw std::invalid_argument("BatchEncoding graph_kind mismatch: expected 'homo' or 'flat'");
    if (record.schema.node_types.size() > 1 || record.schema.edge_types.size() > 1)
        throw std::invalid_argument(
            "BatchEncoding.as_homo() expects schema with at most one node type and one edge type");
    return make_homo_batch_encoding_view(self);
}

void set_field(nb::handle self, const std::string& key, nb::handle value) {
    BatchEncodingRecord& record = batch_encoding_native(self, "set_field");
    // After a successful write the tensor cache is dropped, because cached tensors may come from
    // the old value.
    set_batch_encoding_field(record, key, value);
    drop_batch_encoding_tensor_cache(self);
}

void set_fields(nb::handle self, const nb::dict& values) {
    BatchEncodingRecord& record = batch_encoding_native(self, "set_fields");
    try {
        set_batch_encoding_fields(record, values);
    } catch (...) {
        // Items before the failing one stay set, so their cached tensors are stale too.
        drop_batch_encoding_tensor_cache(self);
        throw;
    }
    drop_batch_encoding_tensor_cache(self);
}

bool has_field(nb::handle self, const std::string& key) {
    return batch_encoding_has_graph_field(batch_encoding_native(self, "has_field"), key);
}

nb::object get_field(nb::handle self, const std::string& key) {
    return batch_encoding_get_field(batch_encoding_native(self, "get_field"), key, self);
}

nb::dict as_dict(nb::handle self) { return batch_encoding_as_dict(batch_encoding_native(self, "as_dict"), self); }

nb::object as_pyg(nb::handle self, std::optional<bool> as_batch, bool include_python_attrs) {
    BatchEncodingRecord& record = batch_encoding_native(self, "as_pyg");
    // self is passed as owner, so the PyG tensors are lent from this record with no copy.
    // Python-side attributes are added afterwards only when include_python_attrs is set.
    nb::object result = batch_encoding_as_pyg(record, as_batch, self);
    if (include_python_attrs) set_python_attrs_on_pyg(self, result, as_batch, record);
    return result;
}

}  // namespace

nb::list batch_encoding_node_types(const BatchEncodingRecord& record) {
    nb::list result;
    // The types are listed in schema order as Python strings.
    for (const std::string& type : record.schema.node_types) result.append(nb::str(type.data(), type.size()));
    return result;
}

nb::list batch_encoding_edge_types(const BatchEncodingRecord& record) {
    nb::list result;
    // Each edge type becomes a (src, rel, dst) tuple of strings.
    for (const EdgeType& e : record.schema.edge_types)
        result.append(nb::make_tuple(nb::str(e.src.data(), e.src.size()), nb::str(e.rel.data(), e.rel.size()),
                                     nb::str(e.dst.data(), e.dst.size())));
    return result;
}

nb::dict batch_encoding_node_feature_dims_dict(const BatchEncodingRecord& encoding) {
    nb::dict result;
    // Builds a fresh dict snapshot, unlike node_feature_dims_view, which returns a view.
    for (const auto& [type, dim] : encoding.node_feature_dims) result[nb::str(type.data(), type.size())] = dim;
    return result;
}

nb::dict batch_encoding_graph_attrs_dict(const BatchEncodingRecord& encoding) {
    nb::dict result;
    for (const auto& [key, value] : encoding.graph_attrs)
        result[nb::str(key.data(), key.size())] = graph_attr_to_python(value);
    return result;
}

std::optional<nb::object> batch_encoding_graph_attr(BatchEncodingRecord& encoding, std::string_view name) {
    // target_names is materialized only when it is the attribute asked for; a missing name yields
    // nullopt.
    if (name == "target_names") materialize_target_names(encoding);
    auto it = encoding.graph_attrs.find(name);
    if (it == encoding.graph_attrs.end()) return std::nullopt;
    return graph_attr_to_python(it->second);
}

std::int64_t batch_encoding_num_nodes(const BatchEncodingRecord& encoding) {
    std::int64_t total = 0;
    // Node counts of all types are summed through checked_add, with a label that names the
    // property.
    for (const auto& [type, count] : encoding.node_counts) total = checked_add(total, count, "BatchEncoding num_nodes");
    return total;
}

std::int64_t batch_encoding_num_edges(const BatchEncodingRecord& encoding) {
    std::int64_t total = 0;
    for (const auto& [key, column] : encoding.columns) {
        const std::size_t pos = key.find(kEdgeIndexMarker);
        if (pos == std::string::npos) continue;
        const std::size_t next = pos + kEdgeIndexMarker.size();
        // Only edge-index columns whose marker is followed by '0' are counted, so each edge type
        // adds its value count once, not once per row.
        if (next < key.size() && key[next] == '0')
            total = checked_add(total, static_cast<std::int64_t>(value_count(column.values)),
                                "BatchEncoding num_edges");
    }
    return total;
}


void register_batch_encoding(nb::module_& m) {
    // The map views, the builder and the encoding views are registered before the BatchEncoding
    // class.
    register_map_view<FlagMap>(m);
    register_map_view<FeatureDimMap>(m);
    register_batch_builder(m);
    register_batch_encoding_views(m);

    // dynamic_attr lets instances take attributes beyond the bound ones.
    BatchEncodingClass cls(m, "BatchEncoding", nb::dynamic_attr(), nb::type_slots(batch_encoding_type_slots()));
    cls.def(nb::init<>())
        .def_prop_ro("num_graphs", [](const BatchEncodingRecord& r) { return r.num_graphs; })
        .def_prop_ro("num_nodes", &batch_encoding_num_nodes)
        .def_prop_ro("num_edges", &batch_encoding_num_edges)
        .def_prop_ro("node_types", &batch_encoding_node_types)
        .def_prop_ro("edge_types", &batch_encoding_edge_types)
        .def_prop_ro("graph_kind", [](const BatchEncodingRecord& r) { return r.graph_kind; })
        .def_prop_ro("schema", [](BatchEncodingRecord& r) -> Schema& { return r.schema; },
                     nb::rv_policy::reference_internal)
        .def_prop_ro("schema_flags", [](nb::handle self) {
            // Yields the same view as schema_flags_view; only the entry name given to
            // batch_encoding_native differs.
            return record_map_view<FlagMap, &BatchEncodingRecord::schema_flags>(self, "schema_flags");
        })
        .def_prop_ro("node_feature_dims", &batch_encoding_node_feature_dims_dict)
        .def_prop_ro("graph_attrs", &graph_attrs)
        .def("schema_flags_view", [](nb::handle self) {
            return record_map_view<FlagMap, &BatchEncodingRecord::schema_flags>(self, "schema_flags_view");
        })
        .def("node_feature_dims_view", [](nb::handle self) {
            return record_map_view<FeatureDimMap, &BatchEncodingRecord::node_feature_dims>(self,
                                                                                          "node_feature_dims_view");
        })
        .def("set_field", &set_field, nb::arg("key"), nb::arg("value").none(),
             nb::sig("def set_field(self, key: str, value: object) -> None"))
        .def("set_fields", &set_fields, nb::arg("values"))
        .def("collate_spec", &batch_encoding_collate_spec, nb::sig("def collate_spec(self) -> dict"))
        .def("has_field", &has_field, nb::arg("key"))
        .def("get_field", &get_field, nb::arg("key"), nb::sig("def get_field(self, key: str) -> object"))
        .def("as_dict", &as_dict, nb::sig("def as_dict(self) -> dict"))
        .def("as_pyg", &as_pyg, nb::arg("as_batch").none() = nb::none(), nb::arg("include_python_attrs") = true,
             nb::sig("def as_pyg(self, as_batch: bool | None = None, include_python_attrs: bool = True) -> "
                     "vantrel.encoders.types.PygDataLike"))
        .def("as_hetero", &as_hetero)
        .def("as_homo", &as_homo)
        .def("schema_fingerprint", [](const BatchEncodingRecord& r) { return schema_fingerprint(r); });
    // The device, attribute, text and persistence bindings are added to the class after the core
    // methods.
    bind_batch_encoding_device(cls);
    bind_batch_encoding_attributes(cls);
    bind_batch_encoding_text(cls);
    bind_batch_encoding_persistence(cls);
    // Names the two methods that return map views.
    cls.attr("__vantrel_map_view_methods__") = nb::make_tuple("schema_flags_view", "node_feature_dims_view");

    m.def("_set_batch_encoding_collate_spec",
          [](nb::handle encoding, const nb::dict& specs) { set_batch_encoding_collate_spec(encoding, specs); },
          nb::arg("encoding"),
          nb::arg("specs"), nb::sig("def _set_batch_encoding_collate_spec(encoding: object, specs: dict) -> None"));
    m.def("batch_encodings",
          [](const nb::sequence& encodings, nb::handle collate_spec, bool fast_path) {
              // Collation of a sequence of encodings into one BatchEncoding, with an optional
              // collate spec and the fast_path flag passed through.
              return collate_batch_encodings(encodings, collate_spec, fast_path);
          },
          nb::arg("encodings"), nb::arg("collate_spec").none() = nb::none(),
          nb::arg("fast_path") = false,
          nb::sig("def batch_encodings(encodings, collate_spec=None, fast_path=False) -> BatchEncoding"));
}

}  // namespace vantrel
