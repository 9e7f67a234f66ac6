#pragma once
// The state dict of an encoding: the one stored form behind pickling, dumps/loads and
// save/load. Column and field vectors travel as raw little-endian bytes.

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_support.hpp"

namespace vantrel {

// The state of `self`: graph fields checked, target names folded in, names only with
// `include_metadata`, and the instance attributes (tensor cache left out) as "python_attrs".
nb::dict batch_encoding_to_state(nb::handle self, bool include_metadata);
nb::dict graph_fields_to_state(const GraphFieldMap& fields);

// A new record read from a state; the state is not otherwise checked against its rules.
BatchEncodingRecord batch_encoding_from_state(const nb::dict& state);
GraphFieldMap graph_fields_from_state(const nb::dict& fields);
// A copy of the state's "python_attrs" without the tensor cache, or an empty dict. ValueError
// "Failed to parse state['python_attrs']: ..." when it is not a dict.
nb::dict python_attrs_from_state(const nb::dict& state);

}  // namespace vantrel
