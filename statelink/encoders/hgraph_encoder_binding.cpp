// HGraphEncoderEngine, HGraphMutableStreamEncoder and HGraphStreamEncoder.

#include <cstdint>
#include <optional>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "../inputs/owned_bundles.hpp"
#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/statelink/hgraph_engine.hpp"
#include "vantrel/statelink/hgraph_streams.hpp"

namespace vantrel {

namespace {

using Engine = HGraphEncoderEngine;
using Config = HGraphEncoderConfig;

constexpr const char* kEngineDoc =
    "Hypergraph encoder of Mimir states (graph kind 'hetero'): objects and symbols link to one\n"
    "'hyperedge' node per relation instance of the state, its goals, actions and history.\n\n"
    "The engine copies its domain's vocabulary when it is made and keeps nothing of the domain:\n"
    "it encodes states of every problem of a domain with that vocabulary (another parse of the\n"
    "same files too) and refuses others with ValueError. It encodes from what it compiled when\n"
    "it was made: writes through `config` are stored and read back, and change nothing it\n"
    "encodes. `relation_dict` shows the relation table (a live view); `update_relations` merges\n"
    "another table into it (as empty edge types) and refuses a known name with another arity.";

// append(state), append(state, goals, actions) and the history form, on either stream encoder.
template <class Stream>
void def_appends(nb::class_<Stream>& cls) {
    // nanobind tries these overloads in the order they are defined. This one hands state_step_of
    // the state alone, so the step carries no goals, actions or history.
    cls.def(
        "append", [](Stream& s, StateArgument state) { return append_step(s, state_step_of(state)); }, nb::arg("state"));
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions) {
            // The step holds the addresses of the converted goals and actions. Those live only for
            // this call, so append_step must be done with them before it returns.
            return append_step(s, state_step_of(state, &goals, &actions));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
    // history_max_steps may be omitted or None; either way it reaches state_step_of as an empty
    // std::optional.
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps) {
            return append_step(s, state_step_of(state, &goals, &actions, &history, history_max_steps));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none() = nb::none());
}

}  // namespace

// RelationDict must already be registered, because relation_dict hands out that type;
// register_hgraph_encoder calls register_relation_dict before this step.
void register_hgraph_engine(nb::module_& m) {
    nb::class_<Engine> cls(m, "HGraphEncoderEngine", kEngineDoc);
    def_engine_constructors<Engine, Config>(cls);
    def_config_view<Engine, Config>(cls);
    // reference_internal returns a RelationDict that refers into the engine and keeps the engine
    // alive as long as the Python object lives. That is why the view shows later update_relations
    // calls.
    cls.def_prop_ro("relation_dict", &relation_dict_of<Engine>, nb::rv_policy::reference_internal);
    // Converts its argument to a RelationDict and merges it through the engine. The returned value
    // is dropped, so Python sees None.
    cls.def(
        "update_relations", [](Engine& e, const RelationDict& relations) { e.update_relations(relations); },
        nb::arg("relation_dict"));

    // Overloads without a builder return what encode_step returns. Those with one write into the
    // caller's builder and return None.
    cls.def(
        "encode", [](const Engine& e, StateArgument state) { return encode_step(e, state_step_of(state)); },
        nb::arg("state"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions) {
            return encode_step(e, state_step_of(state, &goals, &actions));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps) {
            // Like append, the step points at this call's arguments and is used before the call
            // returns.
            return encode_step(e, state_step_of(state, &goals, &actions, &history, history_max_steps));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none() = nb::none());
    // Builder forms call the engine's encode functions directly instead of going through
    // encode_step. The state form passes only the dereferenced state.
    cls.def(
        "encode", [](const Engine& e, StateArgument state, BatchBuilder& builder) { e.encode_state_impl(*state, builder); },
        nb::arg("state"), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           BatchBuilder& builder) { e.encode_impl(*state, goals, actions.actions, builder); },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("builder"));
    // Builder form with history but no step limit. It passes std::nullopt, the same value the
    // overload below receives when history_max_steps is None.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, BatchBuilder& builder) {
            e.encode_impl_core(*state, goals, actions.actions, history.items, std::nullopt, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"), nb::arg("builder"));
    // history_max_steps has no default here because builder, which is required, follows it. Calls
    // that leave the limit out match the overload above instead.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps, BatchBuilder& builder) {
            e.encode_impl_core(*state, goals, actions.actions, history.items, history_max_steps, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none(), nb::arg("builder"));
    // Adds encode_batch, reading its inputs through parse_owned_hgraph_batch_inputs.
    def_state_encode_batch<Engine, &batch_input::parse_owned_hgraph_batch_inputs>(cls);
}

// Both stream classes take an HGraphEncoderEngine in their constructor, so register_hgraph_engine
// runs first.
void register_hgraph_streams(nb::module_& m) {
    {
        using Stream = HGraphMutableStreamEncoder;
        nb::class_<Stream> cls(m, "HGraphMutableStreamEncoder",
                               "Numbered hypergraph encodings of single states: append, update and remove them by\n"
                               "id and flush the active ones, in ascending id order, into one batch. append and\n"
                               "update encode without the interpreter lock; meanwhile every other call on this\n"
                               "stream encoder raises RuntimeError.");
        def_stream_init<Stream, Engine>(cls);
        // append comes from the same three-overload template used by the append-only stream below.
        def_appends(cls);
        // update mirrors each append form with a leading id and returns nothing.
        cls.def(
            "update", [](Stream& s, std::int64_t id, StateArgument state) { update_step(s, id, state_step_of(state)); },
            nb::arg("id"), nb::arg("state"));
        cls.def(
            "update",
            [](Stream& s, std::int64_t id, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions) {
                update_step(s, id, state_step_of(state, &goals, &actions));
            },
            nb::arg("id"), nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
        cls.def(
            "update",
            [](Stream& s, std::int64_t id, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
               const HistoryArgument& history, std::optional<int> history_max_steps) {
                update_step(s, id, state_step_of(state, &goals, &actions, &history, history_max_steps));
            },
            nb::arg("id"), nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
            nb::arg("history_max_steps").none() = nb::none());
        // The mutable stream's remaining calls come from def_mutable_stream_calls.
        def_mutable_stream_calls(cls);
    }
    {
        using Stream = HGraphStreamEncoder;
        nb::class_<Stream> cls(m, "HGraphStreamEncoder",
                               "Append-only hypergraph encodings written straight into one batch: append returns\n"
                               "the state's graph number, flush hands out the states appended since the last\n"
                               "flush and starts a new batch. append encodes without the interpreter lock.");
        def_stream_init<Stream, Engine>(cls);
        // Same append forms, followed by the calls of an append-only stream.
        def_appends(cls);
        def_append_only_stream_calls(cls);
    }
}

}  // namespace vantrel
