// _make_input_capsule and _make_inputs_capsule of _NativeSemanticPlanningTaskAdapter: one
// overload for states of lifted tasks and one for states of ground tasks each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/variant.h>
#include <nanobind/stl/vector.h>
#include <tyr/formalism/planning/action_view.hpp>
#include <tyr/planning/state_view.hpp>

#include "capsule_result.hpp"
#include "input_capsules.hpp"
#include "registration.hpp"

namespace vantrel::pytyr {

namespace {

using GroundActionList = SemanticPlanningTaskAdapter::GroundActionList;

// Shared defaults for a batch whose per-state list is empty: no ground actions, an empty
// GoalArguments (which keeps the task's own goals), no subgoal layers and no history. They have
// static storage, so the pointers that entry returns stay valid through every call.
const GroundActionList kNoActions;
const GoalArguments kTaskGoals;
const SubgoalLayerArguments kNoSubgoalLayers;
const HistoryArguments kNoHistory;

// A per-state list is either empty or holds one entry per state.
void check_batch_length(const char* name, std::size_t length, std::size_t states) {
    // An empty list gives every state the default. Otherwise the lengths must match: with three
    // states, a goals list of two throws "PyTyr semantic flat goals batch length must match
    // states", while a list of three or an empty list passes.
    if (length != 0 && length != states)
        throw std::invalid_argument(std::string("PyTyr semantic flat ") + name + " batch length must match states");
}

template <class T>
const T* entry(const std::vector<T>& list, std::size_t i, const T& otherwise) {
    // The result points either into the caller's vector or at the shared default, and both outlive
    // the make_inputs_capsule call that reads it.
    return list.empty() ? &otherwise : &list[i];
}

template <tyr::TaskKind Kind>
nb::object input_capsule(const SemanticPlanningTaskAdapter& self, const tp::StateView<Kind>& state,
                         const GroundActionList& actions, const GoalArguments& goals,
                         const SubgoalLayerArguments& subgoal_layers, const HistoryArguments& history,
                         std::optional<std::int64_t> history_max_steps) {
    // The arguments hold pointers to this call's parameters, which live until make_input_capsule
    // has returned.
    const StateArguments<Kind> arguments{&state, &actions, &goals, &subgoal_layers, &history};
    return capsule_result(make_input_capsule(self, arguments, history_max_steps));
}

template <tyr::TaskKind Kind>
nb::object inputs_capsule(const SemanticPlanningTaskAdapter& self, const std::vector<tp::StateView<Kind>>& states,
                          const std::vector<GroundActionList>& actions, const std::vector<GoalArguments>& goals,
                          const std::vector<SubgoalLayerArguments>& subgoal_layers,
                          const std::vector<HistoryArguments>& history, std::optional<std::int64_t> history_max_steps) {
    // All four lengths are checked before any record is made, so a mismatch reaches Python before
    // the adapter does any work.
    check_batch_length("actions", actions.size(), states.size());
    check_batch_length("goals", goals.size(), states.size());
    check_batch_length("subgoal_layers", subgoal_layers.size(), states.size());
    check_batch_length("history", history.size(), states.size());
    std::vector<StateArguments<Kind>> arguments;
    arguments.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i)
        arguments.push_back({&states[i], entry(actions, i, kNoActions), entry(goals, i, kTaskGoals),
                             entry(subgoal_layers, i, kNoSubgoalLayers), entry(history, i, kNoHistory)});
    // Kind is spelt out because a vector of StateArguments cannot deduce the span parameter; it
    // converts only once Kind is fixed.
    return capsule_result(make_inputs_capsule<Kind>(self, arguments, history_max_steps));
}

// Each overload gets default lists of its own, made here once and shared by its calls.
template <tyr::TaskKind Kind>
void def_input_capsule(AdapterClass& cls) {
    cls.def("_make_input_capsule", &input_capsule<Kind>, nb::arg("state"), nb::arg("actions") = nb::list(),
            nb::arg("goals") = nb::none(), nb::arg("subgoal_layers") = nb::list(), nb::arg("history") = nb::list(),
            nb::arg("history_max_steps") = nb::none());
}

template <tyr::TaskKind Kind>
void def_inputs_capsule(AdapterClass& cls) {
    // Unlike the single-state method, goals default to an empty list here, which gives every state
    // kTaskGoals. A None entry inside a given list keeps that one state's task goals.
    cls.def("_make_inputs_capsule", &inputs_capsule<Kind>, nb::arg("states"), nb::arg("actions") = nb::list(),
            nb::arg("goals") = nb::list(), nb::arg("subgoal_layers") = nb::list(), nb::arg("history") = nb::list(),
            nb::arg("history_max_steps") = nb::none());
}

}  // namespace

// nanobind tries the overloads of a name in the order they were added, so the lifted form of each
// method is tried before the ground one.
void def_input_capsule_methods(AdapterClass& cls) {
    def_input_capsule<tyr::LiftedTag>(cls);
    def_input_capsule<tyr::GroundTag>(cls);
    def_inputs_capsule<tyr::LiftedTag>(cls);
    def_inputs_capsule<tyr::GroundTag>(cls);
}

}  // namespace vantrel::pytyr
