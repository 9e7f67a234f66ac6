#pragma once
// TransitionDAG.from_rustworkx: a rustworkx PyDiGraph of states (node payloads) and actions (edge
// payloads) as a TransitionDAG. Includes Mimir's complete types (see vantrel_mimir_sources).

#include <utility>

#include <nanobind/nanobind.h>

#include "vantrel/transition_dag.hpp"

namespace vantrel {

namespace nb = nanobind;

// The graph must have exactly one node without incoming edges, the root; every edge becomes one
// transition, registered once its source is placed. With `fallback`, a non-root node without a
// candidate id takes its node index as one.
TransitionDAG transition_dag_from_rustworkx(nb::handle graph, bool fallback);

// A field of a node payload: the value under the key `name` of a mapping, else the attribute
// `name`; (false, None) when there is neither.
std::pair<bool, nb::object> node_data_field(nb::handle payload, const char* name);

}  // namespace vantrel
