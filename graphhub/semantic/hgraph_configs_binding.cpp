// The configurations of the hypergraph family (hypergraph, horizon, successor) and of the flat
// horizon encoder, with their enumerations: defaults, keyword construction and one property
// per field; the text properties refuse a NUL character (config_text_option.hpp).

#include <nanobind/stl/set.h>
#include <nanobind/stl/string.h>

#include "semantic_bindings.hpp"
#include "vantrel/semantic/config_class.hpp"
#include "vantrel/semantic/config_text_option.hpp"
#include "vantrel/semantic/hgraph_config_kwargs.hpp"

namespace vantrel {

namespace {

// Binds the horizon options onto a config class whose type holds the SemanticHorizonOptions
// fields. Both the horizon hypergraph config and the flat horizon config use it, so the two expose
// these options under the same names.
template <class Cls>
void def_horizon_options(Cls& cls) {
    using O = SemanticHorizonOptions;
    cls.def_rw("transition_mode", &O::transition_mode);
    // The three relation names are text, so a NUL character is refused; the enable_* flags below
    // are plain booleans.
    def_config_text(cls, "parent_relation", &O::parent_relation);
    def_config_text(cls, "sibling_relation", &O::sibling_relation);
    def_config_text(cls, "cousin_relation", &O::cousin_relation);
    cls.def_rw("enable_parent_relation", &O::enable_parent_relation)
        .def_rw("enable_sibling_relation", &O::enable_sibling_relation)
        .def_rw("enable_cousin_relation", &O::enable_cousin_relation)
        .def_rw("root_policy", &O::root_policy);
}

}  // namespace

// Three root policies, held by the root_policy field of the horizon options.
void register_root_policy(nb::module_& m) {
    nb::enum_<RootPolicy>(m, "RootPolicy")
        .value("include", RootPolicy::include)
        .value("encode_only", RootPolicy::encode_only)
        .value("exclude", RootPolicy::exclude);
}

// config_class supplies the defaults and keyword construction of the hypergraph config; this
// function adds only its properties.
void register_hgraph_config(nb::module_& m) {
    using C = SemanticHGraphEncoderConfig;
    auto cls = config_class<C>(m, "SemanticHGraphEncoderConfig");
    // Every name-like field goes through def_config_text so that it refuses NUL.
    def_config_text(cls, "symbol_type_id", &C::symbol_type_id);
    def_config_text(cls, "target_symbol_prefix", &C::target_symbol_prefix);
    def_config_text(cls, "nullary_object_name", &C::nullary_object_name);
    def_config_text(cls, "zarn_tn_edge_pos", &C::zarn_tn_edge_pos);
    def_config_text(cls, "zarn_nn_edge_pos", &C::zarn_nn_edge_pos);
    def_config_text(cls, "zarn_rr_edge_pos", &C::zarn_rr_edge_pos);
    def_config_text(cls, "history_link_relation", &C::history_link_relation);
    // Flags and set-valued fields are plain read-write properties.
    cls.def_rw("max_goal_level", &C::max_goal_level)
        .def_rw("support_literals", &C::support_literals)
        .def_rw("add_nullary_predicates", &C::add_nullary_predicates)
        .def_rw("ignore_actions", &C::ignore_actions)
        .def_rw("include_zarn_edges", &C::include_zarn_edges)
        .def_rw("include_static", &C::include_static)
        .def_rw("include_empty_edge_types", &C::include_empty_edge_types)
        .def_rw("export_node_names", &C::export_node_names)
        .def_rw("zarn_anchor_sources", &C::zarn_anchor_sources)
        .def_rw("target_sources", &C::target_sources)
        .def_rw("goal_derivations", &C::goal_derivations);
}

void register_horizon_config(nb::module_& m) {
    // The mode enumeration is exposed in Python as SemanticHorizonEncoderMode, a different name
    // from its C++ type.
    nb::enum_<SemanticHorizonMode>(m, "SemanticHorizonEncoderMode")
        .value("full", SemanticHorizonMode::full)
        .value("delta", SemanticHorizonMode::delta)
        .value("action", SemanticHorizonMode::action);
    using C = SemanticHorizonHGraphEncoderConfig;
    // Only the horizon options are added here; the hypergraph fields come through the
    // SemanticHGraphEncoderConfig argument.
    auto cls = config_class<C, SemanticHGraphEncoderConfig>(m, "SemanticHorizonHGraphEncoderConfig");
    def_horizon_options(cls);
}

void register_flat_horizon_config(nb::module_& m) {
    using C = SemanticFlatHorizonEncoderConfig;
    // The flat horizon config builds on FlatRelationEncoderConfig and adds ignore_actions, which
    // the flat config does not have.
    auto cls = config_class<C, FlatRelationEncoderConfig>(m, "SemanticFlatHorizonEncoderConfig");
    cls.def_rw("ignore_actions", &C::ignore_actions);
    def_horizon_options(cls);
}

void register_successor_config(nb::module_& m) {
    // Two successor modes, exposed in Python as SemanticSuccessorEncoderMode.
    nb::enum_<SemanticSuccessorMode>(m, "SemanticSuccessorEncoderMode")
        .value("full", SemanticSuccessorMode::full)
        .value("delta", SemanticSuccessorMode::delta);
    using C = SemanticSuccessorHGraphEncoderConfig;
    auto cls = config_class<C, SemanticHGraphEncoderConfig>(m, "SemanticSuccessorHGraphEncoderConfig");
    cls.def_rw("successor_mode", &C::successor_mode);
    // The suffix is text, so like the other names it refuses NUL.
    def_config_text(cls, "successor_suffix", &C::successor_suffix);
    cls.def_rw("include_successor_goal_satisfaction", &C::include_successor_goal_satisfaction);
}

}  // namespace vantrel
