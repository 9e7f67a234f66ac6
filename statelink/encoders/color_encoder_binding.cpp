// ColorEncoderEngine and ColorStreamEncoder.

#include <cstdint>
#include <utility>

#include <nanobind/nanobind.h>

#include "../inputs/owned_bundles.hpp"
#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/statelink/color_engine.hpp"
#include "vantrel/statelink/color_stream.hpp"

namespace vantrel {

namespace {

using Engine = ColorEncoderEngine;
using Config = ColorEncoderConfig;

constexpr const char* kEngineDoc =
    "Colour encoder of Mimir states: one homogeneous graph per state (graph kind 'homo') of the\n"
    "objects and one node per atom of the state and its goals, coloured by predicate and goal\n"
    "status. Ground actions and subgoal layers are accepted and not encoded.\n\n"
    "The engine copies its domain's vocabulary when it is made and keeps nothing of the domain:\n"
    "it encodes states of every problem of a domain with that vocabulary (another parse of the\n"
    "same files too) and refuses others with ValueError. It encodes from the configuration it\n"
    "was made with.";

}  // namespace

void register_color_engine(nb::module_& m) {
    // The doc string becomes the Python class docstring. def_engine_constructors adds the four
    // by-position constructors.
    nb::class_<Engine> cls(m, "ColorEncoderEngine", kEngineDoc);
    def_engine_constructors<Engine, Config>(cls);

    // This form has no goals, so translate gets nullptr and the graph from the semantic engine is
    // returned to Python. nanobind tries these overloads in the order they are defined.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state) { return e.semantic_engine().encode(e.translate(*state, nullptr)); },
        nb::arg("state"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals) {
            // The goals are passed by address. GoalInputs is borrowed from the caller for this
            // call only.
            return e.semantic_engine().encode(e.translate(*state, &goals));
        },
        nb::arg("state"), nb::arg("goals"));
    // Actions are accepted and checked, not encoded.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument&) {
            // The actions still have to convert to ActionsArgument, or this overload does not
            // match. After that they are dropped, and the result is the same as the goals form.
            return e.semantic_engine().encode(e.translate(*state, &goals));
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"));
    // The builder forms write into the caller's BatchBuilder and return None. This state-only form
    // goes through encode_state_impl.
    cls.def(
        "encode", [](const Engine& e, StateArgument state, BatchBuilder& builder) { e.encode_state_impl(*state, builder); },
        nb::arg("state"), nb::arg("builder"));
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, BatchBuilder& builder) {
            // `{}` stands for "no actions" in encode_impl.
            e.encode_impl(*state, goals, {}, builder);
        },
        nb::arg("state"), nb::arg("goals"), nb::arg("builder"));
    // Unlike the graph-returning actions form, this one passes actions.actions on to encode_impl.
    cls.def(
        "encode",
        [](const Engine& e, StateArgument state, const GoalInputs& goals, const ActionsArgument& actions,
           BatchBuilder& builder) { e.encode_impl(*state, goals, actions.actions, builder); },
        nb::arg("state"), nb::arg("goals"), nb::arg("actions"), nb::arg("builder"));
    // Each argument, states included, may arrive as None; the family's parser decides what each
    // one may hold. The parsed bundle is local, so it lives until encode_batch returns.
    cls.def(
        "encode_batch",
        [](const Engine& e, nb::handle states, nb::handle goals, nb::handle actions, nb::handle subgoal_layers) {
            // The parser takes subgoal_layers but no history arguments, unlike the other families'
            // encode_batch.
            const auto bundle = batch_input::parse_owned_color_batch_inputs(states, goals, actions, subgoal_layers);
            return e.encode_batch(*bundle);
        },
        nb::arg("states").none(), nb::arg("goals").none() = nb::none(), nb::arg("actions").none() = nb::none(),
        nb::arg("subgoal_layers").none() = nb::none());
}

void register_color_stream(nb::module_& m) {
    using Stream = ColorStreamEncoder;
    // ColorStepInput carries the state and a goals pointer, with null meaning no goals.
    nb::class_<Stream> cls(m, "ColorStreamEncoder",
                           "Numbered colour encodings of single states: append, update and remove them by id and\n"
                           "flush the active ones, in ascending id order, into one batch. append and update\n"
                           "encode without the interpreter lock; meanwhile every other call on this stream\n"
                           "encoder raises RuntimeError.");
    // Binds the constructor that builds the stream from an engine of this family.
    def_stream_init<Stream, Engine>(cls);
    // Returns the id that append_step reports for the new entry.
    cls.def(
        "append", [](Stream& s, StateArgument state) { return append_step(s, ColorStepInput{state.state, nullptr}); },
        nb::arg("state"));
    cls.def(
        "append",
        [](Stream& s, StateArgument state, const GoalInputs& goals) {
            return append_step(s, ColorStepInput{state.state, &goals});
        },
        nb::arg("state"), nb::arg("goals"));
    // The update forms take the id of an earlier append first, then the same inputs as append.
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument state) { update_step(s, id, ColorStepInput{state.state, nullptr}); },
        nb::arg("id"), nb::arg("state"));
    cls.def(
        "update",
        [](Stream& s, std::int64_t id, StateArgument state, const GoalInputs& goals) {
            update_step(s, id, ColorStepInput{state.state, &goals});
        },
        nb::arg("id"), nb::arg("state"), nb::arg("goals"));
    // Adds the stream's remaining calls, shared with the other mutable stream encoders.
    def_mutable_stream_calls(cls);
}

}  // namespace vantrel
