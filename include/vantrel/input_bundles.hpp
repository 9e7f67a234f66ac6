#pragma once
// The parsed arguments of one encode_batch call, one bundle per encoder family, as the engines
// of libvantrel_statelink read them. Everything in a bundle is native: copies of the Mimir
// states (each keeps its problem alive, and with it the literals and actions of that problem),
// pointers to Mimir's literals and actions, and copies of the transition DAGs. The caller's
// Python objects stay with the caller, so an engine can read a bundle without the interpreter
// lock; copying or destroying one still needs the lock (see transition_dag.hpp).
//
// Every parameter is aligned with `states`: kind shared holds one value for every state, kind
// separate one optional value per state. A family that refuses a parameter has no member for it.
//
// Includes Mimir's complete State: only for sources of the Mimir world (vantrel/mimir_world.hpp).

#include "vantrel/mimir_world.hpp"

#include <vector>

#include <mimir/search/state.hpp>

#include "vantrel/batch_input.hpp"
#include "vantrel/transition_dag.hpp"

namespace vantrel::batch_input::parsed {

using StateList = std::vector<mimir::search::State>;

struct HGraphBatchInputs {
    StateList states;
    ParsedParam<GoalLiteralList> goals;
    ParsedParam<ActionList> actions;
    ParsedParam<SubgoalLayers> subgoal_layers;
    ParsedParam<History> history_subgoals;
};

struct FlatBatchInputs {
    StateList states;
    ParsedParam<GoalLiteralList> goals;
    ParsedParam<ActionList> actions;
    ParsedParam<SubgoalLayers> subgoal_layers;
    ParsedParam<History> history_subgoals;
};

struct ColorBatchInputs {
    StateList states;
    ParsedParam<GoalLiteralList> goals;
    ParsedParam<SubgoalLayers> subgoal_layers;
};

// `successors` is always shared or separate, and a separate one has a state in every slot.
struct SuccessorBatchInputs {
    StateList states;
    ParsedParam<mimir::search::State> successors;
    ParsedParam<GoalLiteralList> goals;
    ParsedParam<SubgoalLayers> subgoal_layers;
};

// Nothing ties a DAG to its state: whether a state is its DAG's root is the engine's to check.
// The DAGs come from Python, whose node-list view may have left one inconsistent: call
// TransitionDAG::check_consistency before walking one.
struct HorizonBatchInputs {
    StateList states;
    ParsedParam<TransitionDAG> dags;
    ParsedParam<GoalLiteralList> goals;
    ParsedParam<SubgoalLayers> subgoal_layers;
};

}  // namespace vantrel::batch_input::parsed
