#pragma once
// Registrations of the Mimir-side engines and stream encoders, called by the registration
// steps of registration_steps.cpp in their fixed places.

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

void register_color_engine(nb::module_& m);
void register_color_stream(nb::module_& m);
void register_hgraph_engine(nb::module_& m);
void register_hgraph_streams(nb::module_& m);
void register_flat_relation_engine(nb::module_& m);
void register_flat_relation_streams(nb::module_& m);

}  // namespace vantrel
