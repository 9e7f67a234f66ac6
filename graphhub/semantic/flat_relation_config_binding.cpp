// FlatRelationEncoderConfig: defaults, keyword construction and one property per field; the
// text properties refuse a NUL character (config_text_option.hpp).

#include <nanobind/stl/set.h>
#include <nanobind/stl/string.h>

#include "semantic_bindings.hpp"
#include "vantrel/semantic/config_kwargs.hpp"
#include "vantrel/semantic/config_text_option.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"

namespace vantrel {

// Registers FlatRelationEncoderConfig with a default constructor, a keyword constructor and one
// read-write property per field.
void register_flat_relation_config(nb::module_& m) {
    using C = FlatRelationEncoderConfig;
    nb::class_<C> cls(m, "FlatRelationEncoderConfig");
    // A call with no arguments matches nb::init<>() and gets the all-default object; a call with
    // keywords falls through to the kwargs overload.
    cls.def(nb::init<>())
        .def("__init__",
             [](C* self, nb::kwargs kwargs) {
                 // Built aside, so that a refused keyword leaves no half-made object.
                 C config;
                 apply_config_kwargs(config, kwargs, "FlatRelationEncoderConfig");
                 // The config is moved into the instance only after every keyword has been
                 // applied.
                 new (self) C(std::move(config));
             })
        .def_rw("max_goal_level", &C::max_goal_level)
        .def_rw("support_literals", &C::support_literals)
        .def_rw("include_static", &C::include_static)
        .def_rw("export_node_names", &C::export_node_names)
        .def_rw("ignore_zero_arity_relations", &C::ignore_zero_arity_relations)
        .def_rw("use_predicate_virtual_nodes", &C::use_predicate_virtual_nodes)
        .def_rw("include_zarn_edges", &C::include_zarn_edges)
        .def_rw("zarn_anchor_sources", &C::zarn_anchor_sources)
        .def_rw("target_sources", &C::target_sources);
    // Text fields are bound through def_config_text rather than def_rw, so assigning a string
    // containing NUL is refused.
    def_config_text(cls, "target_symbol_prefix", &C::target_symbol_prefix);
    def_config_text(cls, "zarn_tn_edge_pos", &C::zarn_tn_edge_pos);
    def_config_text(cls, "zarn_nn_edge_pos", &C::zarn_nn_edge_pos);
    def_config_text(cls, "zarn_rr_edge_pos", &C::zarn_rr_edge_pos);
    // The remaining fields are plain read-write properties, like those before the text fields.
    cls.def_rw("pack_relation_args_relation_major", &C::pack_relation_args_relation_major)
        .def_rw("goal_derivations", &C::goal_derivations);
}

}  // namespace vantrel
