#pragma once
// Options of the successor hypergraph encoder, which encodes a state together with one
// successor of it.

#include <cstdint>
#include <string>

#include "vantrel/semantic/hgraph_config.hpp"

namespace vantrel {

// The successor's relations hold all its facts, or only the facts added and deleted by the
// transition.
enum class SemanticSuccessorMode : std::int32_t { full = 0, delta = 1 };

inline constexpr const char* kDefaultSuccessorSuffix = "[suc]";

struct SemanticSuccessorHGraphEncoderConfig : SemanticHGraphEncoderConfig {
    SemanticSuccessorMode successor_mode = SemanticSuccessorMode::full;
    // Appended to the predicate name of every successor relation.
    std::string successor_suffix = kDefaultSuccessorSuffix;
    // The current goals evaluated in the successor, as derived goal relations of the
    // successor.
    bool include_successor_goal_satisfaction = false;
};

}  // namespace vantrel
