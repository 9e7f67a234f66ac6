#pragma once
// Options of the two horizon encoders, which encode a root state together with the states
// reached from it (a SemanticTransitionDAG): in hypergraph form and in the flat layout.

#include <cstdint>
#include <string>

#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/hgraph_config.hpp"

namespace vantrel {

// Whether the root of a graph of states is encoded and whether it is a prediction target.
enum class RootPolicy : std::int32_t { include = 0, encode_only = 1, exclude = 2 };

// What each state other than the root contributes: all its facts, the literals that changed
// on the transition into it, or the action that led to it.
enum class SemanticHorizonMode : std::int32_t { full = 0, delta = 1, action = 2 };

inline constexpr const char* kDefaultParentRelation = "_parent_";
inline constexpr const char* kDefaultSiblingRelation = "_sibling_";
inline constexpr const char* kDefaultCousinRelation = "_cousin_";

// The options both horizon configurations add to their base.
struct SemanticHorizonOptions {
    SemanticHorizonMode transition_mode = SemanticHorizonMode::full;
    std::string parent_relation = kDefaultParentRelation;
    std::string sibling_relation = kDefaultSiblingRelation;
    std::string cousin_relation = kDefaultCousinRelation;
    bool enable_parent_relation = false;
    bool enable_sibling_relation = false;
    bool enable_cousin_relation = false;
    RootPolicy root_policy = RootPolicy::exclude;
};

// Members in order: those of SemanticHGraphEncoderConfig, then the horizon options.
struct SemanticHorizonHGraphEncoderConfig : SemanticHGraphEncoderConfig, SemanticHorizonOptions {
    SemanticHorizonHGraphEncoderConfig() { target_sources = {TargetSource::states}; }
};

// The flat layout has no ignore_actions of its own; the flat horizon encoder adds it.
struct SemanticIgnoreActionsOption {
    // Each encoded state's own ground actions are not encoded.
    bool ignore_actions = true;
};

// Members in order: those of FlatRelationEncoderConfig, ignore_actions, the horizon options.
struct SemanticFlatHorizonEncoderConfig : FlatRelationEncoderConfig, SemanticIgnoreActionsOption, SemanticHorizonOptions {};

}  // namespace vantrel
