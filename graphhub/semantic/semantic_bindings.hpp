/*
 * Declares the functions that each add one group of Semantic types to a Python module. Several
 * depend on types that others register, so the order in which they are called matters.
 */
#pragma once
// Registration pieces of the Semantic encoders, called in order by the registration steps.

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

// Enums come first, since the flat relation config's fields use them.
void register_config_enums(nb::module_& m);
void register_flat_relation_config(nb::module_& m);
void register_semantic_records(nb::module_& m);
void register_flat_relation_engine(nb::module_& m);
void register_flat_relation_args(nb::module_& m);
void register_color_config(nb::module_& m);
void register_color_engine(nb::module_& m);
void register_transition_dag(nb::module_& m);
void register_root_policy(nb::module_& m);
void register_hgraph_config(nb::module_& m);
void register_hgraph_engine(nb::module_& m);
void register_horizon_config(nb::module_& m);
void register_horizon_engine(nb::module_& m);
void register_flat_horizon_config(nb::module_& m);
void register_flat_horizon_engine(nb::module_& m);
void register_successor_config(nb::module_& m);
void register_successor_engine(nb::module_& m);

}  // namespace vantrel
