#pragma once
// Options of the planner-independent hypergraph encoder; the base of the horizon and
// successor configurations.

#include <cstdint>
#include <set>
#include <string>

#include "vantrel/semantic/config_enums.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/naming.hpp"

namespace vantrel {

inline constexpr const char* kDefaultSymbolTypeId = "_symbol_";

struct SemanticHGraphEncoderConfig {
    // Node type of every node that is not an object: the nullary symbol, state, history and
    // target nodes.
    std::string symbol_type_id = kDefaultSymbolTypeId;
    std::string target_symbol_prefix = kDefaultTargetSymbolPrefix;
    // Node name of the symbol that relations without arguments attach to.
    std::string nullary_object_name = naming::kDefaultNullaryObjectName;
    std::string zarn_tn_edge_pos = kDefaultZarnTnEdgePos;
    std::string zarn_nn_edge_pos = kDefaultZarnNnEdgePos;
    std::string zarn_rr_edge_pos = kDefaultZarnRrEdgePos;
    std::string history_link_relation = naming::kDefaultHistoryLinkRelation;
    // Highest goal level encoded: 0 encodes the goals, k also subgoal layers 1..k.
    std::uint64_t max_goal_level = 0;
    // Goal-like relations carry a polarity tag and negative literals are accepted.
    bool support_literals = false;
    // Relations without arguments attach to the nullary symbol instead of being dropped.
    bool add_nullary_predicates = false;
    // Ground actions that are not targets are not encoded.
    bool ignore_actions = true;
    // Link the nullary symbol to the objects and to the target nodes.
    bool include_zarn_edges = false;
    bool include_static = true;
    // Every relation of the vocabulary is an edge type of every graph, empty or not.
    bool include_empty_edge_types = true;
    // Node names and object names are written.
    bool export_node_names = true;
    // Target sources whose target nodes get the anchor link; empty means all.
    std::set<TargetSource> zarn_anchor_sources;
    std::set<TargetSource> target_sources;
    std::set<GoalDerivation> goal_derivations = {GoalDerivation::plain, GoalDerivation::satisfied};
};

}  // namespace vantrel
