/*
 * Maps user-written alias texts to TargetSource and GoalDerivation values. Each lookup lower-cases
 * a copy of the text and scans a fixed table for an exact match. Any text not in its table gives
 * nullopt. The copy is bounded by length alone, so the text need not end in a null byte.
 */
#include "vantrel/semantic/config_enums.hpp"

#include <array>
#include <string>
#include <utility>

namespace vantrel {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> find_alias(const std::array<std::pair<std::string_view, Enum>, N>& table, const char* text,
                               std::size_t length) {
    // Copies exactly length bytes, so embedded null bytes are kept and no terminator is read.
    std::string folded(text, length);
    // C-locale lower case of every byte; the aliases are ASCII.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A linear scan over 9 or 21 entries; no alias appears twice in either table, so the order of
    // entries never changes the result.
    for (const auto& [alias, member] : table)
        if (alias == folded) return member;
    return std::nullopt;
}

// Singular and plural forms map to the same member, and "history" has only its singular form.
constexpr std::array<std::pair<std::string_view, TargetSource>, 9> kTargetSourceAliases = {{
    {"action", TargetSource::actions},
    {"actions", TargetSource::actions},
    {"goal", TargetSource::goals},
    {"goals", TargetSource::goals},
    {"subgoal", TargetSource::subgoals},
    {"subgoals", TargetSource::subgoals},
    {"state", TargetSource::states},
    {"states", TargetSource::states},
    {"history", TargetSource::history},
}};

// Every alias is lower case because the input is folded before comparison: "SAT+" folds to "sat+"
// and gives added_satisfied. A zero-length text matches the first entry and gives plain rather
// than nullopt.
constexpr std::array<std::pair<std::string_view, GoalDerivation>, 21> kGoalDerivationAliases = {{
    {"", GoalDerivation::plain},
    {"plain", GoalDerivation::plain},
    {"goal", GoalDerivation::plain},
    {"base", GoalDerivation::plain},
    {"[g]", GoalDerivation::plain},
    {"true", GoalDerivation::satisfied},
    {"sat", GoalDerivation::satisfied},
    {"satisfied", GoalDerivation::satisfied},
    {"[sat]", GoalDerivation::satisfied},
    {"false", GoalDerivation::unsatisfied},
    {"unsat", GoalDerivation::unsatisfied},
    {"unsatisfied", GoalDerivation::unsatisfied},
    {"[unsat]", GoalDerivation::unsatisfied},
    {"+", GoalDerivation::added_satisfied},
    {"sat+", GoalDerivation::added_satisfied},
    {"added_satisfied", GoalDerivation::added_satisfied},
    {"[sat+]", GoalDerivation::added_satisfied},
    {"-", GoalDerivation::added_unsatisfied},
    {"sat-", GoalDerivation::added_unsatisfied},
    {"added_unsatisfied", GoalDerivation::added_unsatisfied},
    {"[sat-]", GoalDerivation::added_unsatisfied},
}};

}  // namespace

std::optional<TargetSource> target_source_from_alias(const char* text, std::size_t length) {
    return find_alias(kTargetSourceAliases, text, length);
}

std::optional<GoalDerivation> goal_derivation_from_alias(const char* text, std::size_t length) {
    return find_alias(kGoalDerivationAliases, text, length);
}

}  // namespace vantrel
