#pragma once
// The goal of a planning problem as the Mimir-side encoders take it: the goal literals of each
// kind, and a goal level per literal.

#include <cstdint>
#include <type_traits>

#include <tsl/ordered_map.h>

#include "vantrel/mimir_fwd.hpp"

namespace vantrel {

// Insertion-ordered: every view of a level map lists the literals in the order they were first
// given a level. Nothing is ever erased from these maps (erasing would break that order).
template <class Literal>
using GoalLevelMap = tsl::ordered_map<Literal, std::uint64_t>;

// The literals belong to Mimir (to their problem, which must outlive this object); nothing
// here frees them. The maps compare literals by pointer, which Mimir makes unique per literal.
//
// A kind's vector and map are independent members: add_goal keeps them in step, but whoever
// replaces one of them alone may leave a literal with a level that is not in the vector, or in
// the vector without a level. Readers look levels up and fall back when there is none.
struct GoalInputs {
    GroundLiteralList<mimir::formalism::StaticTag> static_goals;
    GroundLiteralList<mimir::formalism::FluentTag> fluent_goals;
    GroundLiteralList<mimir::formalism::DerivedTag> derived_goals;
    GoalLevelMap<StaticGroundLiteral> static_goal_levels;
    GoalLevelMap<FluentGroundLiteral> fluent_goal_levels;
    GoalLevelMap<DerivedGroundLiteral> derived_goal_levels;

    // Appends the literal to its kind's vector (a literal added twice is there twice) and sets
    // its level, inserting it into the level map on its first addition. A null literal is
    // refused with std::invalid_argument.
    template <class Tag>
    void add_goal(const mimir::formalism::GroundLiteralImpl<Tag>* literal, std::uint64_t level);
    void add_goal(GroundLiteralVariant literal, std::uint64_t level);

    // The vector and the level map of one kind.
    template <class Tag>
    GroundLiteralList<Tag>& goals();
    template <class Tag>
    GoalLevelMap<const mimir::formalism::GroundLiteralImpl<Tag>*>& goal_levels();
};

template <class Tag>
GroundLiteralList<Tag>& GoalInputs::goals() {
    if constexpr (std::is_same_v<Tag, mimir::formalism::StaticTag>) {
        return static_goals;
    } else if constexpr (std::is_same_v<Tag, mimir::formalism::FluentTag>) {
        return fluent_goals;
    } else {
        return derived_goals;
    }
}

template <class Tag>
GoalLevelMap<const mimir::formalism::GroundLiteralImpl<Tag>*>& GoalInputs::goal_levels() {
    if constexpr (std::is_same_v<Tag, mimir::formalism::StaticTag>) {
        return static_goal_levels;
    } else if constexpr (std::is_same_v<Tag, mimir::formalism::FluentTag>) {
        return fluent_goal_levels;
    } else {
        return derived_goal_levels;
    }
}

}  // namespace vantrel
