// HorizonHGraphEncoderEngine and HorizonStreamEncoder.

#include <nanobind/nanobind.h>

#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "horizon_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/statelink/horizon_engine.hpp"
#include "vantrel/statelink/horizon_streams.hpp"

namespace vantrel {

namespace {

using Engine = HorizonHGraphEncoderEngine;
using Config = HorizonEncoderConfig;

constexpr const char* kEngineDoc =
    "Horizon hypergraph encoder (graph kind 'hetero'): a Mimir state with the states a search\n"
    "reached from it, given as a TransitionDAG rooted at it, and its goals, as one hypergraph with\n"
    "a node per state. `root` must be the graph's root (ValueError otherwise); transitions that\n"
    "do not lead one level deeper (back to the root or an ancestor, within a level) are left out,\n"
    "which keeps every state and its depth. The builder form of `encode` encodes without the\n"
    "interpreter lock: the builder must not be used by another thread until it returns.\n\n"
    "As a HGraphEncoderEngine (to the hypergraph stream encoders) it encodes single states with\n"
    "the hypergraph options of its configuration. `relation_dict` shows the horizon relation\n"
    "table and `update_relations` merges into it. The engine keeps nothing of its domain and\n"
    "encodes from what it compiled when it was made: writes through `config` are stored and read\n"
    "back, and change nothing it encodes.";

}  // namespace

void register_horizon_engine(nb::module_& m) {
    // With HGraphEncoderEngine as its Python base, a horizon engine is accepted wherever that
    // engine is, for example by the hypergraph stream constructors. It also inherits the base's
    // relation_dict and single-state encode overloads, which are not bound again here.
    nb::class_<Engine, HGraphEncoderEngine> cls(m, "HorizonHGraphEncoderEngine", kEngineDoc);
    def_engine_constructors<Engine, Config>(cls);
    def_config_view<Engine, Config>(cls);
    // update_relations is bound again on the subclass, so the call goes to
    // HorizonHGraphEncoderEngine::update_relations rather than through the base binding.
    cls.def(
        "update_relations", [](Engine& e, const RelationDict& relations) { e.update_relations(relations); },
        nb::arg("relation_dict"));
    // The explicit const auto& return type matters: a lambda without it would return by value and
    // copy the Semantic engine on every encode.
    def_horizon_encodes(cls, [](const Engine& e) -> const auto& { return e.semantic_horizon_engine(); });
}

// The stream constructor takes a HorizonHGraphEncoderEngine, which register_horizon_engine has
// already registered.
void register_horizon_stream(nb::module_& m) {
    using Stream = HorizonStreamEncoder;
    nb::class_<Stream> cls(m, "HorizonStreamEncoder",
                           "Numbered horizon encodings (a root with its TransitionDAG, or the root alone): append,\n"
                           "update and remove them by id and flush the active ones, in ascending id order, into\n"
                           "one batch. append and update encode without the interpreter lock; meanwhile every\n"
                           "other call on this stream encoder raises RuntimeError.");
    def_stream_init<Stream, Engine>(cls);
    // Adds append and update forms that take a root with its DAG, or the root alone.
    def_horizon_steps(cls);
    def_mutable_stream_calls(cls);
}

}  // namespace vantrel
