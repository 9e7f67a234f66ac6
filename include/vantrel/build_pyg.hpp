#pragma once
// Export of everything a BatchBuilder holds to PyTorch Geometric, moving its vectors out.

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

nb::dict batch_builder_build_dict(BatchBuilder& builder);
nb::object batch_builder_build_pyg(BatchBuilder& builder);

// A graph attribute as Python int, str, list of int or list of str.
nb::object graph_attr_to_python(const GraphAttrValue& value);

}  // namespace vantrel
