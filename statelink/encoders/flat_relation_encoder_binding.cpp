// FlatRelationEncoderEngine, FlatRelationMutableStreamEncoder and FlatRelationStreamEncoder.

#include <cstdint>
#include <optional>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "../inputs/owned_bundles.hpp"
#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/statelink/flat_relation_engine.hpp"
#include "vantrel/statelink/flat_relation_streams.hpp"

namespace vantrel {

namespace {

using Engine = FlatRelationEncoderEngine;
using Config = FlatRelationEncoderConfig;

constexpr const char* kEngineDoc =
    "Flat-relation encoder of Mimir states (graph kind 'flat'): relations laid out as tuples of\n"
    "node indices whose slots carry roles. Every batch it returns is finalised; a batch built from\n"
    "a builder that the builder forms of `encode` wrote into is finalised by\n"
    "`finalize_batch_encoding`.\n\n"
    "The engine copies its domain's vocabulary when it is made and keeps nothing of the domain:\n"
    "it encodes states of every problem of a domain with that vocabulary (another parse of the\n"
    "same files too) and refuses others with ValueError. It encodes from what it compiled when\n"
    "it was made: writes through `config` are stored and read back, and change nothing it\n"
    "encodes.";

// The five step forms of append (on either stream encoder) and of update.
template <class Stream>
void def_appends(nb::class_<Stream>& cls) {
    // state_step_of leaves goals, actions and history null by default, so this step carries only
    // the state. Returns the id append_step gives the entry.
    cls.def(
        "append", [](Stream& s, StateArgument state) { return append_step(s, state_step_of(state)); },
        nb::arg("state"));
    // Takes actions without goals: the goals pointer is passed as nullptr explicitly, so actions
    // lands in the third parameter.
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const ActionsArgument& actions) {
            return append_step(s, state_step_of(state, nullptr, &actions));
        },
        nb::arg("state"), nb::arg("actions"));
    // Takes goals without actions. The explicit nullptr keeps the step's actions empty.
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals) {
            return append_step(s, state_step_of(state, &goals, nullptr));
        },
        nb::arg("state"), nb::arg("goals"));
    // Takes goals and actions together. Both are borrowed for the call, and state_step_of copies
    // the actions list into the step.
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions) {
            return append_step(s, state_step_of(state, &goals, &actions));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
    // The only form with history. history_max_steps defaults to None, which arrives as
    // std::nullopt and leaves the step's limit unset.
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps) {
            return append_step(s, state_step_of(state, &goals, &actions, &history, history_max_steps));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none() = nb::none());
}

// Mirrors def_appends form by form, with the entry's id first. update_step returns nothing, so
// every update returns None.
template <class Stream>
void def_updates(nb::class_<Stream>& cls) {
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument state) { update_step(s, id, state_step_of(state)); },
        nb::arg("id"), nb::arg("state"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument state, const ActionsArgument& actions) {
            update_step(s, id, state_step_of(state, nullptr, &actions));
        },
        nb::arg("id"), nb::arg("state"), nb::arg("actions"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument state, const GoalInputs& goals) {
            update_step(s, id, state_step_of(state, &goals, nullptr));
        },
        nb::arg("id"), nb::arg("state"), nb::arg("goals"));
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
            // Passes history and its optional limit in the same way as the history form of append.
            update_step(s, id, state_step_of(state, &goals, &actions, &history, history_max_steps));
        },
        nb::arg("id"), nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none() = nb::none());
}

}  // namespace

void register_flat_relation_engine(nb::module_& m) {
    nb::class_<Engine> cls(m, "FlatRelationEncoderEngine", kEngineDoc);
    def_engine_constructors<Engine, Config>(cls);
    def_config_view<Engine, Config>(cls);
    // A live view of the engine's dictionary. Reading it keeps the engine alive.
    cls.def_prop_ro("relation_dict", &relation_dict_of<Engine>, nb::rv_policy::reference_internal);
    def_flat_relation_tables(cls);
    def_finalize_batch_encoding(cls);

    // The graph-returning forms build a step and hand it to encode_step, which translates it and
    // encodes one closed graph.
    cls.def(
        "encode", [](const Engine& e, StateArgument state) { return encode_step(e, state_step_of(state)); },
        nb::arg("state"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const ActionsArgument& actions) {
            return encode_step(e, state_step_of(state, nullptr, &actions));
        },
        nb::arg("state"), nb::arg("actions"));
    // With its default limit, this form matches four positional arguments when the fourth converts
    // to HistoryArgument. It is defined before the plain goals-and-actions form, so nanobind tries
    // it first.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps) {
            return encode_step(e, state_step_of(state, &goals, &actions, &history, history_max_steps));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none() = nb::none());
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions) {
            return encode_step(e, state_step_of(state, &goals, &actions));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals) {
            return encode_step(e, state_step_of(state, &goals, nullptr));
        },
        nb::arg("state"), nb::arg("goals"));
    // The builder forms call the engine's own encode overloads directly and return None. Their
    // batches still need finalize_batch_encoding.
    cls.def(
        "encode", [](const Engine& e, StateArgument state, BatchBuilder& builder) { e.encode(*state, builder); },
        nb::arg("state"), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const ActionsArgument& actions, BatchBuilder& builder) {
            e.encode(*state, actions.actions, builder);
        },
        nb::arg("state"), nb::arg("actions"), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, BatchBuilder& builder) {
            // With no limit given, std::nullopt is passed for history_max_steps.
            e.encode(*state, goals, actions.actions, history.items, std::nullopt, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"), nb::arg("builder"));
    // Here history_max_steps is required, though it may be None, because the builder comes after
    // it. This keeps it apart from the form above.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           const HistoryArgument& history, std::optional<int> history_max_steps, BatchBuilder& builder) {
            e.encode(*state, goals, actions.actions, history.items, history_max_steps, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("history_subgoals"),
        nb::arg("history_max_steps").none(), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           BatchBuilder& builder) { e.encode(*state, goals, actions.actions, builder); },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, BatchBuilder& builder) {
            e.encode(*state, goals, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("builder"));
    // Binds encode_batch with the flat family's parser, which reads states, goals, actions,
    // subgoal layers and history subgoals.
    def_state_encode_batch<Engine, &batch_input::parse_owned_flat_batch_inputs>(cls);
}

// Each class sits in its own block, so the `Stream` alias can name a different type in each.
void register_flat_relation_streams(nb::module_& m) {
    {
        using Stream = FlatRelationMutableStreamEncoder;
        nb::class_<Stream> cls(m, "FlatRelationMutableStreamEncoder",
                               "Numbered flat-relation encodings of single states: append, update and remove them\n"
                               "by id and flush the active ones, in ascending id order, into one finalised batch.\n"
                               "append and update encode without the interpreter lock; meanwhile every other call\n"
                               "on this stream encoder raises RuntimeError.");
        // The mutable stream gets every append and update form, then the shared remove and flush
        // calls.
        def_stream_init<Stream, Engine>(cls);
        def_appends(cls);
        def_updates(cls);
        def_mutable_stream_calls(cls);
    }
    {
        using Stream = FlatRelationStreamEncoder;
        nb::class_<Stream> cls(m, "FlatRelationStreamEncoder",
                               "Append-only flat-relation encodings written straight into one batch: append returns\n"
                               "the state's graph number, flush returns every graph appended since the last reset\n"
                               "(finalised) and keeps them. append encodes without the interpreter lock.");
        // The append-only stream shares the five append forms but gets no update forms. Its
        // remaining calls come from def_append_only_stream_calls.
        def_stream_init<Stream, Engine>(cls);
        def_appends(cls);
        def_append_only_stream_calls(cls);
    }
}

}  // namespace vantrel
