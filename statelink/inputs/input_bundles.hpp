#pragma once
// The bundle parsers: the arguments of one encode_batch call, read in the family's order (the
// first error wins) into the family's bundle, with the payloads the family has no use for
// refused. Exported for the encoders' bindings. Includes Mimir's complete types (see
// vantrel_mimir_sources).

#include <optional>

#include <nanobind/nanobind.h>

#include "../export.hpp"
#include "vantrel/input_bundles.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

VANTREL_STATELINK_EXPORT parsed::HGraphBatchInputs parse_hgraph_batch_inputs(nb::handle states, nb::handle goals,
                                                                            nb::handle actions,
                                                                            nb::handle subgoal_layers,
                                                                            nb::handle history_subgoals);

VANTREL_STATELINK_EXPORT parsed::ColorBatchInputs parse_color_batch_inputs(nb::handle states, nb::handle goals,
                                                                          nb::handle actions,
                                                                          nb::handle subgoal_layers);

// With no states, none of the parameters is read.
VANTREL_STATELINK_EXPORT parsed::FlatBatchInputs parse_flat_batch_inputs(nb::handle states, nb::handle goals,
                                                                        nb::handle actions, nb::handle subgoal_layers,
                                                                        nb::handle history_subgoals);

// `history_max_steps` is taken only to be refused: any value, 0 included, is a history payload.
VANTREL_STATELINK_EXPORT parsed::SuccessorBatchInputs parse_successor_batch_inputs(
    nb::handle states, nb::handle successors, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
    nb::handle history_subgoals, std::optional<int> history_max_steps);

VANTREL_STATELINK_EXPORT parsed::HorizonBatchInputs parse_horizon_batch_inputs(
    nb::handle states, nb::handle dags, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
    nb::handle history_subgoals, std::optional<int> history_max_steps);

}  // namespace vantrel::batch_input
