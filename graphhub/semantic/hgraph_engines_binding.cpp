// SemanticHGraphEncoderEngine, SemanticHorizonHGraphEncoderEngine,
// SemanticFlatHorizonEncoderEngine and SemanticSuccessorHGraphEncoderEngine. Every engine
// encodes from the snapshot it compiled at construction: writes through `config` and the
// items of `predicates` and `actions` change those objects only, never what it encodes.

#include <utility>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "engine_binding_support.hpp"
#include "vantrel/flat_relation_tables_binding.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/semantic/successor_engine.hpp"

namespace vantrel {

namespace {

// The constructor from spec lists, with a default configuration made once.
template <class Engine, class Config>
void def_engine_init(nb::class_<Engine>& cls, const char* default_config_text) {
    // The default config is cast to a Python object once for each engine class. Every constructor
    // call that omits config receives this same object, and the sig text makes signatures show the
    // constructor call instead of the object's repr.
    nb::object default_config = nb::cast(Config{});
    // The engine is built in place from moved predicate and action lists.
    cls.def(
        "__init__",
        [](Engine* self, std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
           const Config& config) { new (self) Engine(std::move(predicates), std::move(actions), config); },
        nb::arg("predicates"), nb::arg("actions"),
        nb::arg("config").sig(default_config_text) = default_config);
}

// encode(x), encode(x, builder) and encode_batch(xs) over one kind of item.
template <class Engine, class Item>
void def_item_encoders(nb::class_<Engine>& cls, const char* item, const char* items) {
    // item names the argument of both encode overloads and items the argument of encode_batch, so
    // the keyword names differ between engines, for example "input" versus "dag".
    def_encode_methods<Engine, Item>(cls, item);
    def_encode_batch_method<Engine, Item>(cls, items);
}

// Appended to the docs of the three hetero engines and not to the flat horizon engine, whose
// graphs are not hetero.
constexpr const char* kHeteroConvNote =
    "\n\nPyTorch Geometric's HeteroConv keys its convolutions by the names of an edge type joined\n"
    "with '___'; a source or relation name that ends in '_' does not survive that key and its\n"
    "convolution is skipped without notice. With such models, choose a `symbol_type_id` and\n"
    "relation names without a trailing underscore (the defaults '_symbol_', '_history_link_'\n"
    "and the ZARN names have one).";

// Shared by the docs of all four engines.
constexpr const char* kSnapshotNote =
    "The engine compiles its relation vocabulary when it is made and encodes from that snapshot:\n"
    "writes through `config` or the items of `predicates` and `actions` do not change what it\n"
    "encodes. Every input is validated before anything is written; subgoal layers beyond\n"
    "`max_goal_level` (at most 3) are ignored.";

}  // namespace

void register_hgraph_engine(nb::module_& m) {
    using E = SemanticHGraphEncoderEngine;
    // A static string keeps the text alive for the whole program, so the c_str() pointer passed as
    // the docstring never dangles.
    static const std::string doc =
        std::string("Hypergraph encoder of planner-independent states (graph kind 'hetero'): objects and symbols\n"
                    "link to one 'hyperedge' node per relation instance.\n\n") +
        kSnapshotNote +
        "\n\n`relation_arities` maps each relation to its number of slots; `update_relations` merges\n"
        "relations in (as empty edge types) and refuses a known one with another arity." +
        kHeteroConvNote;
    nb::class_<E> cls(m, "SemanticHGraphEncoderEngine", doc.c_str());
    def_engine_init<E, SemanticHGraphEncoderConfig>(cls, "SemanticHGraphEncoderConfig()");
    // config, predicates and actions; unlike the colour engine, every hypergraph-family engine
    // exposes actions.
    def_engine_specs<E, SemanticHGraphEncoderConfig>(cls);
    // relation_arities and update_relations; update_relations refuses bad names or arities with
    // TypeError before the engine is called.
    def_relation_arities(cls);
    // Encodes SemanticFlatRelationInput under the argument names "input" and "inputs".
    def_item_encoders<E, SemanticFlatRelationInput>(cls, "input", "inputs");
}

void register_horizon_engine(nb::module_& m) {
    using E = SemanticHorizonHGraphEncoderEngine;
    static const std::string doc =
        std::string("Horizon hypergraph encoder of SemanticTransitionDAG graphs (graph kind 'hetero'): one state\n"
                    "node per encoded state, whose relations carry it in slot 0. The graph is validated again at\n"
                    "every encode.\n\n") +
        kSnapshotNote + kHeteroConvNote;
    nb::class_<E> cls(m, "SemanticHorizonHGraphEncoderEngine", doc.c_str());
    def_engine_init<E, SemanticHorizonHGraphEncoderConfig>(cls, "SemanticHorizonHGraphEncoderConfig()");
    def_engine_specs<E, SemanticHorizonHGraphEncoderConfig>(cls);
    def_relation_arities(cls);
    // The horizon engine encodes SemanticTransitionDAG items under the argument names "dag" and
    // "dags".
    def_item_encoders<E, SemanticTransitionDAG>(cls, "dag", "dags");
}

void register_flat_horizon_engine(nb::module_& m) {
    using E = SemanticFlatHorizonEncoderEngine;
    static const std::string doc =
        std::string("Flat horizon encoder of SemanticTransitionDAG graphs (graph kind 'flat'). A batch written\n"
                    "into a builder is completed by finalize_batch_encoding after build().\n\n") +
        kSnapshotNote;
    nb::class_<E> cls(m, "SemanticFlatHorizonEncoderEngine", doc.c_str());
    def_engine_init<E, SemanticFlatHorizonEncoderConfig>(cls, "SemanticFlatHorizonEncoderConfig()");
    def_engine_specs<E, SemanticFlatHorizonEncoderConfig>(cls);
    // In place of relation arities, the flat horizon engine exposes flat relation tables.
    def_flat_relation_tables(cls);
    def_item_encoders<E, SemanticTransitionDAG>(cls, "dag", "dags");
    // finalize_batch_encoding completes a batch that was written into a builder, after build().
    def_finalize_batch_encoding(cls);
}

void register_successor_engine(nb::module_& m) {
    using E = SemanticSuccessorHGraphEncoderEngine;
    using Input = SemanticFlatRelationInput;
    static const std::string doc =
        std::string("Successor hypergraph encoder (graph kind 'hetero'): a state and one successor of it, whose\n"
                    "relations carry the successor suffix. encode_batch pairs the lists element by element and\n"
                    "refuses lists of different lengths.\n\n") +
        kSnapshotNote + kHeteroConvNote;
    // The successor engine binds its encoders by hand, because each encode takes a pair of inputs
    // rather than one item.
    nb::class_<E> cls(m, "SemanticSuccessorHGraphEncoderEngine", doc.c_str());
    def_engine_init<E, SemanticSuccessorHGraphEncoderConfig>(cls, "SemanticSuccessorHGraphEncoderConfig()");
    def_engine_specs<E, SemanticSuccessorHGraphEncoderConfig>(cls);
    def_relation_arities(cls);
    // Returns a new BatchEncoding for one state and its successor.
    cls.def(
        "encode", [](const E& e, const Input& current, const Input& successor) { return e.encode(current, successor); },
        nb::arg("current"), nb::arg("successor"));
    // Writes the pair into the caller's builder and returns None.
    cls.def(
        "encode",
        [](const E& e, const Input& current, const Input& successor, BatchBuilder& builder) {
            e.encode(current, successor, builder);
        },
        nb::arg("current"), nb::arg("successor"), nb::arg("builder"));
    // Both sequences are taken by address; pairing them and refusing unequal lengths is left to
    // the engine.
    cls.def(
        "encode_batch",
        [](const E& e, const RecordRefs<Input>& currents, const RecordRefs<Input>& successors) {
            return e.encode_batch(RecordPointers<Input>(currents.items), RecordPointers<Input>(successors.items));
        },
        nb::arg("currents"), nb::arg("successors"));
}

}  // namespace vantrel
