// Collation of Python attributes. Numeric attributes become one tensor per attribute (one
// torch.cat); other attributes stay Python objects in lists.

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

[[noreturn]] void field_error(std::string_view format_tail, std::string_view name) {
    throw std::invalid_argument(fmt::format(fmt::runtime(format_tail), name));
}

// A borrowed value of `dict` under the text `name`, or null.
PyObject* value_of(const nb::dict& dict, const std::string& name) {
    nb::str key(name.data(), name.size());
    PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (value == nullptr && PyErr_Occurred()) throw nb::python_error();
    return value;
}

// The items of a dict as (str() text, value), held: str() may run code that changes the dict.
std::vector<std::pair<std::string, nb::object>> text_items(nb::handle dict) {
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

void check_python_string_value(const std::string& name, GraphFieldMode mode, PyObject* value) {
    if (mode != GraphFieldMode::RAGGED_CAT) {
        if (!PyUnicode_Check(value)) field_error("Field '{}' expects string values", name);
        return;
    }
    if (PyUnicode_Check(value)) return;
    if (!is_list_or_tuple(value)) field_error("Field '{}' ragged string value must be a string or sequence of strings", name);
    nb::object items = nb::steal(PySequence_Tuple(value));
    if (!items.is_valid()) throw nb::python_error();
    for (nb::handle item : items)
        if (!PyUnicode_Check(item.ptr())) field_error("Field '{}' ragged string values must contain only strings", name);
}

[[noreturn]] void missing_value(std::string_view prefix, const std::string& name, std::size_t index) {
    throw std::invalid_argument(fmt::format("{}'{}' missing value for encoding index {}", prefix, name, index));
}

// The inputs' values of a non-numeric attribute, after the string check for str dtype.
std::vector<PyObject*> object_values(const std::string& name, const PythonFieldSpec& spec,
                                     const PythonCollationInputs& inputs) {
    std::vector<PyObject*> values;
    for (const nb::dict& dict : inputs.dicts) {
        PyObject* value = value_of(dict, name);
        if (value != nullptr && spec.dtype == PythonFieldDType::STR) check_python_string_value(name, spec.mode, value);
        values.push_back(value);
    }
    return values;
}

nb::object collate_python_list(const std::vector<PyObject*>& values) {
    nb::list out;
    for (PyObject* value : values) out.append(value == nullptr ? nb::none() : nb::borrow(value));
    return out;
}

nb::object collate_python_const(const std::string& name, const std::vector<PyObject*>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == nullptr) missing_value("Python const field ", name, i);
    for (std::size_t i = 1; i < values.size(); ++i)
        if (!python_values_equal(values[0], values[i]))
            field_error("Python const field '{}' has non-constant values across encodings", name);
    return nb::borrow(values[0]);
}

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

nb::handle torch_dtype_for(PythonFieldDType dtype) {
    return dtype == PythonFieldDType::I64 ? py::torch_int64_dtype() : py::torch_float32_dtype();
}

std::int64_t int_of(nb::handle value) { return nb::cast<std::int64_t>(value); }

std::int64_t extent(nb::handle tensor, int axis) { return int_of(tensor.attr("shape")[nb::int_(axis)]); }

nb::object reshaped(nb::handle tensor, std::initializer_list<std::int64_t> shape) {
    nb::list dims;
    for (std::int64_t d : shape) dims.append(d);
    return tensor.attr("reshape")(nb::tuple(dims));
}

nb::object python_field_to_tensor(const std::string& name, const PythonFieldSpec& spec, nb::handle value) {
    nb::object t = py::torch_as_tensor_fn()(value, nb::arg("dtype") = torch_dtype_for(spec.dtype));
    std::int64_t ndim = int_of(t.attr("ndim"));
    if (ndim == 0) {
        t = reshaped(t, {1});
        ndim = 1;
    }
    if (spec.mode == GraphFieldMode::STACK || spec.mode == GraphFieldMode::CONST) {
        if (int_of(t.attr("numel")()) != spec.dim) field_error("Field '{}' STACK/CONST expects exactly dim elements", name);
        return reshaped(t, {spec.dim});
    }
    if (spec.dim == 1) {
        if (ndim == 1) return t;
        const std::int64_t rows = ndim == 2 ? extent(t, 0) : 0, cols = ndim == 2 ? extent(t, 1) : 0;
        if (ndim == 2 && (rows == 1 || cols == 1)) return reshaped(t, {rows * cols});
        field_error("Field '{}' with dim=1 expects a scalar or 1D value", name);
    }
    if (ndim != 2) field_error("Field '{}' with dim>1 expects a 2D value", name);
    if (spec.cat_dim == 1 && extent(t, 0) != spec.dim) field_error("Field '{}' with cat_dim=1 expects shape [dim, N]", name);
    if (spec.cat_dim != 1 && extent(t, 1) != spec.dim) field_error("Field '{}' with cat_dim=0 expects shape [N, dim]", name);
    return t;
}

std::int64_t python_field_tensor_rows(const PythonFieldSpec& spec, nb::handle t) {
    if (spec.dim == 1) return int_of(t.attr("numel")());
    return extent(t, spec.cat_dim == 1 ? 1 : 0);
}

// Per input, what its integer values are shifted by: the sum of the counts of earlier inputs.
std::vector<std::int64_t> increment_offsets(const std::string& name, const PythonFieldSpec& spec,
                                            const PythonCollationInputs& inputs) {
    std::vector<std::int64_t> offsets(inputs.records.size(), 0);
    if (spec.inc.kind == GraphFieldInc::Kind::NONE) return offsets;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < inputs.records.size(); ++i) {
        offsets[i] = total;
        const BatchEncodingRecord& record = *inputs.records[i];
        std::int64_t count = 0;
        if (spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
            auto it = record.node_counts.find(spec.inc.node_type);
            count = it == record.node_counts.end() ? 0 : std::max<std::int64_t>(it->second, 0);
        } else {
            auto it = record.graph_fields.find(spec.inc.field_key);
            if (it == record.graph_fields.end())
                throw std::invalid_argument(fmt::format("Field '{}' FIELD_OFFSET references missing field '{}'", name,
                                                        spec.inc.field_key));
            const GraphFieldStorage& field = it->second;
            const auto* values = std::get_if<std::vector<std::int64_t>>(&field.values);
            if (field.spec.mode != GraphFieldMode::STACK || field.spec.dtype != GraphFieldDType::I64 ||
                field.spec.dim != 1 || values == nullptr)
                throw std::invalid_argument(fmt::format(
                    "Field '{}' FIELD_OFFSET requires referenced field '{}' to be STACK/i64/dim=1", name,
                    spec.inc.field_key));
            for (std::int64_t v : *values) count = checked_add(count, v, "FIELD_OFFSET increment");
        }
        total = checked_add(total, count, "Python field increment");
    }
    return offsets;
}

void collate_numeric(const std::string& name, const PythonFieldSpec& spec, const PythonCollationInputs& inputs,
                     nb::dict& out) {
    const std::vector<std::int64_t> shifts = increment_offsets(name, spec, inputs);
    nb::list tensors;
    nb::object constant;
    std::int64_t rows = 0;
    std::vector<std::int64_t> offsets{0};
    for (std::size_t i = 0; i < inputs.dicts.size(); ++i) {
        PyObject* value = value_of(inputs.dicts[i], name);
        if (value == nullptr) {
            if (spec.mode == GraphFieldMode::RAGGED_CAT) offsets.push_back(rows);
            if (spec.mode == GraphFieldMode::STACK || spec.mode == GraphFieldMode::CONST) missing_value("Field ", name, i);
            continue;
        }
        nb::object t = python_field_to_tensor(name, spec, value);
        if (shifts[i] != 0) t = t.attr("__add__")(shifts[i]);
        switch (spec.mode) {
            case GraphFieldMode::STACK: tensors.append(spec.dim == 1 ? reshaped(t, {1}) : reshaped(t, {1, spec.dim})); break;
            case GraphFieldMode::CONST:
                if (!constant.is_valid()) constant = t;
                else if (!python_values_equal(constant, t))
                    field_error("Field '{}' CONST has non-constant values across encodings", name);
                break;
            case GraphFieldMode::CAT: tensors.append(t); break;
            case GraphFieldMode::RAGGED_CAT:
                tensors.append(t);
                rows = checked_add(rows, python_field_tensor_rows(spec, t), "Python field rows");
                offsets.push_back(rows);
                break;
        }
    }
    nb::str key(name.data(), name.size());
    if (spec.mode == GraphFieldMode::CONST) {
        out[key] = constant;
        return;
    }
    const bool concatenated = spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT;
    const int axis = concatenated && spec.cat_dim == 1 && spec.dim > 1 ? 1 : 0;
    if (nb::len(tensors) > 0) {
        out[key] = py::torch_cat_fn()(tensors, nb::arg("dim") = axis);
    } else {
        nb::tuple shape = spec.dim == 1 ? nb::make_tuple(0) : axis == 0 ? nb::make_tuple(0, spec.dim) : nb::make_tuple(spec.dim, 0);
        out[key] = py::torch_empty_fn()(shape, nb::arg("dtype") = torch_dtype_for(spec.dtype));
    }
    if (spec.mode == GraphFieldMode::RAGGED_CAT)
        out[nb::str((name + "_ptr").c_str())] =
            py::torch_as_tensor_fn()(nb::cast(offsets), nb::arg("dtype") = py::torch_int64_dtype());
}

// Sub-name -> list of the inputs' values; the sub-names are the texts of the first dict's keys.
nb::dict collate_dicts(const std::string& name, const std::vector<nb::object>& values) {
    std::vector<std::vector<std::pair<std::string, nb::object>>> per_input;
    for (const nb::object& value : values) per_input.push_back(text_items(value));
    const auto& first = per_input[0];
    auto mismatch = [&] {
        throw std::invalid_argument(
            fmt::format("Default dict collation key '{}' requires identical key sets across encodings", name));
    };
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
        merged[nb::str(entry.first.data(), entry.first.size())] = list;
    }
    return merged;
}

}  // namespace

void collate_specified_attribute(const std::string& name, const PythonFieldSpec& spec,
                                 const PythonCollationInputs& inputs, nb::dict& out) {
    if (is_numeric(spec.dtype)) return collate_numeric(name, spec, inputs, out);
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

std::vector<std::string> default_collation_keys(const std::vector<nb::dict>& dicts, const PythonFieldSpecMap& specs) {
    absl::btree_set<std::string> names;
    for (const nb::dict& dict : dicts)
        for (auto& [name, value] : text_items(dict))
            if (!specs.contains(name) && !is_internal_attr_key(name)) names.insert(name);
    for (const std::string& name : names) {
        if (is_pyg_reserved_key(name))
            throw std::invalid_argument(fmt::format("Default collation key '{}' collides with a reserved key", name));
        for (std::size_t i = 0; i < dicts.size(); ++i)
            if (value_of(dicts[i], name) == nullptr) missing_value("Default collation key ", name, i);
    }
    return {names.begin(), names.end()};
}

nb::dict collate_default_attributes(const std::vector<std::string>& names, const std::vector<nb::dict>& dicts) {
    nb::dict out;
    for (const std::string& name : names) {
        std::vector<nb::object> values;
        std::size_t dict_count = 0;
        for (std::size_t i = 0; i < dicts.size(); ++i) {
            PyObject* value = value_of(dicts[i], name);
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
    const bool batched = as_batch.value_or(record.num_graphs != 1);
    nb::object set_attr = target.attr("__setattr__");
    for (auto& [name, value] : text_items(instance_attribute_dict(encoding))) {
        if (is_reserved_or_native_key(record, name)) continue;
        nb::str key(name.data(), name.size());
        if (!batched && PyList_Check(value.ptr()) && PyList_GET_SIZE(value.ptr()) == 1)
            set_attr(key, nb::borrow(PyList_GET_ITEM(value.ptr(), 0)));
        else
            set_attr(key, value);
    }
}

}  // namespace vantrel
