#pragma once
// The Mimir-side configurations as the Semantic engines take them: same fields, same meaning.

#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/statelink/encoder_configs.hpp"

namespace vantrel {

inline SemanticColorEncoderConfig to_semantic(const ColorEncoderConfig& c) {
    SemanticColorEncoderConfig out;
    out.edge_features = c.edge_features;
    out.enable_global_predicate_nodes = c.enable_global_predicate_nodes;
    out.export_node_names = true;
    return out;
}

inline SemanticHGraphEncoderConfig to_semantic(const HGraphEncoderConfig& c) {
    SemanticHGraphEncoderConfig out;
    out.symbol_type_id = c.symbol_type_id;
    out.target_symbol_prefix = c.target_symbol_prefix;
    out.nullary_object_name = c.nullary_object_name;
    out.zarn_tn_edge_pos = c.zarn_tn_edge_pos;
    out.zarn_nn_edge_pos = c.zarn_nn_edge_pos;
    out.zarn_rr_edge_pos = c.zarn_rr_edge_pos;
    out.history_link_relation = c.history_link_relation;
    out.max_goal_level = c.max_goal_level;
    out.support_literals = c.support_literals;
    out.add_nullary_predicates = c.add_nullary_predicates;
    out.ignore_actions = c.ignore_actions;
    out.include_zarn_edges = c.include_zarn_edges;
    out.include_static = c.include_static;
    out.include_empty_edge_types = c.include_empty_edge_types;
    out.export_node_names = c.export_node_names;
    out.zarn_anchor_sources = c.zarn_anchor_sources;
    out.target_sources = c.target_sources;
    out.goal_derivations = c.goal_derivations;
    return out;
}

}  // namespace vantrel
