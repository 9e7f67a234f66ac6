#pragma once
// Export of everything a BatchBuilder holds to PyTorch Geometric, moving its vectors out.

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

nb::dict batch_builder_build_dict(BatchBuilder& builder);
nb::object batch_builder_build_pyg(BatchBuilder& builder);

}  // namespace vantrel
