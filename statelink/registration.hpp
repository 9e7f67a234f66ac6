#pragma once
// Registration steps of module _statelink, called in this order by the module's exec function.

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

void register_goal_inputs(nb::module_& m);
void register_relation_formatter(nb::module_& m);
void register_color_encoder(nb::module_& m);
void register_hgraph_encoder(nb::module_& m);
void register_flat_relation_encoder(nb::module_& m);
void register_successor_encoder(nb::module_& m);
void register_transition_dag(nb::module_& m);
void register_horizon_encoders(nb::module_& m);

}  // namespace vantrel
