#pragma once
// What the Tyr task adapter reads out of a planning task and its states, held by value:
// integers and strings numbered the way the Semantic input records number predicates,
// action schemas and objects, with nothing that refers back into Tyr.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/planning_tuples.hpp"

namespace vantrel::pytyr {

// A planning task as the Semantic encoders see it. Predicates are listed category by
// category (static predicates, typing included, then fluent, then derived), each in Tyr's
// order, and referred to by their position in that list; objects are the domain's
// constants followed by the task's objects; atoms and literals refer to predicates and
// objects by position.
struct TaskSnapshot {
    std::vector<PredicateEntry> predicates;
    // Position of the first predicate of each category, and one past the last one.
    std::array<std::int64_t, kPredicateCategoryCount + 1> category_starts{};
    std::vector<ActionEntry> actions;
    std::vector<std::string> objects;
    GroundTuples static_atoms;
    // The fluent atoms the task lists: a lifted task those of its initial state, a ground
    // task every ground fluent atom it may reach.
    GroundTuples fluent_atoms;
    // Static and derived goal literals, then the fluent ones; the fluent goals of a ground
    // task are its FDR facts with a value (those of value "none of these" name no atom).
    GroundLiterals goals;
};

}  // namespace vantrel::pytyr
