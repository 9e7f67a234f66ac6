// Collation of Python attributes: the spec-driven non-numeric modes, the default rule for
// attributes no spec covers, and the attributes an encoding puts on its PyG objects.

#include "python_collation.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <absl/container/btree_set.h>
#include <fmt/format.h>
#include <nanobind/stl/vector.h>

#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// The items of a dict as (str() text, value), held: str() may run code that changes the dict.
std::vector<std::pair<std::string, nb::object>> text_items(nb::handle dict) {
    // PyDict_Items returns a new list, taken over here. The loop walks that list, not the dict,
    // and null means the call failed with a pending Python error.
    nb::object items = nb::steal(PyDict_Items(dict.ptr()));
    if (!items.is_valid()) throw nb::python_error();
    std::vector<std::pair<std::string, nb::object>> out;
    for (nb::handle item : items) {
        nb::object key = item[0];
        out.emplace_back(py::to_std_string(key), nb::borrow(item[1]));
    }
    return out;
}

bool is_list_or_tuple(PyObject* value) { return PyList_Check(value) || PyTuple_Check(value); }

// Non-ragged modes need the value itself to be a str. RAGGED_CAT accepts a single str or a list or
// tuple whose items are all str. Example: ['a', 'b'] passes for RAGGED_CAT but fails for CAT.
void check_python_string_value(const std::string& name, GraphFieldMode mode, PyObject* value) {
    if (mode != GraphFieldMode::RAGGED_CAT) {
        if (!PyUnicode_Check(value)) collation_error("Field '{}' expects string values", name);
        return;
    }
    if (PyUnicode_Check(value)) return;
    if (!is_list_or_tuple(value)) collation_error("Field '{}' ragged string value must be a string or sequence of strings", name);
    // Converted to a tuple so lists and tuples are walked the same way.
    nb::object items = nb::steal(PySequence_Tuple(value));
    if (!items.is_valid()) throw nb::python_error();
    for (nb::handle item : items)
        if (!PyUnicode_Check(item.ptr())) collation_error("Field '{}' ragged string values must contain only strings", name);
}

// The inputs' values of a non-numeric attribute, after the string check for str dtype.
std::vector<PyObject*> object_values(const std::string& name, const PythonFieldSpec& spec,
                                     const PythonCollationInputs& inputs) {
    // A missing attribute stays as a null entry, so index i always matches the i-th input; only
    // present values get the string check.
    std::vector<PyObject*> values;
    for (const nb::dict& dict : inputs.dicts) {
        PyObject* value = attribute_value(dict, name);
        if (value != nullptr && spec.dtype == PythonFieldDType::STR) check_python_string_value(name, spec.mode, value);
        values.push_back(value);
    }
    return values;
}

// Absent values become None, so the list has one entry per input.
nb::object collate_python_list(const std::vector<PyObject*>& values) {
    nb::list out;
    for (PyObject* value : values) out.append(value == nullptr ? nb::none() : nb::borrow(value));
    return out;
}

// Presence is checked for all inputs before any comparison, so a missing value is reported first.
// Every value is compared with the first one, and the first is returned.
nb::object collate_python_const(const std::string& name, const std::vector<PyObject*>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == nullptr) missing_value("Python const field ", name, i);
    for (std::size_t i = 1; i < values.size(); ++i)
        if (!python_values_equal(values[0], values[i]))
            collation_error("Python const field '{}' has non-constant values across encodings", name);
    return nb::borrow(values[0]);
}

// A list or tuple adds its items, None or a missing value adds nothing, and any other value adds
// itself. Offsets start at 0 and take the running item count after each input. Example:
// [['a','b'], None, 'c'] gives items ['a','b','c'] and offsets [0, 2, 2, 3].
std::pair<nb::object, nb::object> collate_python_ragged(const std::vector<PyObject*>& values) {
    nb::list items, offsets;
    offsets.append(0);
    for (PyObject* value : values) {
        if (value != nullptr && is_list_or_tuple(value)) {
            nb::object held = nb::steal(PySequence_Tuple(value));
            if (!held.is_valid()) throw nb::python_error();
            for (nb::handle item : held) items.append(item);
        } else if (value != nullptr && value != Py_None) {
            items.append(nb::handle(value));
        }
        offsets.append(nb::len(items));
    }
    return {items, offsets};
}

// Sub-name -> list of the inputs' values; the sub-names are the texts of the first dict's keys.
nb::dict collate_dicts(const std::string& name, const std::vector<nb::object>& values) {
    // Each input's items are taken as text pairs up front, so str() runs once per key and later
    // lookups compare texts.
    std::vector<std::vector<std::pair<std::string, nb::object>>> per_input;
    for (const nb::object& value : values) per_input.push_back(text_items(value));
    // Needs at least one value; the caller gets here only when at least one input holds a dict.
    const auto& first = per_input[0];
    auto mismatch = [&] {
        throw std::invalid_argument(
            fmt::format("Default dict collation key '{}' requires identical key sets across encodings", name));
    };
    // Equal sizes, together with each of the first dict's texts being found in every input, are
    // what count as identical key sets. The lookup is linear per sub-name.
    for (const auto& items : per_input)
        if (items.size() != first.size()) mismatch();
    nb::dict merged;
    for (const auto& entry : first) {
        nb::list list;
        for (const auto& items : per_input) {
            auto hit = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == entry.first; });
            if (hit == items.end()) mismatch();
            list.append(hit->second);
        }
        // Sub-name order follows the first dict. Example: {'a':1,'b':2} and {'b':3,'a':4} give
        // {'a':[1,4],'b':[2,3]}.
        merged[nb::str(entry.first.data(), entry.first.size())] = list;
    }
    return merged;
}

}  // namespace

// fmt::runtime is needed because the format string arrives at run time, so it cannot be checked at
// compile time.
void collation_error(std::string_view format, std::string_view name) {
    throw std::invalid_argument(fmt::format(fmt::runtime(format), name));
}

// The pointer is borrowed and owned by the dict. Null with no pending error means absent, and a
// lookup error is raised.
PyObject* attribute_value(const nb::dict& dict, const std::string& name) {
    nb::str key(name.data(), name.size());
    PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (value == nullptr && PyErr_Occurred()) throw nb::python_error();
    return value;
}

void missing_value(std::string_view prefix, const std::string& name, std::size_t index) {
    throw std::invalid_argument(fmt::format("{}'{}' missing value for encoding index {}", prefix, name, index));
}

// Numeric dtypes take the tensor path. For the others, CONST stores one shared value, RAGGED_CAT
// stores the flat items plus "<name>_ptr" offsets, and every other mode stores a list with None
// for missing inputs.
void collate_specified_attribute(const std::string& name, const PythonFieldSpec& spec,
                                 const PythonCollationInputs& inputs, nb::dict& out) {
    if (is_numeric(spec.dtype)) return collate_numeric_attribute(name, spec, inputs, out);
    const std::vector<PyObject*> values = object_values(name, spec, inputs);
    nb::str key(name.data(), name.size());
    switch (spec.mode) {
        case GraphFieldMode::CONST: out[key] = collate_python_const(name, values); break;
        case GraphFieldMode::RAGGED_CAT: {
            auto [items, offsets] = collate_python_ragged(values);
            out[key] = items;
            out[nb::str((name + "_ptr").c_str())] = offsets;
            break;
        }
        default: out[key] = collate_python_list(values); break;
    }
}

// The btree_set removes duplicates and orders names by bytes. Names are the union over all inputs,
// then each input must hold each name, so a name present in only some inputs raises. PyG-reserved
// names raise only after spec and internal names are excluded.
std::vector<std::string> default_collation_keys(const std::vector<nb::dict>& dicts, const PythonFieldSpecMap& specs) {
    absl::btree_set<std::string> names;
    for (const nb::dict& dict : dicts)
        for (auto& [name, value] : text_items(dict))
            if (!specs.contains(name) && !is_internal_attr_key(name)) names.insert(name);
    for (const std::string& name : names) {
        if (is_pyg_reserved_key(name))
            throw std::invalid_argument(fmt::format("Default collation key '{}' collides with a reserved key", name));
        for (std::size_t i = 0; i < dicts.size(); ++i)
            if (attribute_value(dicts[i], name) == nullptr) missing_value("Default collation key ", name, i);
    }
    return {names.begin(), names.end()};
}

// Per name: if no input's value is a dict, the output is the values in input order. If every value
// is a dict, sub-names are merged into lists. A mix of the two raises.
nb::dict collate_default_attributes(const std::vector<std::string>& names, const std::vector<nb::dict>& dicts) {
    nb::dict out;
    for (const std::string& name : names) {
        std::vector<nb::object> values;
        std::size_t dict_count = 0;
        for (std::size_t i = 0; i < dicts.size(); ++i) {
            PyObject* value = attribute_value(dicts[i], name);
            // A missing value raises here as well, so this does not depend on the names coming
            // from default_collation_keys.
            if (value == nullptr) missing_value("Default collation key ", name, i);
            values.push_back(nb::borrow(value));
            if (PyDict_Check(value)) ++dict_count;
        }
        nb::str key(name.data(), name.size());
        if (dict_count == 0) {
            nb::list list;
            for (const nb::object& value : values) list.append(value);
            out[key] = list;
            continue;
        }
        if (dict_count != values.size())
            throw std::invalid_argument(
                fmt::format("Default collation key '{}' mixes dict and non-dict values across encodings", name));
        out[key] = collate_dicts(name, values);
    }
    return out;
}

void set_python_attrs_on_pyg(nb::handle encoding, nb::handle target, std::optional<bool> as_batch,
                             const BatchEncodingRecord& record) {
    // Without an explicit as_batch, only a record of exactly one graph counts as unbatched; zero
    // or several graphs count as batched.
    const bool batched = as_batch.value_or(record.num_graphs != 1);
    nb::object set_attr = target.attr("__setattr__");
    // The attributes are taken as text pairs first, so the target's __setattr__ runs over that
    // list and not over the live dict.
    for (auto& [name, value] : text_items(instance_attribute_dict(encoding))) {
        if (is_reserved_or_native_key(record, name)) continue;
        nb::str key(name.data(), name.size());
        // When unbatched, a list of exactly one element is unwrapped, which is what a one-input
        // default collation produces. Tuples and other lists are set unchanged. Example: ['x']
        // becomes 'x' on a one-graph target.
        if (!batched && PyList_Check(value.ptr()) && PyList_GET_SIZE(value.ptr()) == 1)
            set_attr(key, nb::borrow(PyList_GET_ITEM(value.ptr(), 0)));
        else
            set_attr(key, value);
    }
}

}  // namespace vantrel
