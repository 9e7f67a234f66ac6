#pragma once
// What the bindings of the two horizon families share: encode and encode_batch of the engines,
// and append and update of the stream encoders, with a DAG or the root alone (the one-node
// graph of the root, made without building a TransitionDAG).

#include <cstdint>
#include <optional>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "../inputs/owned_bundles.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/statelink/mimir_reading.hpp"
#include "vantrel/statelink/transition_steps.hpp"

namespace vantrel {

// encode(root, dag, goals), its builder form and encode_batch. `semantic(engine)` is the
// Semantic engine that encodes the translated graph: its one-graph encode gives what a new
// builder of the family's kind gives (finalised, for the flat kind).
template <class Engine, class Semantic, class... Extra>
void def_horizon_encodes(nb::class_<Engine, Extra...>& cls, Semantic semantic) {
    cls.def(
        "encode",
        [semantic](const Engine& e, StateArgument root, TransitionDagArgument dag, const GoalInputs& goals) {
            thread_local MimirDagReading reading;
            e.read_dag(*root, dag.dag, goals, reading);
            return semantic(e).encode(e.to_semantic_dag(reading));
        },
        nb::arg("root"), nb::arg("dag"), nb::arg("goals"));
    cls.def(
        "encode",
        [semantic](const Engine& e, StateArgument root, TransitionDagArgument dag, const GoalInputs& goals,
                   BatchBuilder& builder) {
            // Mimir is read with the lock; the reading is translated and encoded without it.
            thread_local MimirDagReading reading;
            e.read_dag(*root, dag.dag, goals, reading);
            nb::gil_scoped_release release;
            semantic(e).encode(e.to_semantic_dag(reading), builder);
        },
        nb::arg("root"), nb::arg("dag"), nb::arg("goals"), nb::arg("builder"));
    cls.def(
        "encode_batch",
        [](const Engine& e, nb::handle roots, nb::handle dags, nb::handle goals, nb::handle actions,
           nb::handle subgoal_layers, nb::handle history_subgoals, std::optional<int> history_max_steps) {
            const auto bundle = batch_input::parse_owned_horizon_batch_inputs(roots, dags, goals, actions, subgoal_layers,
                                                                             history_subgoals, history_max_steps);
            return e.encode_batch(*bundle);
        },
        nb::arg("roots").none(), nb::arg("dags").none() = nb::none(), nb::arg("goals").none() = nb::none(),
        nb::arg("actions").none() = nb::none(), nb::arg("subgoal_layers").none() = nb::none(),
        nb::arg("history_subgoals").none() = nb::none(), nb::arg("history_max_steps").none() = nb::none());
}

inline HorizonStepInput horizon_step_of(StateArgument root, const TransitionDagArgument* dag, const GoalInputs& goals) {
    HorizonStepInput step;
    step.root = root.state;
    step.dag = dag != nullptr ? dag->dag : nullptr;
    step.goals = &goals;
    step.root_only = dag == nullptr;
    return step;
}

template <class Stream>
void def_horizon_steps(nb::class_<Stream>& cls) {
    cls.def(
        "append",
        [](Stream& s, StateArgument root, TransitionDagArgument dag, const GoalInputs& goals) {
            return append_step(s, horizon_step_of(root, &dag, goals));
        },
        nb::arg("root"), nb::arg("dag"), nb::arg("goals"));
    cls.def(
        "append",
        [](Stream& s, StateArgument root, const GoalInputs& goals) {
            return append_step(s, horizon_step_of(root, nullptr, goals));
        },
        nb::arg("root"), nb::arg("goals"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument root, TransitionDagArgument dag, const GoalInputs& goals) {
            update_step(s, id, horizon_step_of(root, &dag, goals));
        },
        nb::arg("id"), nb::arg("root"), nb::arg("dag"), nb::arg("goals"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument root, const GoalInputs& goals) {
            update_step(s, id, horizon_step_of(root, nullptr, goals));
        },
        nb::arg("id"), nb::arg("root"), nb::arg("goals"));
}

}  // namespace vantrel
