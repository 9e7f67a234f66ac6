#pragma once
// Dict form of Schema, part of every stored batch.

#include <nanobind/nanobind.h>

#include "vantrel/schema.hpp"

namespace vantrel {

namespace nb = nanobind;

nb::dict schema_to_dict(const Schema& schema);
Schema schema_from_dict(const nb::dict& d);

}  // namespace vantrel
