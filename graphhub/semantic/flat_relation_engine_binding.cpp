// SemanticFlatRelationEncoderEngine. The engine encodes from the snapshot it compiled at
// construction: writes through `config` and the items of `predicates` and `actions` change
// those objects only, never what the engine encodes.

#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "engine_binding_support.hpp"
#include "vantrel/flat_relation_tables_binding.hpp"
#include "record_views.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"

namespace vantrel {

namespace {

using Engine = SemanticFlatRelationEncoderEngine;

// Items refer to the engine's own specs and keep the engine alive.
template <class Spec>
nb::typed<nb::list, Spec> spec_views(nb::handle engine, const std::vector<Spec>& specs) {
    return nb::typed<nb::list, Spec>(element_views(specs, engine));
}

}  // namespace

void register_flat_relation_engine(nb::module_& m) {
    nb::class_<Engine> cls(m, "SemanticFlatRelationEncoderEngine",
                           "Flat-relation encoder of planner-independent states.\n\n"
                           "The engine compiles its relation vocabulary when it is made and encodes from that\n"
                           "snapshot: writes through `config` or the items of `predicates` and `actions` do not\n"
                           "change what it encodes. Every input is validated before anything is written; subgoal\n"
                           "layers beyond `max_goal_level` (at most 3) are ignored.");
    // One default configuration, made once and shared: engines only copy it.
    nb::object default_config = nb::cast(FlatRelationEncoderConfig{});
    cls.def(
        "__init__",
        [](Engine* self, std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
           const FlatRelationEncoderConfig& config) { new (self) Engine(std::move(predicates), std::move(actions), config); },
        nb::arg("predicates"), nb::arg("actions"), nb::arg("config").sig("FlatRelationEncoderConfig()") = default_config);
    cls.def_prop_ro(
        "config", [](const Engine& e) -> const FlatRelationEncoderConfig& { return e.get_config(); },
        nb::rv_policy::reference_internal);
    cls.def_prop_ro("predicates", [](nb::handle_t<Engine> self) {
        return spec_views(self, nb::cast<const Engine&>(self).get_predicates());
    });
    cls.def_prop_ro("actions", [](nb::handle_t<Engine> self) {
        return spec_views(self, nb::cast<const Engine&>(self).get_actions());
    });
    def_flat_relation_tables(cls);
    def_encode_methods(cls);
    def_finalize_batch_encoding(cls);
    def_encode_batch_method(cls);
}

}  // namespace vantrel
