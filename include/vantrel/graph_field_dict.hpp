#pragma once
// Dict form of graph-field specs ("dtype", "mode", "dim", "cat_dim", "inc").

#include <nanobind/nanobind.h>

#include "vantrel/graph_field.hpp"

namespace vantrel {

namespace nb = nanobind;

GraphFieldSpec graph_field_spec_from_dict(const nb::dict& d);
nb::dict graph_field_spec_to_dict(const GraphFieldSpec& spec);
// "kind", then "node_type" or "field_key" only for the kind that uses it.
nb::dict graph_field_inc_to_dict(const GraphFieldInc& inc);

}  // namespace vantrel
