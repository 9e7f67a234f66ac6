#pragma once
// Collation of the Python attributes of single-graph encodings, following a collate_spec for
// the names it covers and a default rule for the others, and the attributes an encoding puts
// on its PyG objects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/python_field_spec.hpp"

namespace vantrel {

namespace nb = nanobind;

// What collation reads of its inputs: their records and attribute dictionaries, in order.
struct PythonCollationInputs {
    std::vector<const BatchEncodingRecord*> records;
    std::vector<nb::dict> dicts;
};

// The body of batch_encodings(encodings, collate_spec=None, fast_path=False).
nb::object collate_batch_encodings(nb::handle encodings, nb::handle collate_spec, bool fast_path);

// Names of the inputs' attributes that no spec covers, sorted by bytes; every input must
// hold each of them and none may be a PyG name.
std::vector<std::string> default_collation_keys(const std::vector<nb::dict>& dicts, const PythonFieldSpecMap& specs);
// name -> list of the inputs' values, or, for dict values, sub-name -> list.
nb::dict collate_default_attributes(const std::vector<std::string>& names, const std::vector<nb::dict>& dicts);
// Stores the collated value of one specified attribute (and "<name>_ptr" for RAGGED_CAT) in `out`.
void collate_specified_attribute(const std::string& name, const PythonFieldSpec& spec,
                                 const PythonCollationInputs& inputs, nb::dict& out);

// Numeric dtypes: one tensor per attribute (and a "<name>_ptr" tensor for RAGGED_CAT).
void collate_numeric_attribute(const std::string& name, const PythonFieldSpec& spec,
                               const PythonCollationInputs& inputs, nb::dict& out);

// The input's value of an attribute (borrowed), or null when it lacks it.
PyObject* attribute_value(const nb::dict& dict, const std::string& name);
// ValueError of `format` with the attribute name in its one placeholder.
[[noreturn]] void collation_error(std::string_view format, std::string_view name);
// ValueError "<prefix>'<name>' missing value for encoding index <index>".
[[noreturn]] void missing_value(std::string_view prefix, const std::string& name, std::size_t index);

// Equality of attribute values across inputs: identity, None, torch tensors (dtype, shape,
// strides, device, layout, values), NumPy arrays (dtype, shape, strides, values), else
// operator.eq, whose result must be exactly True or False.
bool python_values_equal(nb::handle a, nb::handle b);

// Sets the encoding's attributes that are not reserved or native keys on `target`; a one-graph
// result gets the element of a one-element list.
void set_python_attrs_on_pyg(nb::handle encoding, nb::handle target, std::optional<bool> as_batch,
                             const BatchEncodingRecord& record);

}  // namespace vantrel
