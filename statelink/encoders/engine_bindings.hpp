#pragma once
// What the bindings of the Mimir-side engines share: the four constructors, the views of the
// configuration and the relation dictionary, encode_batch over a family's bundle parser, and
// the relation tables of the flat engines. `Extra` is a bound base class (the horizon and
// successor engines are hypergraph engines).

#include <optional>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "mimir_arguments.hpp"
#include "vantrel/flat_relation_tables_binding.hpp"
#include "vantrel/statelink/relation_dict.hpp"
#include "vantrel/statelink/stream_steps.hpp"

namespace vantrel {

namespace nb = nanobind;

// By position only, in this order: a domain by reference, with or without a configuration (a
// copy), then the same with the domain held by the shared pointer pymimir keeps it in. Python
// always matches a reference form first; the shared forms serve callers that hold the pointer.
template <class Engine, class Config, class... Extra>
void def_engine_constructors(nb::class_<Engine, Extra...>& cls) {
    cls.def("__init__", [](Engine* self, DomainArgument domain) { new (self) Engine(*domain); });
    cls.def("__init__",
            [](Engine* self, DomainArgument domain, const Config& config) { new (self) Engine(*domain, config); });
    cls.def("__init__", [](Engine* self, SharedDomainArgument domain) { new (self) Engine(domain.domain); });
    cls.def("__init__", [](Engine* self, SharedDomainArgument domain, const Config& config) {
        new (self) Engine(domain.domain, config);
    });
}

// `config`: the engine's own configuration, by reference (writes are stored, and change nothing
// the engine encodes), keeping the engine alive.
template <class Engine, class Config, class... Extra>
void def_config_view(nb::class_<Engine, Extra...>& cls) {
    cls.def_prop_ro(
        "config", [](Engine& e) -> Config& { return e.mutable_config(); }, nb::rv_policy::reference_internal);
}

// The engine's own relation dictionary, a live view that keeps the engine alive.
template <class Engine>
const RelationDict& relation_dict_of(const Engine& engine) {
    return engine.get_relation_dict();
}

// What a form of encode, append or update of the hypergraph and flat-relation families names,
// as a step.
inline StateStepInput state_step_of(StateArgument state, const GoalInputs* goals = nullptr,
                                    const ActionsArgument* actions = nullptr, const HistoryArgument* history = nullptr,
                                    std::optional<int> history_max_steps = {}) {
    StateStepInput step;
    step.state = state.state;
    step.goals = goals;
    if (actions != nullptr) step.actions = actions->actions;
    if (history != nullptr) step.history_subgoals = history->items;
    step.history_max_steps = history_max_steps;
    return step;
}

// One graph of a step, closed, as the engine's builder road makes it.
template <class Engine>
auto encode_step(const Engine& engine, const StateStepInput& step) {
    return engine.semantic_engine().encode(translate_step(engine, step));
}

// encode_batch(states, goals, actions, subgoal_layers, history_subgoals, history_max_steps):
// the arguments read by the family's bundle parser `Parse` (None included: the parser says
// what each may hold), the limit for every state.
template <class Engine, auto Parse>
void def_state_encode_batch(nb::class_<Engine>& cls) {
    cls.def(
        "encode_batch",
        [](const Engine& e, nb::handle states, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
           nb::handle history_subgoals, std::optional<int> history_max_steps) {
            const auto bundle = Parse(states, goals, actions, subgoal_layers, history_subgoals);
            return e.encode_batch(*bundle, history_max_steps);
        },
        nb::arg("states").none(), nb::arg("goals").none() = nb::none(), nb::arg("actions").none() = nb::none(),
        nb::arg("subgoal_layers").none() = nb::none(), nb::arg("history_subgoals").none() = nb::none(),
        nb::arg("history_max_steps").none() = nb::none());
}


}  // namespace vantrel
