// Writing an encoding's state dict: plain Python values, with one bytes object per column
// and field vector.

#include <Python.h>

#include <span>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "batch_encoding_state.hpp"
#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/flat_record.hpp"
#include "vantrel/graph_field_dict.hpp"
#include "vantrel/lent_buffers.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/schema_dict.hpp"
#include "vantrel/state_payload.hpp"

namespace vantrel {

namespace {

nb::str py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

// "raw" of a payload: a bytes copy, or a view pinned by `pins`. Empty vectors always give the
// one empty bytes object, so that pickle's memo treats them exactly as it treats copies.
nb::object raw_bytes(const GraphFieldValues& values, PinnedBuffers* pins) {
    const std::span<const std::byte> bytes = payload_bytes(values);
    if (pins == nullptr || bytes.empty()) return nb::bytes(bytes.data(), bytes.size());
    return pins->view(bytes);
}

nb::dict values_payload(const GraphFieldValues& values, PinnedBuffers* pins) {
    nb::dict payload;
    payload["dtype"] = py_str(payload_dtype_text(values));
    payload["length"] = value_count(values);
    payload["raw"] = raw_bytes(values, pins);
    return payload;
}

nb::dict column_payload(const TensorColumn& column, PinnedBuffers* pins) {
    nb::dict payload;
    payload["dim"] = column.dim;
    payload.update(values_payload(column.values, pins));
    return payload;
}

nb::dict graph_field_payload(const GraphFieldStorage& field, PinnedBuffers* pins) {
    nb::dict payload;
    payload["spec"] = graph_field_spec_to_dict(field.spec);
    payload.update(values_payload(field.values, pins));
    payload["ptr"] = nb::cast(field.ptr);
    return payload;
}

template <class Map, class Convert>
nb::dict dict_of(const Map& map, Convert&& convert) {
    nb::dict result;
    for (const auto& [key, value] : map) result[py_str(key)] = convert(value);
    return result;
}

auto as_is = [](const auto& value) { return nb::cast(value); };

}  // namespace

PinnedBuffers::~PinnedBuffers() {
    // A view that outlived its use (kept by a traceback, found by gc) no longer reads anything.
    for (const nb::object& view : views_) PyPickleBuffer_Release(view.ptr());
    for (const void* data : pinned_) lent_buffers::release(data);
}

nb::object PinnedBuffers::view(std::span<const std::byte> bytes) {
    nb::object memory = nb::steal(PyMemoryView_FromMemory(
        const_cast<char*>(reinterpret_cast<const char*>(bytes.data())), static_cast<Py_ssize_t>(bytes.size()),
        PyBUF_READ));
    if (!memory.is_valid()) throw nb::python_error();
    nb::object buffer = nb::steal(PyPickleBuffer_FromObject(memory.ptr()));
    if (!buffer.is_valid()) throw nb::python_error();
    views_.push_back(buffer);
    pinned_.push_back(bytes.data());
    lent_buffers::acquire(bytes.data());
    return buffer;
}

nb::dict batch_encoding_to_state(nb::handle self, bool include_metadata, PinnedBuffers* pins) {
    BatchEncodingRecord& record =
        native_instance<BatchEncodingRecord>(self, "BatchEncoding state extraction called with invalid instance");
    validate_batch_encoding_graph_fields(record, "BatchEncoding state extraction");
    // Field assignments can make a flat batch's fields disagree with its tuples; such a state
    // would not load again, so it is not written.
    check_flat_record_fields(record);
    materialize_target_names(record);

    nb::dict state;
    state["format_version"] = 1;
    state["graph_kind"] = py_str(record.graph_kind);
    state["num_graphs"] = record.num_graphs;
    state["schema_flags"] = dict_of(record.schema_flags, as_is);
    state["node_feature_dims"] = batch_encoding_node_feature_dims_dict(record);
    state["graph_attrs"] = batch_encoding_graph_attrs_dict(record);
    state["graph_fields"] = dict_of(record.graph_fields, [&](const auto& f) { return graph_field_payload(f, pins); });
    state["ptrs"] = dict_of(record.ptrs, as_is);
    state["node_counts"] = dict_of(record.node_counts, as_is);
    state["schema"] = schema_to_dict(record.schema);
    state["node_names"] = include_metadata ? dict_of(record.node_names, as_is) : nb::dict();
    state["object_names"] = include_metadata ? nb::cast(record.object_names) : nb::object(nb::list());
    state["columns"] = dict_of(record.columns, [&](const auto& c) { return column_payload(c, pins); });

    PyObject* attrs = PyDict_Copy(instance_attribute_dict(self).ptr());
    if (attrs == nullptr) throw nb::python_error();
    nb::dict python_attrs = nb::steal<nb::dict>(attrs);
    if (PyDict_DelItemString(attrs, "__vantrel_tensor_cache__") != 0) PyErr_Clear();
    if (PyDict_Size(attrs) > 0) state["python_attrs"] = python_attrs;
    return state;
}

}  // namespace vantrel
