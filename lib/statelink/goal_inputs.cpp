/*
 * Records goal literals of the static, fluent and derived kinds, each with a goal level. The
 * per-kind list keeps every call, including duplicates, while the level map holds one level per
 * literal.
 */
#include "vantrel/goal_inputs.hpp"

#include <stdexcept>

namespace vantrel {

template <class Tag>
void GoalInputs::add_goal(const mimir::formalism::GroundLiteralImpl<Tag>* literal, std::uint64_t level) {
    // Checked before either container is touched, so a refused call changes nothing.
    if (literal == nullptr) throw std::invalid_argument("GoalInputs.add_goal: a goal literal must not be null");
    goals<Tag>().push_back(literal);
    // Adding the same literal twice lists it twice, but its level is the latest one given.
    goal_levels<Tag>().insert_or_assign(literal, level);
}

// Instantiated for the three tags so the variant overload below can call them.
template void GoalInputs::add_goal(StaticGroundLiteral, std::uint64_t);
template void GoalInputs::add_goal(FluentGroundLiteral, std::uint64_t);
template void GoalInputs::add_goal(DerivedGroundLiteral, std::uint64_t);

void GoalInputs::add_goal(GroundLiteralVariant literal, std::uint64_t level) {
    std::visit([&](auto ptr) { add_goal(ptr, level); }, literal);
}

}  // namespace vantrel
