#pragma once
// Options of the Mimir-side encoders. They mirror the Semantic configurations (the engines
// convert them, see config_conversion.hpp) but stay types of their own: the Semantic ones are
// already bound by _graphhub in the registry _statelink shares, and one C++ type cannot carry
// two Python classes. The hypergraph record is the Semantic one under a type of its own. The
// engines name them as their nested Config and Mode.
//
// The Python properties follow the declaration order, except those of HGraphEncoderConfig
// (which the horizon and successor classes inherit): they have an order of their own.
// Standard types only: both header worlds include this.

#include <cstdint>
#include <set>
#include <string>

#include "vantrel/semantic/config_enums.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/successor_config.hpp"

namespace vantrel {

struct ColorEncoderConfig {
    bool edge_features = false;
    bool enable_global_predicate_nodes = false;
};

struct HGraphEncoderConfig : SemanticHGraphEncoderConfig {};

// The three mode enumerations have the values of their Semantic counterparts.
enum class HorizonEncoderMode : std::int32_t { full = 0, delta = 1, action = 2 };
enum class FlatHorizonEncoderMode : std::int32_t { full = 0, delta = 1, action = 2 };
enum class SuccessorEncoderMode : std::int32_t { full = 0, delta = 1 };

struct HorizonEncoderConfig : HGraphEncoderConfig {
    // A horizon's targets are its states unless the caller says otherwise.
    HorizonEncoderConfig() { target_sources = {TargetSource::states}; }

    HorizonEncoderMode transition_mode = HorizonEncoderMode::full;
    std::string parent_relation = kDefaultParentRelation;
    std::string sibling_relation = kDefaultSiblingRelation;
    std::string cousin_relation = kDefaultCousinRelation;
    bool enable_parent_relation = false;
    bool enable_sibling_relation = false;
    bool enable_cousin_relation = false;
    RootPolicy root_policy = RootPolicy::exclude;
};

struct SuccessorEncoderConfig : HGraphEncoderConfig {
    SuccessorEncoderMode successor_mode = SuccessorEncoderMode::full;
    std::string successor_suffix = kDefaultSuccessorSuffix;
    bool include_successor_goal_satisfaction = false;
};

// No target or anchor sources: a Mimir flat-horizon engine makes no target nodes.
struct FlatHorizonEncoderConfig {
    std::uint64_t max_goal_level = 0;
    bool support_literals = false;
    bool include_static = true;
    bool export_node_names = true;
    bool ignore_zero_arity_relations = true;
    bool ignore_actions = true;
    bool use_predicate_virtual_nodes = false;
    bool include_zarn_edges = false;
    FlatHorizonEncoderMode transition_mode = FlatHorizonEncoderMode::full;
    std::string target_symbol_prefix = kDefaultTargetSymbolPrefix;
    std::string parent_relation = kDefaultParentRelation;
    std::string sibling_relation = kDefaultSiblingRelation;
    std::string cousin_relation = kDefaultCousinRelation;
    std::string zarn_tn_edge_pos = kDefaultZarnTnEdgePos;
    std::string zarn_nn_edge_pos = kDefaultZarnNnEdgePos;
    std::string zarn_rr_edge_pos = kDefaultZarnRrEdgePos;
    bool enable_parent_relation = false;
    bool enable_sibling_relation = false;
    bool enable_cousin_relation = false;
    RootPolicy root_policy = RootPolicy::exclude;
    bool pack_relation_args_relation_major = false;
    std::set<GoalDerivation> goal_derivations = {GoalDerivation::plain, GoalDerivation::satisfied};
};

}  // namespace vantrel
