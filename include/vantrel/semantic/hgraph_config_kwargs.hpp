#pragma once
// Keyword appliers of the hypergraph-family configurations and of the flat horizon
// configurations (the rules are those of config_kwargs.hpp). Every text value of these
// classes, inherited keys included, is cut at its first NUL character.
//
// The appliers are templates over the configuration: the Semantic records and the Mimir-side
// ones (vantrel/statelink/encoder_configs.hpp) name their fields alike. The apply_config_kwarg
// overloads of the Semantic records follow; _statelink adds those of its own records.

#include <cstdint>
#include <string_view>

#include <nanobind/nanobind.h>

#include "vantrel/semantic/config_kwargs.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/successor_config.hpp"

namespace vantrel {

// The eighteen keys of a hypergraph configuration and of those derived from it.
template <class Config>
bool hgraph_config_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    constexpr auto text = KwargText::to_first_nul;
    if (key == "symbol_type_id") c.symbol_type_id = kwarg_text(value, text);
    else if (key == "target_symbol_prefix") c.target_symbol_prefix = kwarg_text(value, text);
    else if (key == "nullary_object_name") c.nullary_object_name = kwarg_text(value, text);
    else if (key == "zarn_tn_edge_pos") c.zarn_tn_edge_pos = kwarg_text(value, text);
    else if (key == "zarn_nn_edge_pos") c.zarn_nn_edge_pos = kwarg_text(value, text);
    else if (key == "zarn_rr_edge_pos") c.zarn_rr_edge_pos = kwarg_text(value, text);
    else if (key == "history_link_relation") c.history_link_relation = kwarg_text(value, text);
    else if (key == "max_goal_level") c.max_goal_level = kwarg_int<std::uint64_t>(value);
    else if (key == "support_literals") c.support_literals = kwarg_bool(value);
    else if (key == "add_nullary_predicates") c.add_nullary_predicates = kwarg_bool(value);
    else if (key == "ignore_actions") c.ignore_actions = kwarg_bool(value);
    else if (key == "include_zarn_edges") c.include_zarn_edges = kwarg_bool(value);
    else if (key == "include_static") c.include_static = kwarg_bool(value);
    else if (key == "include_empty_edge_types") c.include_empty_edge_types = kwarg_bool(value);
    else if (key == "export_node_names") c.export_node_names = kwarg_bool(value);
    else if (key == "goal_derivations") c.goal_derivations = parse_enum_set_kwarg<GoalDerivation>(key, value);
    else return target_sources_apply_kwarg(c, key, value);
    return true;
}

// The horizon keys shared by every horizon configuration; `transition_mode` takes the
// configuration's own mode enumeration.
template <class Config>
bool horizon_options_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    constexpr auto text = KwargText::to_first_nul;
    if (key == "transition_mode") c.transition_mode = kwarg_enum<decltype(c.transition_mode)>(value);
    else if (key == "parent_relation") c.parent_relation = kwarg_text(value, text);
    else if (key == "sibling_relation") c.sibling_relation = kwarg_text(value, text);
    else if (key == "cousin_relation") c.cousin_relation = kwarg_text(value, text);
    else if (key == "enable_parent_relation") c.enable_parent_relation = kwarg_bool(value);
    else if (key == "enable_sibling_relation") c.enable_sibling_relation = kwarg_bool(value);
    else if (key == "enable_cousin_relation") c.enable_cousin_relation = kwarg_bool(value);
    else if (key == "root_policy") c.root_policy = kwarg_enum<RootPolicy>(value);
    else return false;
    return true;
}

// A hypergraph horizon configuration: the hypergraph keys, then the horizon keys.
template <class Config>
bool horizon_hgraph_config_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    return hgraph_config_apply_kwarg(c, key, value) || horizon_options_apply_kwarg(c, key, value);
}

// A successor configuration: the hypergraph keys, then the successor's own.
template <class Config>
bool successor_config_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    if (hgraph_config_apply_kwarg(c, key, value)) return true;
    if (key == "successor_mode") c.successor_mode = kwarg_enum<decltype(c.successor_mode)>(value);
    else if (key == "successor_suffix") c.successor_suffix = kwarg_text(value, KwargText::to_first_nul);
    else if (key == "include_successor_goal_satisfaction") c.include_successor_goal_satisfaction = kwarg_bool(value);
    else return false;
    return true;
}

// A flat horizon configuration: the flat-relation options, ignore_actions and the horizon
// keys. Target and anchor sources are the caller's to add where the class has them.
template <class Config>
bool flat_horizon_config_apply_kwarg(Config& c, std::string_view key, nb::handle value) {
    if (flat_relation_options_apply_kwarg(c, key, value, KwargText::to_first_nul)) return true;
    if (key == "ignore_actions") {
        c.ignore_actions = kwarg_bool(value);
        return true;
    }
    return horizon_options_apply_kwarg(c, key, value);
}

inline bool apply_config_kwarg(SemanticHGraphEncoderConfig& config, std::string_view key, nb::handle value) {
    return hgraph_config_apply_kwarg(config, key, value);
}

inline bool apply_config_kwarg(SemanticHorizonHGraphEncoderConfig& config, std::string_view key, nb::handle value) {
    return horizon_hgraph_config_apply_kwarg(config, key, value);
}

inline bool apply_config_kwarg(SemanticFlatHorizonEncoderConfig& config, std::string_view key, nb::handle value) {
    return flat_horizon_config_apply_kwarg(config, key, value) || target_sources_apply_kwarg(config, key, value);
}

inline bool apply_config_kwarg(SemanticSuccessorHGraphEncoderConfig& config, std::string_view key, nb::handle value) {
    return successor_config_apply_kwarg(config, key, value);
}

}  // namespace vantrel
