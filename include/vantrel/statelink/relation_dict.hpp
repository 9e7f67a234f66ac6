#pragma once
// The relation vocabulary of a Mimir-side engine: every relation name it writes, with its
// number of slots, and the options under which the names were formed. Owns its members and
// refers to nothing of Mimir. Standard types only: both header worlds include this.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "vantrel/semantic/config_enums.hpp"

namespace vantrel {

struct RelationDict {
    // Ordered by the names' bytes: every view of the dictionary follows this order.
    std::map<std::string, std::int32_t> arity;
    std::int32_t max_goal_level = 0;
    bool support_literals = false;
    std::set<GoalDerivation> goal_derivations;
};

}  // namespace vantrel
