#pragma once
// The collate_spec dict of Python attributes: reading and writing it, the reserved-name
// checks of its entries, and the spec an encoding stores for itself.

#include <string_view>

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_keys.hpp"
#include "vantrel/python_field_spec.hpp"

namespace vantrel {

namespace nb = nanobind;

// Every entry of a dict (or dict subclass) in the user's grammar; an entry's error comes back
// as ValueError "Failed to parse collate_spec entry for key '<name>': <reason>".
PythonFieldSpecMap python_field_specs_from_dict(nb::handle specs);
PythonFieldSpec python_field_spec_from_entry(std::string_view name, nb::handle entry);
// The written form: "dtype" and "mode", and for numeric dtypes "dim", "cat_dim" and "inc".
nb::dict python_field_specs_to_dict(const PythonFieldSpecMap& specs);

// Refuses an entry whose name is native (`native`), internal or a PyG name, and a RAGGED_CAT
// entry whose offsets name ("<name>_ptr") is one of `native_keys`, internal or a PyG name.
void check_collate_spec_entry(std::string_view name, const PythonFieldSpec& spec, bool native,
                              const KeySet& native_keys);

// The stored spec (the very dict), or a new empty dict.
nb::object batch_encoding_collate_spec(nb::handle encoding);
// Merges `specs` into the stored spec; nothing is stored when anything fails.
void set_batch_encoding_collate_spec(nb::handle encoding, nb::handle specs);

}  // namespace vantrel
