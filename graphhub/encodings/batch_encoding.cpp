// Python class BatchEncoding: the built batch, its properties and its field assignment.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/build_pyg.hpp"
#include "vantrel/field_values.hpp"
#include "vantrel/map_view.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/registration.hpp"

namespace vantrel {

namespace {

constexpr const char* kTensorCacheKey = "__vantrel_tensor_cache__";

template <class Map, Map BatchEncodingRecord::*Member>
nb::object record_map_view(nb::handle self, const char* entry) {
    BatchEncodingRecord& record = batch_encoding_native(self, entry);
    return make_map_view<Map>(self, record.*Member);
}

nb::list node_types(const BatchEncodingRecord& record) {
    nb::list result;
    for (const std::string& type : record.schema.node_types) result.append(nb::str(type.data(), type.size()));
    return result;
}

nb::list edge_types(const BatchEncodingRecord& record) {
    nb::list result;
    for (const EdgeType& e : record.schema.edge_types)
        result.append(nb::make_tuple(nb::str(e.src.data(), e.src.size()), nb::str(e.rel.data(), e.rel.size()),
                                     nb::str(e.dst.data(), e.dst.size())));
    return result;
}

nb::dict node_feature_dims(const BatchEncodingRecord& record) {
    nb::dict result;
    for (const auto& [type, dim] : record.node_feature_dims) result[nb::str(type.data(), type.size())] = dim;
    return result;
}

nb::dict graph_attrs(nb::handle self) {
    BatchEncodingRecord& record = batch_encoding_native(self, "graph_attrs");
    materialize_target_names(record);
    nb::dict result;
    for (const auto& [key, value] : record.graph_attrs)
        result[nb::str(key.data(), key.size())] = graph_attr_to_python(value);
    return result;
}

nb::object as_hetero(nb::handle self) {
    const BatchEncodingRecord& record = batch_encoding_native(self, "as_hetero");
    if (record.graph_kind != "hetero")
        throw std::invalid_argument("BatchEncoding graph_kind mismatch: expected 'hetero'");
    return make_hetero_batch_encoding_view(self);
}

nb::object as_homo(nb::handle self) {
    const BatchEncodingRecord& record = batch_encoding_native(self, "as_homo");
    if (record.graph_kind != "homo" && record.graph_kind != "flat")
        throw std::invalid_argument("BatchEncoding graph_kind mismatch: expected 'homo' or 'flat'");
    if (record.schema.node_types.size() > 1 || record.schema.edge_types.size() > 1)
        throw std::invalid_argument(
            "BatchEncoding.as_homo() expects schema with at most one node type and one edge type");
    return make_homo_batch_encoding_view(self);
}

void set_field(nb::handle self, const std::string& key, nb::handle value) {
    BatchEncodingRecord& record = batch_encoding_native(self, "set_field");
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

}  // namespace

BatchEncodingRecord& batch_encoding_native(nb::handle self, const char* entry) {
    if (BatchEncodingRecord* record = native_instance_ptr<BatchEncodingRecord>(self)) return *record;
    std::string message = "BatchEncoding.";
    message += entry;
    message += " called with invalid instance";
    throw std::invalid_argument(message);
}

std::int64_t batch_encoding_num_nodes(const BatchEncodingRecord& encoding) {
    std::int64_t total = 0;
    for (const auto& [type, count] : encoding.node_counts) total = checked_add(total, count, "BatchEncoding num_nodes");
    return total;
}

std::int64_t batch_encoding_num_edges(const BatchEncodingRecord& encoding) {
    std::int64_t total = 0;
    for (const auto& [key, column] : encoding.columns) {
        const std::size_t pos = key.find(kEdgeIndexMarker);
        if (pos == std::string::npos) continue;
        const std::size_t next = pos + kEdgeIndexMarker.size();
        if (next < key.size() && key[next] == '0')
            total = checked_add(total, static_cast<std::int64_t>(value_count(column.values)),
                                "BatchEncoding num_edges");
    }
    return total;
}


void drop_batch_encoding_tensor_cache(nb::handle self) {
    nb::object dict = nb::steal(PyObject_GenericGetDict(self.ptr(), nullptr));
    if (!dict.is_valid()) throw nb::python_error();
    nb::str key(kTensorCacheKey);
    const int present = PyDict_Contains(dict.ptr(), key.ptr());
    if (present < 0) throw nb::python_error();
    if (present == 1 && PyDict_DelItem(dict.ptr(), key.ptr()) != 0) throw nb::python_error();
}

void register_batch_encoding(nb::module_& m) {
    register_map_view<FlagMap>(m);
    register_map_view<FeatureDimMap>(m);
    register_batch_builder(m);
    register_batch_encoding_views(m);

    nb::class_<BatchEncodingRecord> cls(m, "BatchEncoding", nb::dynamic_attr());
    cls.def(nb::init<>())
        .def_prop_ro("num_graphs", [](const BatchEncodingRecord& r) { return r.num_graphs; })
        .def_prop_ro("num_nodes", &batch_encoding_num_nodes)
        .def_prop_ro("num_edges", &batch_encoding_num_edges)
        .def_prop_ro("node_types", &node_types)
        .def_prop_ro("edge_types", &edge_types)
        .def_prop_ro("graph_kind", [](const BatchEncodingRecord& r) { return r.graph_kind; })
        .def_prop_ro("schema", [](BatchEncodingRecord& r) -> Schema& { return r.schema; },
                     nb::rv_policy::reference_internal)
        .def_prop_ro("schema_flags", [](nb::handle self) {
            return record_map_view<FlagMap, &BatchEncodingRecord::schema_flags>(self, "schema_flags");
        })
        .def_prop_ro("node_feature_dims", &node_feature_dims)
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
        .def("as_hetero", &as_hetero)
        .def("as_homo", &as_homo);
    cls.attr("__vantrel_map_view_methods__") = nb::make_tuple("schema_flags_view", "node_feature_dims_view");
}

}  // namespace vantrel
