#pragma once
// Input capsules of _tasklink, made without the binding layer (input_capsules.cpp, next to
// the Semantic records) from arguments that the binding files converted. The states and
// ground actions stay Tyr's objects and are passed by pointer: Tyr's types are complete in
// the binding files only.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>

#include "literal_arguments.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

// One state with what the caller adds to its record. No pointer is null.
template <tyr::TaskKind Kind>
struct StateArguments {
    const tp::StateView<Kind>* state;
    const SemanticPlanningTaskAdapter::GroundActionList* actions;
    const GoalArguments* goals;
    const SubgoalLayerArguments* subgoal_layers;
    const HistoryArguments* history;
};

// A new capsule owning the state's record, or a vector of them in the order of the states;
// nullptr with the Python error set when the capsule cannot be made. The adapter's
// exceptions propagate, and no record made so far outlives them.
template <tyr::TaskKind Kind>
PyObject* make_input_capsule(const SemanticPlanningTaskAdapter& adapter, const StateArguments<Kind>& state,
                             std::optional<std::int64_t> history_max_steps);
template <tyr::TaskKind Kind>
PyObject* make_inputs_capsule(const SemanticPlanningTaskAdapter& adapter, std::span<const StateArguments<Kind>> states,
                              std::optional<std::int64_t> history_max_steps);

}  // namespace vantrel::pytyr
