/*
 * Builds relation names by decorating a predicate name with an optional polarity tag in front and,
 * after a suffix, an optional goal-level tag and satisfaction tag. The goal, history, action and
 * target name helpers fix some of those parts or simply join a prefix to a base name.
 */
#include "vantrel/semantic/naming.hpp"

#include <stdexcept>

namespace vantrel::naming {

namespace {

// Entry i is the tag for goal level i, so levels run from 0 to kMaxGoalLevel inclusive.
constexpr std::array<std::string_view, kMaxGoalLevel + 1> kGoalLevelTags = {"[g]", "[sg]", "[ssg]", "[sssg]"};
constexpr std::array<std::string_view, kNumGoalDerivations> kSatisfactionTags = {"[g]", "[sat]", "[unsat]", "[sat+]",
                                                                                 "[sat-]"};

}  // namespace

std::string_view goal_level_tag(std::int64_t level) {
    // An out-of-range level throws rather than yielding an empty tag, so a bad level never
    // produces a silently shortened name.
    if (level < 0 || level > kMaxGoalLevel) throw std::out_of_range("array::at");
    return kGoalLevelTags[static_cast<std::size_t>(level)];
}

std::string_view satisfaction_tag(std::int64_t derivation) {
    // Unlike goal_level_tag, an out-of-range derivation yields an empty view instead of throwing.
    if (derivation < 0 || derivation >= kNumGoalDerivations) return {};
    return kSatisfactionTags[static_cast<std::size_t>(derivation)];
}

std::string format_predicate(std::string_view name, std::optional<std::int64_t> goal_level,
                             std::optional<GoalDerivation> satisfaction, std::optional<bool> polarity,
                             std::string_view suffix) {
    // Looked up first, so that a bad level leaves nothing half-built.
    const std::string_view g = goal_level ? goal_level_tag(*goal_level) : std::string_view{};
    const std::string_view s = satisfaction ? satisfaction_tag(*satisfaction) : std::string_view{};
    const std::string_view p = polarity ? polarity_tag(*polarity) : std::string_view{};
    std::string out;
    out.reserve(p.size() + name.size() + suffix.size() + g.size() + s.size());
    // The parts are joined in a fixed order: polarity, name, suffix, level tag, satisfaction tag.
    // For example, name "on" with level 1 and nothing else gives "on[sg]".
    out.append(p).append(name).append(suffix).append(g).append(s);
    return out;
}

std::string goal_relation_name(std::string_view predicate, std::int64_t level, GoalDerivation derivation,
                               std::optional<bool> polarity, std::string_view suffix) {
    // The plain derivation gets no satisfaction tag, so its name carries only the level tag.
    const auto satisfaction = derivation == GoalDerivation::plain ? std::nullopt : std::optional(derivation);
    return format_predicate(predicate, level, satisfaction, polarity, suffix);
}

std::string history_relation_name(std::string_view predicate, std::optional<bool> polarity) {
    // History names never carry level or satisfaction tags; kHistorySuffix always follows the
    // name.
    return format_predicate(predicate, std::nullopt, std::nullopt, polarity, kHistorySuffix);
}

std::string action_relation_name(std::string_view action) {
    std::string out(kActionRelationPrefix);
    out.append(action);
    return out;
}

std::string target_relation_name(std::string_view prefix, std::string_view base) {
    std::string out(prefix);
    out.append(base);
    return out;
}

}  // namespace vantrel::naming
