#pragma once
// Options of the flat-relation encoders (the Semantic engine and the Mimir-side one).

#include <cstdint>
#include <set>
#include <string>

#include "vantrel/semantic/config_enums.hpp"

namespace vantrel {

// Prefix of target relation and target node names, shared by every Semantic configuration.
inline constexpr const char* kDefaultTargetSymbolPrefix = "target:";
inline constexpr const char* kDefaultZarnTnEdgePos = "_zarn_tn_";
inline constexpr const char* kDefaultZarnNnEdgePos = "_zarn_nn_";
inline constexpr const char* kDefaultZarnRrEdgePos = "_zarn_rr_";

struct FlatRelationEncoderConfig {
    // Highest goal level encoded: 0 encodes the goals, k also subgoal layers 1..k.
    std::uint64_t max_goal_level = 0;
    // Goal-like relations carry a polarity tag and negative literals are accepted.
    bool support_literals = false;
    bool include_static = true;
    // Node names and object names are written.
    bool export_node_names = true;
    // Relations without arguments are dropped; otherwise they attach to an anchor node.
    bool ignore_zero_arity_relations = true;
    // Anchor nullary relations at one virtual node per nullary predicate or action schema
    // instead of one shared node.
    bool use_predicate_virtual_nodes = false;
    // Link the anchor nodes to the objects, to the target nodes and to each other.
    bool include_zarn_edges = false;
    // Target sources whose target nodes get the anchor link; empty means all.
    std::set<TargetSource> zarn_anchor_sources;
    std::set<TargetSource> target_sources;
    std::string target_symbol_prefix = kDefaultTargetSymbolPrefix;
    std::string zarn_tn_edge_pos = kDefaultZarnTnEdgePos;
    std::string zarn_nn_edge_pos = kDefaultZarnNnEdgePos;
    std::string zarn_rr_edge_pos = kDefaultZarnRrEdgePos;
    // Tuples of a graph ordered by relation id instead of emission order.
    bool pack_relation_args_relation_major = false;
    std::set<GoalDerivation> goal_derivations = {GoalDerivation::plain, GoalDerivation::satisfied};
};

}  // namespace vantrel
