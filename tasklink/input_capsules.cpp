/*
 * Builds Semantic flat-relation input records for planning states and hands them to Python in
 * capsules that own them. make_record asks the adapter for the record of a state and its ground
 * actions, and complete_input then adds the caller's goals, subgoal layers, history and step
 * limit. make_input_capsule wraps one record under input_name. make_inputs_capsule builds one
 * record per state, in the states' order, and wraps the vector under inputs_name. The templates
 * are defined here and instantiated at the end for lifted and ground tasks.
 */
#include "vantrel/tasklink/graphhub_world.hpp"

#include "input_capsules.hpp"

#include <utility>
#include <vector>

#include "input_completion.hpp"
#include "vantrel/capsule_bridge.hpp"
#include "vantrel/semantic/records.hpp"

namespace vantrel::pytyr {

namespace {

template <tyr::TaskKind Kind>
SemanticFlatRelationInput make_record(const SemanticPlanningTaskAdapter& adapter, const StateArguments<Kind>& state,
                                      std::optional<std::int64_t> history_max_steps) {
    SemanticFlatRelationInput input = adapter.make_input(*state.state, *state.actions);
    // This must run on the adapter's finished record: goals are replaced only when given, and
    // subgoal layers and history entries are appended after whatever make_input put there.
    complete_input(adapter, input, *state.goals, *state.subgoal_layers, *state.history, history_max_steps);
    return input;
}

}  // namespace

template <tyr::TaskKind Kind>
PyObject* make_input_capsule(const SemanticPlanningTaskAdapter& adapter, const StateArguments<Kind>& state,
                             std::optional<std::int64_t> history_max_steps) {
    return capsule_bridge::make_owned_capsule(make_record(adapter, state, history_max_steps),
                                              capsule_bridge::input_name);
}

template <tyr::TaskKind Kind>
PyObject* make_inputs_capsule(const SemanticPlanningTaskAdapter& adapter, std::span<const StateArguments<Kind>> states,
                              std::optional<std::int64_t> history_max_steps) {
    std::vector<SemanticFlatRelationInput> records;
    records.reserve(states.size());
    // If the adapter throws for a later state, the local vector and the records already in it are
    // destroyed before the exception leaves.
    for (const auto& state : states) records.push_back(make_record(adapter, state, history_max_steps));
    return capsule_bridge::make_owned_capsule(std::move(records), capsule_bridge::inputs_name);
}

template PyObject* make_input_capsule(const SemanticPlanningTaskAdapter&, const StateArguments<tyr::LiftedTag>&,
                                      std::optional<std::int64_t>);
template PyObject* make_input_capsule(const SemanticPlanningTaskAdapter&, const StateArguments<tyr::GroundTag>&,
                                      std::optional<std::int64_t>);
template PyObject* make_inputs_capsule(const SemanticPlanningTaskAdapter&, std::span<const StateArguments<tyr::LiftedTag>>,
                                       std::optional<std::int64_t>);
template PyObject* make_inputs_capsule(const SemanticPlanningTaskAdapter&, std::span<const StateArguments<tyr::GroundTag>>,
                                       std::optional<std::int64_t>);

}  // namespace vantrel::pytyr
