#pragma once
// The steps of the stream encoders over graphs and pairs of states: the objects of one append
// or update, borrowed for that call and never kept. An absent part is a null pointer.

#include "vantrel/goal_inputs.hpp"
#include "vantrel/mimir_fwd.hpp"

namespace vantrel {

class TransitionDAG;

// The step of the horizon and flat horizon stream encoders.
struct HorizonStepInput {
    const mimir::search::State* root = nullptr;
    const TransitionDAG* dag = nullptr;
    const GoalInputs* goals = nullptr;
    // Without a DAG: the one-node graph of the root, made without building a TransitionDAG
    // (which would copy the root's state).
    bool root_only = false;
};

using FlatHorizonStepInput = HorizonStepInput;

struct TransitionStepInput {
    const mimir::search::State* current = nullptr;
    const mimir::search::State* successor = nullptr;
    const GoalInputs* goals = nullptr;
};

}  // namespace vantrel
