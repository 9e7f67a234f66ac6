// SuccessorHGraphEncoderEngine and TransitionStreamEncoder.

#include <cstdint>
#include <optional>
#include <string>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "../inputs/owned_bundles.hpp"
#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/statelink/successor_engine.hpp"
#include "vantrel/statelink/transition_stream.hpp"

namespace vantrel {

namespace {

using Engine = SuccessorHGraphEncoderEngine;
using Config = SuccessorEncoderConfig;

constexpr const char* kEngineDoc =
    "Successor hypergraph encoder (graph kind 'hetero'): a Mimir state with one successor of its\n"
    "problem (ValueError for another problem's) and its goals, as one hypergraph in which the\n"
    "successor's relations carry the configured suffix. Whether the successor is reachable by one\n"
    "action is not checked. The builder form of `encode` encodes without the interpreter lock:\n"
    "the builder must not be used by another thread until it returns.\n\n"
    "As a HGraphEncoderEngine (to the hypergraph stream encoders) it encodes single states with\n"
    "the hypergraph options of its configuration. `relation_dict` shows the successor relation\n"
    "table and `update_relations` merges into it. The engine keeps nothing of its domain and\n"
    "encodes from what it compiled when it was made: writes through `config` are stored and read\n"
    "back, and change nothing it encodes.";

// The step stores the address of goals, so it must not outlive the GoalInputs argument.
// append_step and update_step use it only within the call.
TransitionStepInput step_of(StateArgument current, StateArgument successor, const GoalInputs& goals) {
    return TransitionStepInput{current.state, successor.state, &goals};
}

}  // namespace

void register_successor_engine(nb::module_& m) {
    // Declaring HGraphEncoderEngine as the base lets nanobind accept this engine wherever that
    // base is expected, for example by the hypergraph stream encoders.
    nb::class_<Engine, HGraphEncoderEngine> cls(m, "SuccessorHGraphEncoderEngine", kEngineDoc);
    def_engine_constructors<Engine, Config>(cls);
    def_config_view<Engine, Config>(cls);
    cls.def(
        "encode",
        [](const Engine& e, StateArgument current, StateArgument successor, const GoalInputs& goals) {
            // Each thread keeps one reading per overload and reuses it across calls, so its
            // buffers are not rebuilt every time and threads never share it.
            thread_local MimirPairReading reading;
            e.read_pair(*current, *successor, goals, reading);
            // The Mimir reading is first translated into the semantic pair, and the semantic
            // successor engine then encodes that pair, producing the returned result.
            const SemanticTransitionPair pair = e.to_semantic_pair(reading);
            return e.semantic_successor_engine().encode(pair.current, pair.successor);
        },
        nb::arg("current"), nb::arg("successor"), nb::arg("goals"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument current, StateArgument successor, const GoalInputs& goals,
           BatchBuilder& builder) {
            // Mimir is read with the lock; the reading is translated and encoded without it.
            thread_local MimirPairReading reading;
            e.read_pair(*current, *successor, goals, reading);
            // read_pair touches Mimir and Python objects and therefore runs with the lock. Once
            // the lock is released, only the thread's reading, the engine and the builder are
            // used.
            nb::gil_scoped_release release;
            const SemanticTransitionPair pair = e.to_semantic_pair(reading);
            e.semantic_successor_engine().encode(pair.current, pair.successor, builder);
        },
        nb::arg("current"), nb::arg("successor"), nb::arg("goals"), nb::arg("builder"));
    cls.def(
        "encode_batch",
        [](const Engine& e, const std::string& /*encoder_name: names the caller's encoder, no effect*/,
           nb::handle states, nb::handle successors, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
           nb::handle history_subgoals, std::optional<int> history_max_steps) {
            // The bundle owns what it parsed from the Python arguments and stays alive until
            // encode_batch returns.
            const auto bundle = batch_input::parse_owned_successor_batch_inputs(
                states, successors, goals, actions, subgoal_layers, history_subgoals, history_max_steps);
            return e.encode_batch(*bundle);
        },
        // None reaches the bundle parser too: a missing successors argument is its refusal, after
        // those of the actions and the history.
        nb::arg("encoder_name"), nb::arg("states").none(), nb::arg("successors").none(),
        nb::arg("goals").none() = nb::none(), nb::arg("actions").none() = nb::none(),
        nb::arg("subgoal_layers").none() = nb::none(), nb::arg("history_subgoals").none() = nb::none(),
        nb::arg("history_max_steps").none() = nb::none());
}

void register_transition_stream(nb::module_& m) {
    using Stream = TransitionStreamEncoder;
    // The stream class has no base, so it is a stand-alone Python type.
    nb::class_<Stream> cls(m, "TransitionStreamEncoder",
                           "Numbered successor encodings (a state with one successor): append, update and remove\n"
                           "them by id and flush the active ones, in ascending id order, into one batch. append\n"
                           "and update encode without the interpreter lock; meanwhile every other call on this\n"
                           "stream encoder raises RuntimeError.");
    // The engine must stay alive while the stream encoder lives, and keep_alive in def_stream_init
    // ensures that.
    def_stream_init<Stream, Engine>(cls);
    cls.def(
        "append",
        [](Stream& s, StateArgument current, StateArgument successor, const GoalInputs& goals) {
            // Returns the id that append_step gives the new encoding.
            return append_step(s, step_of(current, successor, goals));
        },
        nb::arg("current"), nb::arg("successor"), nb::arg("goals"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument current, StateArgument successor, const GoalInputs& goals) {
            // update_step checks the id before the step is read, so an unknown id raises without
            // touching Mimir.
            update_step(s, id, step_of(current, successor, goals));
        },
        nb::arg("id"), nb::arg("current"), nb::arg("successor"), nb::arg("goals"));
    // The calls are registered from the mutable set, so remove and set_reuse_removed are available
    // in addition to flush and reset.
    def_mutable_stream_calls(cls);
}

}  // namespace vantrel
