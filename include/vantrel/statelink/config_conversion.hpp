#pragma once
// The Mimir-side configurations as the Semantic configurations the engines run with. Every
// option is copied by name; what the Mimir records leave out keeps its Semantic default.

#include <concepts>
#include <stdexcept>

#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/successor_config.hpp"
#include "vantrel/statelink/encoder_configs.hpp"

namespace vantrel {

namespace config_conversion_detail {

template <class Mode>
SemanticHorizonMode horizon_mode(Mode mode) {
    switch (mode) {
        case Mode::full: return SemanticHorizonMode::full;
        case Mode::delta: return SemanticHorizonMode::delta;
        case Mode::action: return SemanticHorizonMode::action;
    }
    throw std::invalid_argument("unknown horizon transition mode");
}

inline SemanticSuccessorMode successor_mode(SuccessorEncoderMode mode) {
    switch (mode) {
        case SuccessorEncoderMode::full: return SemanticSuccessorMode::full;
        case SuccessorEncoderMode::delta: return SemanticSuccessorMode::delta;
    }
    throw std::invalid_argument("unknown successor mode");
}

// The hypergraph options, into a Semantic hypergraph configuration or one derived from it.
inline void copy_hgraph_options(const HGraphEncoderConfig& c, SemanticHGraphEncoderConfig& out) {
    out = static_cast<const SemanticHGraphEncoderConfig&>(c);
}

// The horizon options of either Mimir-side horizon configuration.
template <class Config>
void copy_horizon_options(const Config& c, SemanticHorizonOptions& out) {
    out.transition_mode = horizon_mode(c.transition_mode);
    out.parent_relation = c.parent_relation;
    out.sibling_relation = c.sibling_relation;
    out.cousin_relation = c.cousin_relation;
    out.enable_parent_relation = c.enable_parent_relation;
    out.enable_sibling_relation = c.enable_sibling_relation;
    out.enable_cousin_relation = c.enable_cousin_relation;
    out.root_policy = c.root_policy;
}

}  // namespace config_conversion_detail

// The Mimir-side engines always write node names.
inline SemanticColorEncoderConfig to_semantic(const ColorEncoderConfig& c) {
    SemanticColorEncoderConfig out;
    out.edge_features = c.edge_features;
    out.enable_global_predicate_nodes = c.enable_global_predicate_nodes;
    out.export_node_names = true;
    return out;
}

inline SemanticHGraphEncoderConfig to_semantic(const HGraphEncoderConfig& c) { return c; }

inline SemanticHorizonHGraphEncoderConfig to_semantic(const HorizonEncoderConfig& c) {
    SemanticHorizonHGraphEncoderConfig out;
    config_conversion_detail::copy_hgraph_options(c, out);
    config_conversion_detail::copy_horizon_options(c, out);
    return out;
}

inline SemanticSuccessorHGraphEncoderConfig to_semantic(const SuccessorEncoderConfig& c) {
    SemanticSuccessorHGraphEncoderConfig out;
    config_conversion_detail::copy_hgraph_options(c, out);
    out.successor_mode = config_conversion_detail::successor_mode(c.successor_mode);
    out.successor_suffix = c.successor_suffix;
    out.include_successor_goal_satisfaction = c.include_successor_goal_satisfaction;
    return out;
}

// The flat horizon record has no target or anchor sources: the Semantic ones stay empty.
inline SemanticFlatHorizonEncoderConfig to_semantic(const FlatHorizonEncoderConfig& c) {
    SemanticFlatHorizonEncoderConfig out;
    out.max_goal_level = c.max_goal_level;
    out.support_literals = c.support_literals;
    out.include_static = c.include_static;
    out.export_node_names = c.export_node_names;
    out.ignore_zero_arity_relations = c.ignore_zero_arity_relations;
    out.use_predicate_virtual_nodes = c.use_predicate_virtual_nodes;
    out.include_zarn_edges = c.include_zarn_edges;
    out.target_symbol_prefix = c.target_symbol_prefix;
    out.zarn_tn_edge_pos = c.zarn_tn_edge_pos;
    out.zarn_nn_edge_pos = c.zarn_nn_edge_pos;
    out.zarn_rr_edge_pos = c.zarn_rr_edge_pos;
    out.pack_relation_args_relation_major = c.pack_relation_args_relation_major;
    out.goal_derivations = c.goal_derivations;
    out.ignore_actions = c.ignore_actions;
    config_conversion_detail::copy_horizon_options(c, out);
    return out;
}

// The hypergraph part of a horizon or successor configuration, for the hypergraph engine
// those engines build on.
template <std::derived_from<HGraphEncoderConfig> Config>
HGraphEncoderConfig hgraph_part(const Config& c) {
    return static_cast<const HGraphEncoderConfig&>(c);
}

}  // namespace vantrel
