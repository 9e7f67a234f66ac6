// The Mimir-side configurations of the hypergraph family (hypergraph, horizon, successor) and
// of the flat horizon encoder, with their mode enumerations: defaults, keyword construction
// and one property per field. The keywords follow the Semantic configurations' rules; the text
// properties refuse a NUL character (config_text_option.hpp).

#include <string_view>

#include <nanobind/stl/set.h>
#include <nanobind/stl/string.h>

#include "encoder_registration.hpp"
#include "vantrel/semantic/config_class.hpp"
#include "vantrel/semantic/config_text_option.hpp"
#include "vantrel/semantic/hgraph_config_kwargs.hpp"
#include "vantrel/statelink/encoder_configs.hpp"

namespace vantrel {

// Found by apply_config_kwargs through the records' namespace. The flat horizon record has
// no target or anchor sources, so those keys are unknown there.
static bool apply_config_kwarg(HGraphEncoderConfig& c, std::string_view key, nb::handle value) {
    // Each overload forwards to the reader of one record's keywords. Overload resolution prefers
    // the exact record type, so a SuccessorEncoderConfig or HorizonEncoderConfig reaches its own
    // reader rather than the hypergraph one, even though it could convert to that base.
    return hgraph_config_apply_kwarg(c, key, value);
}
static bool apply_config_kwarg(HorizonEncoderConfig& c, std::string_view key, nb::handle value) {
    return horizon_hgraph_config_apply_kwarg(c, key, value);
}
static bool apply_config_kwarg(SuccessorEncoderConfig& c, std::string_view key, nb::handle value) {
    return successor_config_apply_kwarg(c, key, value);
}
static bool apply_config_kwarg(FlatHorizonEncoderConfig& c, std::string_view key, nb::handle value) {
    return flat_horizon_config_apply_kwarg(c, key, value);
}

// Registers the base Python class. register_successor_config and register_horizon_config name it
// as their base, so this step must run before them, as registration_steps.cpp orders it.
void register_hgraph_config(nb::module_& m) {
    using C = HGraphEncoderConfig;
    auto cls = config_class<C>(m, "HGraphEncoderConfig");
    // Text fields are bound one at a time through def_config_text. The remaining fields use plain
    // def_rw.
    def_config_text(cls, "symbol_type_id", &C::symbol_type_id);
    def_config_text(cls, "target_symbol_prefix", &C::target_symbol_prefix);
    def_config_text(cls, "nullary_object_name", &C::nullary_object_name);
    // def_rw exposes each field as a read-write property converted by nanobind's casters, so a
    // write of the wrong Python type raises TypeError. The bindings add no range check on top of
    // that.
    cls.def_rw("max_goal_level", &C::max_goal_level)
        .def_rw("support_literals", &C::support_literals)
        .def_rw("goal_derivations", &C::goal_derivations)
        .def_rw("add_nullary_predicates", &C::add_nullary_predicates)
        .def_rw("ignore_actions", &C::ignore_actions)
        .def_rw("include_static", &C::include_static)
        .def_rw("include_zarn_edges", &C::include_zarn_edges)
        .def_rw("include_empty_edge_types", &C::include_empty_edge_types)
        .def_rw("export_node_names", &C::export_node_names)
        .def_rw("zarn_anchor_sources", &C::zarn_anchor_sources)
        .def_rw("target_sources", &C::target_sources);
    def_config_text(cls, "history_link_relation", &C::history_link_relation);
    // The three zarn edge-position texts are separate properties; each write replaces only its own
    // field.
    def_config_text(cls, "zarn_tn_edge_pos", &C::zarn_tn_edge_pos);
    def_config_text(cls, "zarn_nn_edge_pos", &C::zarn_nn_edge_pos);
    def_config_text(cls, "zarn_rr_edge_pos", &C::zarn_rr_edge_pos);
}

// The mode enumeration is registered before the class whose successor_mode property takes and
// returns its members.
void register_successor_config(nb::module_& m) {
    // Member names repeat across the mode enumerations, but each enumeration is its own Python
    // type. SuccessorEncoderMode.full is not accepted where a HorizonEncoderMode is wanted.
    nb::enum_<SuccessorEncoderMode>(m, "SuccessorEncoderMode")
        .value("full", SuccessorEncoderMode::full)
        .value("delta", SuccessorEncoderMode::delta);
    using C = SuccessorEncoderConfig;
    // With HGraphEncoderConfig as its Python base, every property bound in register_hgraph_config
    // also works on a SuccessorEncoderConfig. The three bindings below add only the successor
    // fields.
    auto cls = config_class<C, HGraphEncoderConfig>(m, "SuccessorEncoderConfig");
    cls.def_rw("successor_mode", &C::successor_mode);
    def_config_text(cls, "successor_suffix", &C::successor_suffix);
    cls.def_rw("include_successor_goal_satisfaction", &C::include_successor_goal_satisfaction);
}

// Also registers FlatHorizonEncoderMode, which FlatHorizonEncoderConfig.transition_mode uses. That
// makes this step a prerequisite of register_flat_horizon_config, which register_horizon_encoders
// calls later.
void register_horizon_config(nb::module_& m) {
    nb::enum_<HorizonEncoderMode>(m, "HorizonEncoderMode")
        .value("full", HorizonEncoderMode::full)
        .value("delta", HorizonEncoderMode::delta)
        .value("action", HorizonEncoderMode::action);
    // Same three names as HorizonEncoderMode, yet a distinct type. A HorizonEncoderMode.delta is
    // not a FlatHorizonEncoderMode and is refused by the flat record's transition_mode.
    nb::enum_<FlatHorizonEncoderMode>(m, "FlatHorizonEncoderMode")
        .value("full", FlatHorizonEncoderMode::full)
        .value("delta", FlatHorizonEncoderMode::delta)
        .value("action", FlatHorizonEncoderMode::action);
    using C = HorizonEncoderConfig;
    // Like the successor record, this one inherits every hypergraph property through its Python
    // base.
    auto cls = config_class<C, HGraphEncoderConfig>(m, "HorizonEncoderConfig");
    // Takes HorizonEncoderMode members only.
    cls.def_rw("transition_mode", &C::transition_mode);
    def_config_text(cls, "parent_relation", &C::parent_relation);
    def_config_text(cls, "sibling_relation", &C::sibling_relation);
    def_config_text(cls, "cousin_relation", &C::cousin_relation);
    cls.def_rw("enable_parent_relation", &C::enable_parent_relation)
        .def_rw("enable_sibling_relation", &C::enable_sibling_relation)
        .def_rw("enable_cousin_relation", &C::enable_cousin_relation)
        .def_rw("root_policy", &C::root_policy);
}

// Registered with no Python base, so the flat record has only the properties bound below. For
// example, target_sources and zarn_anchor_sources do not exist on it, matching the keywords its
// reader refuses.
void register_flat_horizon_config(nb::module_& m) {
    using C = FlatHorizonEncoderConfig;
    auto cls = config_class<C>(m, "FlatHorizonEncoderConfig");
    // These fields share names with hypergraph fields but belong to a separate record. Setting
    // max_goal_level here touches no HGraphEncoderConfig.
    cls.def_rw("max_goal_level", &C::max_goal_level)
        .def_rw("support_literals", &C::support_literals)
        .def_rw("include_static", &C::include_static)
        .def_rw("export_node_names", &C::export_node_names)
        .def_rw("ignore_zero_arity_relations", &C::ignore_zero_arity_relations)
        .def_rw("ignore_actions", &C::ignore_actions)
        .def_rw("use_predicate_virtual_nodes", &C::use_predicate_virtual_nodes)
        .def_rw("include_zarn_edges", &C::include_zarn_edges)
        .def_rw("transition_mode", &C::transition_mode);
    // The flat record's text fields, under the same NUL rule as the others.
    def_config_text(cls, "target_symbol_prefix", &C::target_symbol_prefix);
    def_config_text(cls, "parent_relation", &C::parent_relation);
    def_config_text(cls, "sibling_relation", &C::sibling_relation);
    def_config_text(cls, "cousin_relation", &C::cousin_relation);
    def_config_text(cls, "zarn_tn_edge_pos", &C::zarn_tn_edge_pos);
    def_config_text(cls, "zarn_nn_edge_pos", &C::zarn_nn_edge_pos);
    def_config_text(cls, "zarn_rr_edge_pos", &C::zarn_rr_edge_pos);
    // The relation switches and root policy, as on HorizonEncoderConfig, plus the two fields only
    // this record has.
    cls.def_rw("enable_parent_relation", &C::enable_parent_relation)
        .def_rw("enable_sibling_relation", &C::enable_sibling_relation)
        .def_rw("enable_cousin_relation", &C::enable_cousin_relation)
        .def_rw("root_policy", &C::root_policy)
        .def_rw("pack_relation_args_relation_major", &C::pack_relation_args_relation_major)
        .def_rw("goal_derivations", &C::goal_derivations);
}

}  // namespace vantrel
