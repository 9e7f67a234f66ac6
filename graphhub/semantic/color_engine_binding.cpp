// SemanticColorEncoderEngine. The engine encodes from the snapshot it compiled at
// construction: writes through `config` and the items of `predicates` change those objects
// only, never what the engine encodes.

#include <utility>
#include <vector>

#include "engine_binding_support.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/semantic/color_engine.hpp"

namespace vantrel {

// Registers the colour encoder on module m; it is the one engine here built from predicates alone,
// with no action specs. Its `config` and `predicates` come from def_engine_config_and_predicates,
// so it has no `actions` property.
void register_color_engine(nb::module_& m) {
    using Engine = SemanticColorEncoderEngine;
    // A worked number from the docstring's formula: with P = 3 predicates, an open positive goal
    // atom of predicate 2 gets colour 1 + 5 * 2 + 1 = 12, and the global node of predicate 2 gets
    // 1 + 5 * 3 + 2 = 18.
    nb::class_<Engine> cls(m, "SemanticColorEncoderEngine",
                           "Colour encoder of planner-independent states: homogeneous graphs (kind 'homo') whose\n"
                           "nodes are the objects (colour 0), the distinct atoms of the state facts and goals\n"
                           "(colour 1 + 5 * predicate + goal status: 0 fact, 1/2 positive goal open/reached,\n"
                           "3/4 negative goal open/reached) and, with enable_global_predicate_nodes, one node per\n"
                           "predicate (colour 1 + 5 * P + predicate). Node features 'x' are the one-hot colours;\n"
                           "edges run atom -> argument object (and predicate -> atom), stored once per pair: the\n"
                           "schema flag 'undirected' tells consumers to add the reverse edges. Static and derived\n"
                           "atoms are always encoded; actions, subgoal layers and history are not (they are\n"
                           "still validated, apart from actions).\n\n"
                           "The engine compiles its colour table when it is made and encodes from that snapshot:\n"
                           "writes through `config` or the items of `predicates` do not change what it encodes.");
    // One default configuration, made once and shared: engines only copy it.
    nb::object default_config = nb::cast(SemanticColorEncoderConfig{});
    // The constructor builds the engine by placement new into nanobind's storage. The predicates
    // are taken by value so they can be moved into the engine rather than copied again.
    cls.def(
        "__init__",
        [](Engine* self, std::vector<SemanticPredicateSpec> predicates, const SemanticColorEncoderConfig& config) {
            new (self) Engine(std::move(predicates), config);
        },
        nb::arg("predicates"), nb::arg("config").sig("SemanticColorEncoderConfig()") = default_config);
    // `config` is returned as a reference into the engine, with reference_internal keeping the
    // engine alive; the items of `predicates` are views tied to the engine.
    def_engine_config_and_predicates<Engine, SemanticColorEncoderConfig>(cls);
    // Uses the default item type SemanticFlatRelationInput, with its argument named "input".
    def_encode_methods(cls);
    // encode_batch takes the inputs by address, so the records are read in place rather than
    // copied.
    def_encode_batch_method(cls);
}

}  // namespace vantrel
