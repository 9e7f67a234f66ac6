// Collation of numeric Python attributes: each value becomes a tensor, shifted by its
// increment, and all of them one tensor (one torch.cat per attribute).

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>
#include <nanobind/stl/vector.h>

#include "python_collation.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// Every dtype other than I64 maps to float32.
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

// torch.as_tensor converts at the spec dtype, and a 0-d scalar is lifted to shape [1]. STACK and
// CONST need exactly dim elements in any shape and reshape to [dim]. For dim 1, other modes take a
// 1-D value, or a 2-D value with a size-1 axis, which is flattened ([3,1] becomes [3]). For dim>1
// the value must be 2-D: [dim, N] when cat_dim is 1, else [N, dim].
nb::object python_field_to_tensor(const std::string& name, const PythonFieldSpec& spec, nb::handle value) {
    nb::object t = py::torch_as_tensor_fn()(value, nb::arg("dtype") = torch_dtype_for(spec.dtype));
    std::int64_t ndim = int_of(t.attr("ndim"));
    if (ndim == 0) {
        t = reshaped(t, {1});
        ndim = 1;
    }
    if (spec.mode == GraphFieldMode::STACK || spec.mode == GraphFieldMode::CONST) {
        if (int_of(t.attr("numel")()) != spec.dim) collation_error("Field '{}' STACK/CONST expects exactly dim elements", name);
        return reshaped(t, {spec.dim});
    }
    if (spec.dim == 1) {
        if (ndim == 1) return t;
        // The extents are read only for 2-D values; any other rank falls through to the error
        // below.
        const std::int64_t rows = ndim == 2 ? extent(t, 0) : 0, cols = ndim == 2 ? extent(t, 1) : 0;
        if (ndim == 2 && (rows == 1 || cols == 1)) return reshaped(t, {rows * cols});
        collation_error("Field '{}' with dim=1 expects a scalar or 1D value", name);
    }
    if (ndim != 2) collation_error("Field '{}' with dim>1 expects a 2D value", name);
    if (spec.cat_dim == 1 && extent(t, 0) != spec.dim) collation_error("Field '{}' with cat_dim=1 expects shape [dim, N]", name);
    if (spec.cat_dim != 1 && extent(t, 1) != spec.dim) collation_error("Field '{}' with cat_dim=0 expects shape [N, dim]", name);
    return t;
}

// The rows an input adds to the RAGGED_CAT offsets: every element for dim 1, else the extent along
// the concatenation axis.
std::int64_t python_field_tensor_rows(const PythonFieldSpec& spec, nb::handle t) {
    if (spec.dim == 1) return int_of(t.attr("numel")());
    return extent(t, spec.cat_dim == 1 ? 1 : 0);
}

// Per input, what its integer values are shifted by: the sum of the counts of earlier inputs.
std::vector<std::int64_t> increment_offsets(const std::string& name, const PythonFieldSpec& spec,
                                            const PythonCollationInputs& inputs) {
    // offsets[i] is the sum of the counts of all inputs before i, so input 0 is never shifted.
    // NODE_OFFSET counts the node type's nodes, with a missing or negative count taken as 0.
    // FIELD_OFFSET sums the entries of an i64 STACK dim-1 field. Example: node counts 3, 5, 2 give
    // shifts 0, 3, 8.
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

}  // namespace

void collate_numeric_attribute(const std::string& name, const PythonFieldSpec& spec, const PythonCollationInputs& inputs,
                     nb::dict& out) {
    // All shifts are computed before any value is converted, so a FIELD_OFFSET error raises before
    // any tensor is built.
    const std::vector<std::int64_t> shifts = increment_offsets(name, spec, inputs);
    nb::list tensors;
    nb::object constant;
    std::int64_t rows = 0;
    std::vector<std::int64_t> offsets{0};
    for (std::size_t i = 0; i < inputs.dicts.size(); ++i) {
        PyObject* value = attribute_value(inputs.dicts[i], name);
        // For a missing value, RAGGED_CAT records an empty segment by repeating the current row
        // count, STACK and CONST raise, and CAT skips it.
        if (value == nullptr) {
            if (spec.mode == GraphFieldMode::RAGGED_CAT) offsets.push_back(rows);
            if (spec.mode == GraphFieldMode::STACK || spec.mode == GraphFieldMode::CONST) missing_value("Field ", name, i);
            continue;
        }
        nb::object t = python_field_to_tensor(name, spec, value);
        // A nonzero shift makes a new tensor through __add__; with no shift the converted tensor
        // is used as it is.
        if (shifts[i] != 0) t = t.attr("__add__")(shifts[i]);
        switch (spec.mode) {
            // STACK adds a leading axis of one, so concatenating on axis 0 gives one row per
            // input: [N] for dim 1, [N, dim] otherwise.
            case GraphFieldMode::STACK: tensors.append(spec.dim == 1 ? reshaped(t, {1}) : reshaped(t, {1, spec.dim})); break;
            case GraphFieldMode::CONST:
                // The first present value is kept, and later ones must equal it under
                // python_values_equal. Shifts are applied before the comparison.
                if (!constant.is_valid()) constant = t;
                else if (!python_values_equal(constant, t))
                    collation_error("Field '{}' CONST has non-constant values across encodings", name);
                break;
            case GraphFieldMode::CAT: tensors.append(t); break;
            case GraphFieldMode::RAGGED_CAT:
                tensors.append(t);
                // Offsets get one entry per input, present or missing, so they end with inputs+1
                // entries. Example: 2 rows, a missing value, then 3 rows give [0, 2, 2, 5].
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
    // Axis 1 is used only for CAT or RAGGED_CAT with cat_dim 1 and dim>1; STACK always
    // concatenates on axis 0.
    const int axis = concatenated && spec.cat_dim == 1 && spec.dim > 1 ? 1 : 0;
    // With no tensors (no inputs, or every CAT or RAGGED_CAT value missing), an empty tensor of
    // the spec dtype is stored: [0] for dim 1, else [0, dim] or [dim, 0] to match the axis.
    if (nb::len(tensors) > 0) {
        out[key] = py::torch_cat_fn()(tensors, nb::arg("dim") = axis);
    } else {
        nb::tuple shape = spec.dim == 1 ? nb::make_tuple(0) : axis == 0 ? nb::make_tuple(0, spec.dim) : nb::make_tuple(spec.dim, 0);
        out[key] = py::torch_empty_fn()(shape, nb::arg("dtype") = torch_dtype_for(spec.dtype));
    }
    // The ptr tensor is int64 whatever the attribute's dtype.
    if (spec.mode == GraphFieldMode::RAGGED_CAT)
        out[nb::str((name + "_ptr").c_str())] =
            py::torch_as_tensor_fn()(nb::cast(offsets), nb::arg("dtype") = py::torch_int64_dtype());
}


}  // namespace vantrel
