// Registration step of TransitionDAG, TransitionNode and TransitionNodeList. It keeps its place
// in the module's start-up order and registers nothing until the transition DAG is built.

#include "../registration.hpp"

namespace vantrel {

void register_transition_dag(nb::module_&) {}

}  // namespace vantrel
