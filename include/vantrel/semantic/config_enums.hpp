#pragma once
// The enumerations that configurations hold as sets, with their text aliases.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// Parts of an input that can be turned into prediction targets.
enum class TargetSource : std::int32_t { actions = 0, goals = 1, subgoals = 2, states = 3, history = 4 };

// Which variants of a goal-like relation are emitted: always (plain), or only when the
// literal holds (satisfied), does not hold (unsatisfied), or changed to that since the
// predecessor state (added_*).
enum class GoalDerivation : std::int32_t {
    plain = 0,
    satisfied = 1,
    unsatisfied = 2,
    added_satisfied = 3,
    added_unsatisfied = 4,
};

inline constexpr int kNumTargetSources = 5;
inline constexpr int kNumGoalDerivations = 5;

// The member whose alias equals `text` after ASCII lower-casing (no trimming), or nothing.
std::optional<TargetSource> target_source_from_alias(const char* text, std::size_t length);
std::optional<GoalDerivation> goal_derivation_from_alias(const char* text, std::size_t length);

inline std::optional<TargetSource> target_source_from_alias(std::string_view text) {
    return target_source_from_alias(text.data(), text.size());
}
inline std::optional<GoalDerivation> goal_derivation_from_alias(std::string_view text) {
    return goal_derivation_from_alias(text.data(), text.size());
}

}  // namespace vantrel
