// Reading an encoding's state dict into a new record. Every value comes from outside: types
// are checked, byte payloads must match their element counts before anything is copied, and
// the finished record must pass the structural check before anyone sees it.

#include <Python.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "batch_encoding_state.hpp"
#include "vantrel/batch_encoding_checks.hpp"
#include "vantrel/graph_field_dict.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/python_errors.hpp"
#include "vantrel/schema_dict.hpp"
#include "vantrel/state_payload.hpp"

namespace vantrel {

namespace {

// Failed conversions are the binding layer's kind of error (RuntimeError) until a guard puts
// the key they belong to in front of them.
[[noreturn]] void expected(const char* what, nb::handle value) {
    throw std::runtime_error(fmt::format("expected {}, got {}", what, Py_TYPE(value.ptr())->tp_name));
}

// The value under `key`, or the KeyError of a dict lookup.
nb::object lookup(const nb::dict& d, const char* key) {
    nb::str name(key);
    PyObject* value = PyDict_GetItemWithError(d.ptr(), name.ptr());
    if (value != nullptr) return nb::borrow(value);
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name.ptr());
    throw nb::python_error();
}

bool has_key(const nb::dict& d, const char* key) {
    const int present = PyDict_Contains(d.ptr(), nb::str(key).ptr());
    if (present < 0) throw nb::python_error();
    return present == 1;
}

nb::dict dict_value(nb::handle value) {
    if (!PyDict_Check(value.ptr())) expected("a dict", value);
    return nb::borrow<nb::dict>(value);
}

// (key, value) pairs held apart from the dict: converting them runs str(), which may change it.
nb::list dict_items(nb::handle value) {
    PyObject* items = PyDict_Items(dict_value(value).ptr());
    if (items == nullptr) throw nb::python_error();
    return nb::steal<nb::list>(items);
}

std::int64_t int64_value(nb::handle value) {
    // Integers and objects with __index__ (NumPy integers); never floats.
    if (!PyIndex_Check(value.ptr())) expected("an int", value);
    nb::object index = nb::steal(PyNumber_Index(value.ptr()));
    if (!index.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) throw std::overflow_error("int does not fit in 64 bits");
    if (result == -1 && PyErr_Occurred()) throw nb::python_error();
    return result;
}

std::int32_t int32_value(nb::handle value) {
    const std::int64_t result = int64_value(value);
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("int does not fit in 32 bits");
    return static_cast<std::int32_t>(result);
}

bool bool_value(nb::handle value) {
    if (value.ptr() != Py_True && value.ptr() != Py_False) expected("True or False", value);
    return value.ptr() == Py_True;
}

std::string str_value(nb::handle value) {
    if (!PyUnicode_Check(value.ptr())) expected("a str", value);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (data == nullptr) throw nb::python_error();
    return std::string(data, static_cast<std::size_t>(size));
}

bool is_sequence(nb::handle value) {
    PyObject* v = value.ptr();
    return PySequence_Check(v) && !PyUnicode_Check(v) && !PyBytes_Check(v) && !PyByteArray_Check(v);
}

// The items of a sequence (not a str or bytes), held apart from it.
nb::tuple sequence_items(nb::handle value) {
    if (!is_sequence(value)) expected("a sequence", value);
    PyObject* items = PySequence_Tuple(value.ptr());
    if (items == nullptr) throw nb::python_error();
    return nb::steal<nb::tuple>(items);
}

template <class T, T (*convert)(nb::handle)>
std::vector<T> vector_of(nb::handle value) {
    nb::tuple items = sequence_items(value);
    std::vector<T> result;
    result.reserve(items.size());
    for (nb::handle item : items) result.push_back(convert(item));
    return result;
}

constexpr auto int64_vector = vector_of<std::int64_t, int64_value>;
constexpr auto str_vector = vector_of<std::string, str_value>;

// The bytes of a bytes object, valid while `value` lives.
std::span<const std::byte> bytes_value(nb::handle value) {
    if (!PyBytes_Check(value.ptr())) expected("bytes", value);
    return std::as_bytes(std::span(PyBytes_AS_STRING(value.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr()))));
}

// Tried as int, str, list of int, list of str, in that order.
GraphAttrValue graph_attr_value(nb::handle value) {
    if (PyIndex_Check(value.ptr())) return int64_value(value);
    if (PyUnicode_Check(value.ptr())) return str_value(value);
    if (is_sequence(value)) {
        nb::tuple items = sequence_items(value);
        bool all_int = true, all_str = true;
        for (nb::handle item : items) {
            all_int = all_int && PyIndex_Check(item.ptr());
            all_str = all_str && PyUnicode_Check(item.ptr());
        }
        if (all_int) return int64_vector(items);
        if (all_str) return str_vector(items);
    }
    expected("an int, a str, a list of int or a list of str", value);
}

std::string key_text(nb::handle key) { return py::to_std_string(key); }

// Reads state[key] with every error put behind "Failed to parse state['<key>']: ".
template <class Read>
auto guarded(const char* key, Read&& read) {
    return with_error_prefix(fmt::format("Failed to parse state['{}']: ", key), read);
}

// Reads each entry of the dict state[key] under its own guard, "... entry: ".
template <class ReadEntry>
void guarded_entries(const nb::dict& state, const char* key, ReadEntry&& read_entry) {
    nb::list items = guarded(key, [&] { return dict_items(lookup(state, key)); });
    const std::string prefix = fmt::format("Failed to parse state['{}'] entry: ", key);
    for (nb::handle item : items) with_error_prefix(prefix, [&] { read_entry(key_text(item[0]), item[1]); });
}

using PayloadDecoder = GraphFieldValues (*)(std::string_view, std::int64_t, std::span<const std::byte>);

// "dtype", "length" and "raw" of a payload, in that order, then the values they describe.
GraphFieldValues payload_values(const nb::dict& payload, PayloadDecoder decode) {
    const std::string dtype = key_text(lookup(payload, "dtype"));
    const std::int64_t length = int64_value(lookup(payload, "length"));
    nb::object raw = lookup(payload, "raw");
    return decode(dtype, length, bytes_value(raw));
}

GraphFieldStorage graph_field_from_payload(nb::handle value) {
    nb::dict payload = dict_value(value);
    GraphFieldStorage storage;
    storage.spec = graph_field_spec_from_dict(dict_value(lookup(payload, "spec")));
    storage.ptr = int64_vector(lookup(payload, "ptr"));
    storage.values = payload_values(payload, &decode_graph_field_payload);
    return storage;
}

TensorColumn column_from_payload(nb::handle value) {
    nb::dict payload = dict_value(value);
    TensorColumn column;
    column.dim = int32_value(lookup(payload, "dim"));
    column.values = payload_values(payload, &decode_column_payload);
    return column;
}

}  // namespace

GraphFieldMap graph_fields_from_state(const nb::dict& fields) {
    GraphFieldMap result;
    for (nb::handle item : dict_items(fields)) result.insert_or_assign(key_text(item[0]), graph_field_from_payload(item[1]));
    return result;
}

BatchEncodingRecord batch_encoding_from_state(const nb::dict& state) {
    if (int64_value(lookup(state, "format_version")) != 1)
        throw std::invalid_argument("Unsupported BatchEncoding format version");

    BatchEncodingRecord r;
    guarded("graph_kind", [&] { r.graph_kind = key_text(lookup(state, "graph_kind")); });
    guarded("num_graphs", [&] { r.num_graphs = int64_value(lookup(state, "num_graphs")); });
    guarded("schema_flags", [&] {
        for (nb::handle item : dict_items(lookup(state, "schema_flags")))
            r.schema_flags.insert_or_assign(key_text(item[0]), bool_value(item[1]));
    });
    guarded_entries(state, "node_feature_dims", [&](std::string type, nb::handle value) {
        r.node_feature_dims.insert_or_assign(std::move(type), int32_value(value));
    });
    guarded_entries(state, "graph_attrs", [&](std::string name, nb::handle value) {
        r.graph_attrs.insert_or_assign(std::move(name), graph_attr_value(value));
    });
    if (has_key(state, "graph_fields"))
        guarded("graph_fields", [&] { r.graph_fields = graph_fields_from_state(dict_value(lookup(state, "graph_fields"))); });
    guarded_entries(state, "ptrs", [&](std::string type, nb::handle value) {
        r.ptrs.insert_or_assign(std::move(type), int64_vector(value));
    });
    guarded("node_counts", [&] {
        for (nb::handle item : dict_items(lookup(state, "node_counts")))
            r.node_counts.insert_or_assign(key_text(item[0]), int64_value(item[1]));
    });
    guarded("schema", [&] { r.schema = schema_from_dict(dict_value(lookup(state, "schema"))); });
    guarded_entries(state, "node_names", [&](std::string type, nb::handle value) {
        r.node_names.insert_or_assign(std::move(type), str_vector(value));
    });
    guarded("object_names", [&] { r.object_names = str_vector(lookup(state, "object_names")); });
    // Column entries are read unguarded: their messages reach the caller as they are.
    nb::list columns = guarded("columns", [&] { return dict_items(lookup(state, "columns")); });
    for (nb::handle item : columns) r.columns.insert_or_assign(key_text(item[0]), column_from_payload(item[1]));
    // Each key read well may still disagree with the others; every reader of a record relies
    // on their agreement, so the state is refused under the key at fault.
    try {
        check_loaded_batch_encoding(r);
    } catch (const InvalidBatchEncodingRecord& e) {
        throw std::invalid_argument(fmt::format("Failed to parse state['{}']: {}", e.member(), e.detail()));
    }
    return r;
}

nb::dict python_attrs_from_state(const nb::dict& state) {
    if (!has_key(state, "python_attrs")) return nb::dict();
    return guarded("python_attrs", [&] {
        PyObject* copy = PyDict_Copy(dict_value(lookup(state, "python_attrs")).ptr());
        if (copy == nullptr) throw nb::python_error();
        nb::dict attrs = nb::steal<nb::dict>(copy);
        if (PyDict_DelItemString(attrs.ptr(), "__vantrel_tensor_cache__") != 0) PyErr_Clear();
        return attrs;
    });
}

}  // namespace vantrel
