#pragma once
// The steps of the stream encoders over single states: the objects of one append or update,
// borrowed for that call and never kept. An absent part is a null pointer or an empty optional.

#include <optional>
#include <span>

#include "vantrel/batch_input.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/mimir_fwd.hpp"
#include "vantrel/statelink/mimir_reading.hpp"

namespace vantrel {

struct ColorStepInput {
    const mimir::search::State* state = nullptr;
    const GoalInputs* goals = nullptr;
};

// The step of the hypergraph and flat-relation stream encoders.
struct StateStepInput {
    const mimir::search::State* state = nullptr;
    const GoalInputs* goals = nullptr;
    std::optional<std::span<const GroundActionPtr>> actions;
    std::optional<std::span<const batch_input::HistoryItem>> history_subgoals;
    std::optional<int> history_max_steps;
};

using HGraphStepInput = StateStepInput;
using FlatRelationStepInput = StateStepInput;

// The record of what a step names: goals, actions and, in the history form, the history with its
// step limit, also when the history is empty. The mutable stream encoders read an empty history
// as none and check their steps first.
template <class Engine>
auto translate_step(const Engine& engine, const StateStepInput& step) {
    MimirStateRequest request;
    request.goals = step.goals;
    if (step.actions) request.actions = *step.actions;
    if (!step.history_subgoals) return engine.translate(*step.state, request);
    request.history = *step.history_subgoals;
    return engine.translate(*step.state, request, step.history_max_steps);
}

}  // namespace vantrel
