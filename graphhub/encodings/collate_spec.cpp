// The collate_spec grammar: an attribute name maps to None, a mode text, or a dict with
// "dtype", "mode", "dim", "cat_dim" and "inc".

#include "collate_spec.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/graph_field_dict.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// The instance-dict key under which an encoding keeps its merged collate spec.
constexpr const char* kCollateSpecKey = "__vantrel_collate_spec__";
// The order of these keys is the order of the structured binding in spec_of_entry_dict; reordering
// one without the other mixes up the values.
constexpr std::array<std::string_view, 5> kEntryKeys = {"dtype", "mode", "dim", "cat_dim", "inc"};

// The items of a dict, held by a list: str() of a key may run code that changes the dict.
nb::list dict_items(nb::handle dict) {
    // PyDict_Items returns a new list, which is stolen rather than borrowed.
    nb::object items = nb::steal(PyDict_Items(dict.ptr()));
    if (!items.is_valid()) throw nb::python_error();
    return nb::borrow<nb::list>(items);
}

// A value read as a text must already be a str: other objects are refused, not converted.
std::string exact_text(std::string_view name, const char* what, nb::handle value) {
    // PyUnicode_Check also accepts str subclasses.
    if (!PyUnicode_Check(value.ptr()))
        throw std::invalid_argument(fmt::format("Field '{}' {} must be a str", name, what));
    return py::to_std_string(value);
}

PythonFieldDType dtype_of(nb::handle value) {
    // The builtin types themselves map directly: str to STR, float to F32, int to I64; any other
    // value is converted to text and parsed.
    if (value.is(py::builtins_str_type())) return PythonFieldDType::STR;
    if (value.is(py::builtins_float_type())) return PythonFieldDType::F32;
    if (value.is(py::builtins_int_type())) return PythonFieldDType::I64;
    return parse_python_field_dtype(py::to_std_string(value));
}

// An inc dict value present under `key`, or none.
std::optional<nb::object> inc_entry(nb::handle inc, const char* key) {
    // A borrowed reference; null with no error set means the key is absent.
    PyObject* value = PyDict_GetItemString(inc.ptr(), key);
    if (value == nullptr) {
        if (PyErr_Occurred()) throw nb::python_error();
        return std::nullopt;
    }
    return nb::borrow(value);
}

GraphFieldInc inc_of(std::string_view name, nb::handle value) {
    GraphFieldInc inc;
    if (!PyDict_Check(value.ptr())) throw std::invalid_argument(fmt::format("Field '{}' inc must be a dict", name));
    if (auto kind = inc_entry(value, "kind")) inc.kind = parse_graph_field_inc_kind(exact_text(name, "inc kind", *kind));
    // field_key is read only for FIELD_OFFSET and node_type only for NODE_OFFSET; other kinds need
    // neither.
    if (inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
        auto key = inc_entry(value, "field_key");
        if (!key) throw std::invalid_argument(fmt::format("Field '{}' inc FIELD_OFFSET requires field_key", name));
        inc.field_key = exact_text(name, "inc field_key", *key);
    } else if (inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
        auto type = inc_entry(value, "node_type");
        if (!type) throw std::invalid_argument(fmt::format("Field '{}' inc NODE_OFFSET requires node_type", name));
        inc.node_type = exact_text(name, "inc node_type", *type);
    }
    return inc;
}

PythonFieldSpec spec_of_entry_dict(std::string_view name, nb::handle entry) {
    // Every key is checked before any value is read; values are then read in a fixed order.
    std::array<nb::object, kEntryKeys.size()> values;
    for (nb::handle item : dict_items(entry)) {
        const std::string key = py::to_std_string(item[0]);
        auto slot = std::find(kEntryKeys.begin(), kEntryKeys.end(), key);
        if (slot == kEntryKeys.end())
            throw std::invalid_argument(fmt::format("Unsupported collate spec key '{}' for field '{}'", key, name));
        // If two keys have the same str() text, the later item's value replaces the earlier one.
        values[static_cast<std::size_t>(slot - kEntryKeys.begin())] = nb::borrow(item[1]);
    }
    const auto& [dtype, mode, dim, cat_dim, inc] = values;
    PythonFieldSpec spec;
    if (dtype.is_valid()) spec.dtype = dtype_of(dtype);
    if (mode.is_valid()) spec.mode = parse_python_field_mode(exact_text(name, "mode", mode));
    // nb::cast raises when dim is not convertible to a 32-bit integer.
    if (dim.is_valid()) spec.dim = nb::cast<std::int32_t>(dim);
    if (cat_dim.is_valid()) spec.cat_dim = normalized_cat_dim(nb::cast<std::int32_t>(cat_dim));
    // An inc of None is treated the same as a missing inc.
    if (inc.is_valid() && !inc.is_none()) spec.inc = inc_of(name, inc);
    return spec;
}

}  // namespace

PythonFieldSpec python_field_spec_from_entry(std::string_view name, nb::handle entry) {
    PythonFieldSpec spec;
    // None marks the entry unspecified and returns before validation.
    if (entry.is_none()) {
        spec.unspecified = true;
        return spec;
    }
    if (PyUnicode_Check(entry.ptr())) {
        // A bare str is only a mode; dtype, dim, cat_dim and inc keep their defaults.
        spec.mode = parse_python_field_mode(py::to_std_string(entry));
    } else if (PyDict_Check(entry.ptr())) {
        spec = spec_of_entry_dict(name, entry);
    } else {
        throw std::invalid_argument(fmt::format("Collate spec for '{}' must be a dict or mode string", name));
    }
    // The grammar is checked above; this checks the resulting spec's values.
    validate_python_field_spec(name, spec);
    return spec;
}

PythonFieldSpecMap python_field_specs_from_dict(nb::handle specs) {
    PythonFieldSpecMap map;
    for (nb::handle item : dict_items(specs)) {
        const std::string name = py::to_std_string(item[0]);
        // This check sits outside the try, so its message is not wrapped with the entry prefix.
        if (name.empty()) throw std::invalid_argument("Python collate_spec keys must be non-empty");
        try {
            // A later key whose text equals an earlier one replaces it.
            map.insert_or_assign(name, python_field_spec_from_entry(name, item[1]));
        } catch (const std::exception& e) {
            throw std::invalid_argument(fmt::format("Failed to parse collate_spec entry for key '{}': {}", name, e.what()));
        }
    }
    return map;
}

nb::dict python_field_specs_to_dict(const PythonFieldSpecMap& specs) {
    nb::dict out;
    for (const auto& [name, spec] : specs) {
        nb::dict entry;
        entry["dtype"] = python_field_dtype_name(spec.dtype);
        entry["mode"] = graph_field_mode_text(spec.mode);
        // Non-numeric specs are written without dim, cat_dim and inc.
        if (is_numeric(spec.dtype)) {
            entry["dim"] = spec.dim;
            entry["cat_dim"] = spec.cat_dim;
            entry["inc"] = graph_field_inc_to_dict(spec.inc);
        }
        out[nb::str(name.data(), name.size())] = entry;
    }
    return out;
}

void check_collate_spec_entry(std::string_view name, const PythonFieldSpec& spec, bool native,
                              const KeySet& native_keys) {
    if (native || is_internal_attr_key(name) || is_pyg_reserved_key(name))
        throw std::invalid_argument(fmt::format("Python collate_spec key '{}' collides with a reserved/native key", name));
    // Only RAGGED_CAT adds an offsets field, so only it has a second name to check; "tokens" is
    // checked as "tokens_ptr".
    if (spec.mode != GraphFieldMode::RAGGED_CAT) return;
    const std::string ptr_key = std::string(name) + "_ptr";
    if (native_keys.contains(ptr_key) || is_internal_attr_key(ptr_key) || is_pyg_reserved_key(ptr_key))
        throw std::invalid_argument(
            fmt::format("Python collate_spec key '{}' collides with reserved ptr key '{}'", name, ptr_key));
}

nb::object batch_encoding_collate_spec(nb::handle encoding) {
    nb::dict dict = instance_attribute_dict(encoding);
    // Borrowed reference; the dict returned below is the stored object itself, not a copy.
    PyObject* stored = PyDict_GetItemString(dict.ptr(), kCollateSpecKey);
    if (stored == nullptr) {
        if (PyErr_Occurred()) throw nb::python_error();
        return nb::dict();
    }
    if (!PyDict_Check(stored)) throw std::invalid_argument("BatchEncoding internal collate_spec must be a dict");
    return nb::borrow(stored);
}

void set_batch_encoding_collate_spec(nb::handle encoding, nb::handle specs) {
    // The new specs are parsed and checked, and the stored spec re-parsed, before anything is
    // written, so a malformed stored dict also fails here.
    const PythonFieldSpecMap added = python_field_specs_from_dict(specs);
    const BatchEncodingRecord& record = native_instance<BatchEncodingRecord>(
        encoding, "internal collate_spec registration called with invalid BatchEncoding instance");
    const KeySet keys = batch_encoding_native_field_keys(record);
    for (const auto& [name, spec] : added) check_collate_spec_entry(name, spec, batch_encoding_has_native_key(record, name), keys);
    PythonFieldSpecMap base = python_field_specs_from_dict(batch_encoding_collate_spec(encoding));
    merge_python_field_specs(base, added);
    nb::dict written = python_field_specs_to_dict(base);
    // The stored dict is replaced, not edited, so a dict obtained earlier from
    // batch_encoding_collate_spec keeps its old content.
    instance_attribute_dict(encoding)[kCollateSpecKey] = written;
}

}  // namespace vantrel
