// FlatHorizonEncoderEngine and FlatHorizonStreamEncoder.

#include <nanobind/nanobind.h>

#include "encoder_registration.hpp"
#include "engine_bindings.hpp"
#include "horizon_bindings.hpp"
#include "mimir_arguments.hpp"
#include "stream_bindings.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/statelink/flat_horizon_engine.hpp"
#include "vantrel/statelink/horizon_streams.hpp"

namespace vantrel {

namespace {

using Engine = FlatHorizonEncoderEngine;
using Config = FlatHorizonEncoderConfig;

constexpr const char* kEngineDoc =
    "Flat horizon encoder (graph kind 'flat'): a Mimir state with the states a search reached\n"
    "from it, given as a TransitionDAG rooted at it, and its goals, with relations laid out as\n"
    "tuples of node indices whose slots carry roles. `root` must be the graph's root (ValueError\n"
    "otherwise); transitions that do not lead one level deeper are left out, which keeps every\n"
    "state and its depth. Every batch it returns is finalised; a batch built from a builder that\n"
    "the builder form of `encode` wrote into is finalised by `finalize_batch_encoding`. The\n"
    "builder form encodes without the interpreter lock: the builder must not be used by another\n"
    "thread until it returns.\n\n"
    "FlatHorizonEncoderConfig has no target sources: this engine makes no target nodes. Use\n"
    "HorizonHGraphEncoderEngine, or the Semantic flat horizon engine, for state targets.\n"
    "The engine keeps nothing of its domain and encodes from what it compiled when it was made:\n"
    "writes through `config` are stored and read back, and change nothing it encodes.";

}  // namespace

void register_flat_horizon_engine(nb::module_& m) {
    nb::class_<Engine> cls(m, "FlatHorizonEncoderEngine", kEngineDoc);
    // Both the constructors and the config view are shared with the other engines. The config view
    // is returned with reference_internal, so a held `config` keeps the engine alive.
    def_engine_constructors<Engine, Config>(cls);
    def_config_view<Engine, Config>(cls);
    // Bound here as a method. FlatRelationEncoderEngine binds relation_dict as a read-only
    // property instead. reference_internal ties the dictionary's lifetime to the engine.
    cls.def("relation_dict", &relation_dict_of<Engine>, nb::rv_policy::reference_internal);
    // These two calls add the flat relation tables and finalize_batch_encoding.
    // finalize_batch_encoding is what the builder form of encode needs, as the doc string says.
    def_flat_relation_tables(cls);
    def_finalize_batch_encoding(cls);
    // The horizon encode forms reach the engine through this accessor. It returns the semantic
    // engine by reference, so no copy is made per call.
    def_horizon_encodes(cls, [](const Engine& e) -> const auto& { return e.semantic_engine(); });
}

void register_flat_horizon_stream(nb::module_& m) {
    using Stream = FlatHorizonStreamEncoder;
    nb::class_<Stream> cls(m, "FlatHorizonStreamEncoder",
                           "Numbered flat horizon encodings (a root with its TransitionDAG, or the root alone):\n"
                           "append, update and remove them by id and flush the active ones, in ascending id\n"
                           "order, into one batch, finalised once. append and update encode without the\n"
                           "interpreter lock; meanwhile every other call on this stream encoder raises\n"
                           "RuntimeError.");
    // Takes an engine of this family, like the colour and flat-relation streams do.
    def_stream_init<Stream, Engine>(cls);
    // Adds append and update for a root with its TransitionDAG or the root alone, through helpers
    // shared with the hypergraph horizon stream.
    def_horizon_steps(cls);
    // Adds the mutable stream's remove and flush calls after append and update.
    def_mutable_stream_calls(cls);
}

}  // namespace vantrel
