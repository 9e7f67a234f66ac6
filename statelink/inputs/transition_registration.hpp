#pragma once
// TransitionDAG.register_transition and register_transitions: transitions from Python into a
// graph. Includes Mimir's complete types (see vantrel_mimir_sources).

#include <cstdint>
#include <optional>

#include <nanobind/nanobind.h>

#include "vantrel/transition_dag.hpp"

namespace vantrel {

namespace nb = nanobind;

// One transition, registered at once: (parent index, child index).
nb::tuple register_transition_python(TransitionDAG& dag, const mimir::search::State& parent,
                                     const mimir::search::State& child, GroundActionPtr action,
                                     std::optional<std::int64_t> candidate_id, nb::handle delta_literals);

// Tuple records (parent, child, action[, candidate_id[, delta_literals]]), all converted before
// the first is registered: a record that fails to convert leaves the graph unchanged.
void register_transitions_python(TransitionDAG& dag, nb::iterable transitions);

}  // namespace vantrel
