// Python values -> graph-field rows, and the assignment of graph fields of a builder or of
// a built batch.

#include "vantrel/field_values.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <Python.h>

#include "vantrel/batch_encoding_keys.hpp"
#include "vantrel/lent_buffers.hpp"
#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// nb::cast applies the binding layer's implicit conversions: float32 narrows anything the
// float protocol accepts, int64 refuses floats and takes the rest through int().
template <class T>
T convert_element(nb::handle element) {
    // nb::cast throws when the element cannot be converted, so every caller below lets a bad
    // element abort the whole parse.
    return nb::cast<T>(element);
}

// Exact Python numbers are never NumPy-style scalars; asking them for "ndim" would raise and
// clear an AttributeError per element.
bool is_plain_number(PyObject* value) {
    // Subclasses of float or int fail the exact checks, so they are sent on to the ndim probe
    // instead of being cast directly.
    return PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyBool_Check(value);
}

// Text and bytes are iterable in Python, but they are never split into characters or bytes here;
// they are refused at the top level and cast whole inside a collection.
bool is_text_like(nb::handle value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

// Objects with an iteration slot or the sequence protocol both count, so a class that only defines
// __getitem__ is also walked as a row.
bool is_iterable(nb::handle value) {
    return Py_TYPE(value.ptr())->tp_iter != nullptr || PySequence_Check(value.ptr());
}

template <class T>
std::optional<T> numpy_scalar(nb::handle value) {
    // Only objects that say they are 0-dimensional count; anything failing on the way is
    // simply not such a scalar.
    try {
        if (!nb::hasattr(value, "ndim")) return std::nullopt;
        std::int32_t ndim = 0;
        // An ndim that does not convert to int32, or any nonzero ndim, means the value is not a
        // scalar. A 0-dimensional array passes this check.
        if (!nb::try_cast<std::int32_t>(value.attr("ndim"), ndim) || ndim != 0) return std::nullopt;
    } catch (const nb::python_error&) {
        return std::nullopt;
    }
    // These conversions sit outside the try block, so a 0-d object whose item() cannot convert
    // raises instead of falling back to "not a scalar".
    if (nb::hasattr(value, "item")) return convert_element<T>(value.attr("item")());
    return convert_element<T>(value);
}

template <class T>
ParsedFieldValues<T> scalar_value(T value) {
    // A lone number becomes a values vector holding exactly one element.
    return ParsedFieldValues<T>{{value}, 0, 1, 1};
}

template <class T>
ParsedFieldValues<T> parse_graph_field_values(nb::handle value) {
    PyObject* obj = value.ptr();
    // These checks accept subclasses, unlike is_plain_number, so a top-level float or int subclass
    // is cast directly without probing ndim.
    if (PyBool_Check(obj) || PyFloat_Check(obj) || PyLong_Check(obj)) return scalar_value(convert_element<T>(value));
    if (std::optional<T> scalar = numpy_scalar<T>(value)) return scalar_value(*scalar);
    // A top-level string is refused, even though it is iterable. For example, "abc" throws here
    // instead of becoming three values.
    if (!is_iterable(value) || is_text_like(value))
        throw std::invalid_argument("Graph field value must be a scalar or iterable");

    ParsedFieldValues<T> parsed;
    bool saw_scalar = false;
    bool saw_row = false;
    std::int64_t row_count = 0;
    std::int64_t row_length = 0;
    // Each element is classified as a number, some other non-iterable or text value, or a nested
    // row. Rows are flattened row-major into the same values vector.
    for (nb::handle element : value) {
        const std::optional<T> scalar =
            is_plain_number(element.ptr()) ? std::optional<T>(convert_element<T>(element)) : numpy_scalar<T>(element);
        if (scalar) {
            parsed.values.push_back(*scalar);
            saw_scalar = true;
            continue;
        }
        if (!is_iterable(element) || is_text_like(element)) {
            // Anything else that cannot be iterated is left to the cast, which either converts it
            // or throws.
            parsed.values.push_back(convert_element<T>(element));
            saw_scalar = true;
            continue;
        }
        std::int64_t length = 0;
        for (nb::handle inner : element) {
            parsed.values.push_back(convert_element<T>(inner));
            ++length;
        }
        // Every row must match the length of the first one. For [[1,2],[3,4]] the values become
        // 1,2,3,4 with 2 rows and 2 columns, while [[1,2],[3]] throws.
        if (saw_row && length != row_length)
            throw std::invalid_argument("Graph field nested iterable rows must have consistent lengths");
        saw_row = true;
        row_length = length;
        ++row_count;
    }
    // A mix such as [1,[2,3]] is refused only after the whole input has been read. The partly
    // filled result is discarded along with the exception.
    if (saw_row && saw_scalar)
        throw std::invalid_argument("Graph field value must be consistently 1D or 2D, not mixed nested/scalar");
    if (saw_row) {
        parsed.ndim = 2;
        parsed.rows = row_count;
        parsed.cols = row_length;
    } else {
        // A flat or empty iterable counts as one column. For [] this gives 0 rows, and for [5,6,7]
        // it gives 3 rows.
        parsed.ndim = 1;
        parsed.rows = static_cast<std::int64_t>(parsed.values.size());
        parsed.cols = 1;
    }
    return parsed;
}

std::invalid_argument field_error(std::string_view name, const char* tail) {
    // The tails passed in begin with the closing quote, so the message reads Graph field 'name'
    // followed by the tail.
    std::string message = "Graph field '";
    message += name;
    message += tail;
    return std::invalid_argument(message);
}

template <class T>
std::vector<T> parse_field_value(std::string_view name, const GraphFieldSpec& spec, nb::handle value) {
    // The parser is chosen by the C++ element type. Only the flat values survive the shape check;
    // the parsed shape is dropped.
    if constexpr (std::is_same_v<T, float>)
        return check_graph_field_value_shape(name, spec, parse_graph_field_values_f32(value));
    else
        return check_graph_field_value_shape(name, spec, parse_graph_field_values_i64(value));
}

template <class T>
void set_builder_field_as(BatchBuilder& builder, std::string_view key, const GraphFieldSpec& spec,
                          nb::handle value) {
    std::vector<T> values = parse_field_value<T>(key, spec, value);
    // The span points into a local vector that is destroyed when this function returns.
    builder.set_field(key, std::span<const T>(values.data(), values.size()));
}

template <class T>
void parse_into(GraphFieldValues& target, std::string_view name, const GraphFieldSpec& spec, nb::handle value) {
    target = parse_field_value<T>(name, spec, value);
}

void parse_by_dtype(GraphFieldValues& target, std::string_view name, const GraphFieldSpec& spec,
                    nb::handle value) {
    // Any dtype other than I64 is parsed as float32.
    if (spec.dtype == GraphFieldDType::I64)
        parse_into<std::int64_t>(target, name, spec, value);
    else
        parse_into<float>(target, name, spec, value);
}

// Calls set_field(str(key), value) for each item in dict order. Converting the key or the
// value runs Python code that may drop the item, so both are held for the call.
template <class SetField>
void set_each_item(const nb::dict& values, SetField&& set_field) {
    for (auto [key_item, value_item] : values) {
        nb::object key = nb::borrow(key_item);
        nb::object value = nb::borrow(value_item);
        set_field(py::to_std_string(key), value);
    }
}

}  // namespace

// These wrappers expose the two instantiations that the file's other entry points and callers
// elsewhere use.
ParsedFieldValues<float> parse_graph_field_values_f32(nb::handle value) {
    return parse_graph_field_values<float>(value);
}

ParsedFieldValues<std::int64_t> parse_graph_field_values_i64(nb::handle value) {
    return parse_graph_field_values<std::int64_t>(value);
}

std::optional<float> numpy_scalar_f32(nb::handle value) { return numpy_scalar<float>(value); }

std::optional<std::int64_t> numpy_scalar_i64(nb::handle value) { return numpy_scalar<std::int64_t>(value); }

template <class T>
std::vector<T> check_graph_field_value_shape(std::string_view name, const GraphFieldSpec& spec,
                                             ParsedFieldValues<T>&& parsed) {
    // Shape is checked only for concatenated modes with dim > 1; every other spec accepts any
    // parsed shape.
    const bool concatenated = spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT;
    if (concatenated && spec.dim > 1) {
        if (spec.cat_dim != 0) {
            // A nonzero cat_dim needs rows equal to dim. With dim=3, [[1,2],[3,4],[5,6]] passes (3
            // rows, N=2), but a flat list is refused.
            if (parsed.ndim != 2)
                throw field_error(name, "' with cat_dim=1 and dim>1 requires a 2D value shaped [dim, N]");
            if (parsed.rows != spec.dim) throw field_error(name, "' with cat_dim=1 expects leading dimension == dim");
        } else if (parsed.ndim == 2 && parsed.cols != spec.dim) {
            throw field_error(name, "' with cat_dim=0 expects 2D shape [N, dim]");
        }
    }
    return std::move(parsed.values);
}

// The template is defined in this file, so only these two element types can be linked from other
// translation units.
template std::vector<float> check_graph_field_value_shape<float>(std::string_view, const GraphFieldSpec&,
                                                                 ParsedFieldValues<float>&&);
template std::vector<std::int64_t> check_graph_field_value_shape<std::int64_t>(std::string_view,
                                                                               const GraphFieldSpec&,
                                                                               ParsedFieldValues<std::int64_t>&&);

void batch_builder_set_field(BatchBuilder& builder, std::string_view key, nb::handle value) {
    // The spec is fetched from the builder first so that its dtype can select the parser.
    const GraphFieldSpec spec = builder.get_graph_field_spec(key);
    if (spec.dtype == GraphFieldDType::I64)
        set_builder_field_as<std::int64_t>(builder, key, spec, value);
    else
        set_builder_field_as<float>(builder, key, spec, value);
}

void batch_builder_set_fields(BatchBuilder& builder, const nb::dict& values) {
    // Items are assigned one at a time. If one fails, the items before it stay assigned.
    set_each_item(values,
                  [&](const std::string& key, nb::handle value) { batch_builder_set_field(builder, key, value); });
}

void set_batch_encoding_field(BatchBuilder::BatchEncoding& encoding, std::string_view key, nb::handle value) {
    auto registered = encoding.graph_fields.find(key);
    if (registered == encoding.graph_fields.end()) throw field_error(key, "' is not registered");
    if (is_ragged_ptr_key(encoding, key)) {
        std::string message = "Direct assignment to ragged ptr key '";
        message += key;
        message += "' is not supported; assign the base field as (values, ptr)";
        throw std::invalid_argument(message);
    }

    // The new data is parsed into a candidate, so a refusal leaves the field as it was.
    // Parsing runs Python code that may change the encoding's fields, so nothing found in
    // them is held across it.
    GraphFieldStorage candidate;
    // The spec is copied by value because the iterator may not stay valid while Python code runs.
    const GraphFieldSpec spec = registered->second.spec;
    if (spec.mode == GraphFieldMode::RAGGED_CAT) {
        // In RAGGED_CAT mode a tuple, including a tuple subclass, is required. A list of two items
        // is refused.
        if (!PyTuple_Check(value.ptr()))
            throw field_error(key, "' in RAGGED_CAT mode expects assignment as (values, ptr)");
        if (PyTuple_GET_SIZE(value.ptr()) != 2)
            throw field_error(key, "' in RAGGED_CAT mode expects exactly 2 elements: (values, ptr)");
        nb::handle values_item = PyTuple_GET_ITEM(value.ptr(), 0);
        nb::handle ptr_item = PyTuple_GET_ITEM(value.ptr(), 1);
        // ptr is parsed as int64 before the values, and it must parse as a flat iterable. Nested
        // rows are refused.
        ParsedFieldValues<std::int64_t> ptr = parse_graph_field_values_i64(ptr_item);
        if (ptr.ndim != 1) throw field_error(key, "' RAGGED_CAT ptr must be a 1D iterable of int64 values");
        candidate.ptr = std::move(ptr.values);
        // The values are parsed by the spec's dtype and checked for shape just as in the
        // non-ragged modes.
        parse_by_dtype(candidate.values, key, spec, values_item);
    } else {
        parse_by_dtype(candidate.values, key, spec, value);
    }

    // Judged against the field as it is now.
    auto it = encoding.graph_fields.find(key);
    // If parsing removed the field, the assignment is refused and the candidate is dropped.
    if (it == encoding.graph_fields.end()) throw field_error(key, "' is not registered");
    // Validation uses the entry's current spec, not the copy made before parsing.
    candidate.spec = it->second.spec;
    // A failure here throws before the stored buffers are touched.
    validate_graph_field_storage(key, candidate, encoding.num_graphs);

    GraphFieldStorage& storage = it.value();
    // Tensors lent from the old buffers may outlive the assignment.
    lent_buffers::retire_if_lent(storage.values);
    lent_buffers::retire_if_lent(storage.ptr);
    storage.values = std::move(candidate.values);
    storage.ptr = std::move(candidate.ptr);
}

void set_batch_encoding_fields(BatchBuilder::BatchEncoding& encoding, const nb::dict& values) {
    // As with the builder, a failing item leaves the earlier items in the dict already assigned.
    set_each_item(values,
                  [&](const std::string& key, nb::handle value) { set_batch_encoding_field(encoding, key, value); });
}

}  // namespace vantrel
