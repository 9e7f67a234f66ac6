#pragma once
// The two batch parameters that carry states: the successor states of a transition batch and the
// transition DAGs of a horizon batch, aligned with n states. Includes Mimir's complete types
// (see vantrel_mimir_sources).

#include <cstddef>

#include <nanobind/nanobind.h>

#include "state_entry.hpp"
#include "vantrel/batch_input.hpp"
#include "vantrel/transition_dag.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

// Required: kind shared (one state for every state) or separate (a state for every state).
// None, or a BatchParam of kind none, is refused with ValueError.
parsed::ParsedParam<parsed::StateEntry> parse_successors_batch_param(nb::handle successors, std::size_t n);

// Optional: none, one DAG for every state, or a DAG or None per state. Every DAG is a copy, so
// later changes to the caller's DAGs do not reach the parameter.
parsed::ParsedParam<TransitionDAG> parse_dags_batch_param(nb::handle dags, std::size_t n);

}  // namespace vantrel::batch_input
