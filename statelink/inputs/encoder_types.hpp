#pragma once
// The package's Python module vantrel.encoders.types as the parsers use it: the class
// BatchParam and the adapter resolvers, looked up once on first use and kept for the life of
// the process. A failed lookup raises its Python error and is tried again on the next call.

#include <nanobind/nanobind.h>

namespace vantrel::batch_input {

namespace nb = nanobind;

nb::handle encoder_types_module();
nb::handle batch_param_class();
nb::handle state_adapter_resolver();
nb::handle literal_adapter_resolver();
nb::handle action_adapter_resolver();

// Exactly BatchParam: an instance of a subclass is a bare value.
bool is_batch_param(nb::handle obj);

// Whether the package's resolver finds an adapter for the object. The parsers ask only after
// the native cast failed, to choose between two messages; an error of the resolver passes on.
bool is_state_adapter(nb::handle obj);
bool is_literal_adapter(nb::handle obj);
bool is_action_adapter(nb::handle obj);

}  // namespace vantrel::batch_input
