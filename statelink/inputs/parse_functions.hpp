#pragma once
// The argument parsing of _statelink for the package's own Python code: each function runs a
// parser on its arguments and hands the result back as new Python lists and tuples aligned
// with the states. Exported from the module's shared object.

#include <cstddef>

#include <nanobind/nanobind.h>

#include "../export.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

// The caller's own state objects, in order.
VANTREL_STATELINK_EXPORT nb::list parse_states_batch_python(nb::handle states);

// (is_separate, value): (False, None) for kind none, (False, value) for a shared value and
// (True, [value or None per state]) for a separate one.
VANTREL_STATELINK_EXPORT nb::tuple parse_goals_batch_param_python(nb::handle goals, std::size_t state_count);
VANTREL_STATELINK_EXPORT nb::tuple parse_actions_batch_param_python(nb::handle actions, std::size_t state_count);
VANTREL_STATELINK_EXPORT nb::tuple parse_subgoal_layers_batch_param_python(nb::handle subgoal_layers,
                                                                           std::size_t state_count);
VANTREL_STATELINK_EXPORT nb::tuple parse_history_subgoals_batch_param_python(nb::handle history_subgoals,
                                                                             std::size_t state_count);

// One item per state: the caller's successor objects (a shared successor repeated), and new
// TransitionDAG objects, each with its own copy (None for a state without a DAG). OverflowError
// for a state_count no Python list can reach.
VANTREL_STATELINK_EXPORT nb::list parse_successors_batch_param_python(nb::handle successors, std::size_t state_count);
VANTREL_STATELINK_EXPORT nb::list parse_dags_batch_param_python(nb::handle dags, std::size_t state_count);

// (states, goals, actions, subgoal_layers), each a list with one item per state.
VANTREL_STATELINK_EXPORT nb::tuple parse_qev_batch_inputs_python(nb::handle states, nb::handle goals,
                                                                 nb::handle actions, nb::handle subgoal_layers);

// Adds the module functions, in their fixed order.
void register_parse_functions(nb::module_& m);

}  // namespace vantrel::batch_input
