#pragma once
// Every relation name and every text form of atoms, literals and actions, in one place:
// the Semantic engines, the Mimir-side engines and RelationFormatter all name relations
// through these functions, so that Python code can find a relation by its formatted name.
//
// A relation name is P + name + X + G + S: the polarity tag ("[+]"/"[-]", only where
// literals carry a polarity), the predicate name, a suffix, the goal-level tag ("[g]",
// "[sg]", "[ssg]", "[sssg]") and the satisfaction tag of a derived goal relation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/semantic/config_enums.hpp"

namespace vantrel::naming {

// Goal levels 0 (the goals) to 3 have tags; engines refuse a larger max_goal_level.
inline constexpr int kMaxGoalLevel = 3;

inline constexpr std::string_view kHistorySuffix = "[hist]";
inline constexpr std::string_view kActionRelationPrefix = "action:";
inline constexpr std::string_view kStateTargetText = "state";
inline constexpr std::string_view kPredicateNodePrefix = "pred:";
inline constexpr std::string_view kHistoryNodePrefix = "history:";
inline constexpr const char* kDefaultHistoryLinkRelation = "_history_link_";
inline constexpr const char* kDefaultNullaryObjectName = "![nullary_symbol]!";

// The goal-level tag; outside 0..3 std::out_of_range("array::at").
std::string_view goal_level_tag(std::int64_t level);
// The satisfaction tag indexed by the GoalDerivation value ("[g]" for plain); a value
// outside the enumeration gives the empty tag.
std::string_view satisfaction_tag(std::int64_t derivation);
inline std::string_view satisfaction_tag(GoalDerivation d) { return satisfaction_tag(static_cast<std::int64_t>(d)); }
inline std::string_view polarity_tag(bool positive) { return positive ? "[+]" : "[-]"; }

// P + name + X + G + S; an absent part contributes nothing.
std::string format_predicate(std::string_view name, std::optional<std::int64_t> goal_level = std::nullopt,
                             std::optional<GoalDerivation> satisfaction = std::nullopt,
                             std::optional<bool> polarity = std::nullopt, std::string_view suffix = {});

// "(" + name + X + ")" for no arguments, else "(" + name + X + " " + the argument names
// separated by single spaces + ")". `name_at(i)` gives the name of argument i.
template <class NameAt>
void append_atom_text(std::string& out, std::string_view name, std::string_view suffix, std::size_t arity,
                      NameAt&& name_at) {
    out.push_back('(');
    out.append(name).append(suffix);
    for (std::size_t i = 0; i < arity; ++i) out.append(" ").append(name_at(i));
    out.push_back(')');
}

// The length of the argument names together with one separator each, so that the texts
// below are built in one allocation.
template <class NameAt>
std::size_t argument_text_size(std::size_t arity, NameAt&& name_at) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < arity; ++i) size += 1 + std::string_view(name_at(i)).size();
    return size;
}

// P + atom text + G + S; a literal always carries its polarity tag.
template <class NameAt>
std::string format_literal_text(bool polarity, std::string_view name, std::size_t arity, NameAt&& name_at,
                                std::optional<std::int64_t> goal_level = std::nullopt,
                                std::optional<GoalDerivation> satisfaction = std::nullopt,
                                std::string_view suffix = {}) {
    const std::string_view p = polarity_tag(polarity);
    const std::string_view g = goal_level ? goal_level_tag(*goal_level) : std::string_view{};
    const std::string_view s = satisfaction ? satisfaction_tag(*satisfaction) : std::string_view{};
    std::string out;
    out.reserve(p.size() + 2 + name.size() + suffix.size() + argument_text_size(arity, name_at) + g.size() + s.size());
    out.append(p);
    append_atom_text(out, name, suffix, arity, name_at);
    out.append(g).append(s);
    return out;
}

// "(" + schema name + " " + argument names separated by spaces + ")"; without arguments
// the space stays: "(noop )".
template <class NameAt>
std::string format_action_text(std::string_view name, std::size_t arity, NameAt&& name_at) {
    std::string out;
    out.reserve(3 + name.size() + argument_text_size(arity, name_at) - (arity > 0 ? 1 : 0));
    out.push_back('(');
    out.append(name).push_back(' ');
    for (std::size_t i = 0; i < arity; ++i) {
        if (i > 0) out.push_back(' ');
        out.append(name_at(i));
    }
    out.push_back(')');
    return out;
}

// --- Relation names of the engines. ---

// A goal-like relation of goal level L: the plain variant has no satisfaction tag
// ("on[g]"), a derived one carries its tag ("on[g][sat]"); the polarity tag is given only
// by engines that support literals.
std::string goal_relation_name(std::string_view predicate, std::int64_t level, GoalDerivation derivation,
                               std::optional<bool> polarity, std::string_view suffix = {});
// Literals of a history entry: P + name + "[hist]".
std::string history_relation_name(std::string_view predicate, std::optional<bool> polarity);
// A ground action that is not a target: "action:" + schema name.
std::string action_relation_name(std::string_view action);
// A target relation: the configured prefix followed by the target's base name.
std::string target_relation_name(std::string_view prefix, std::string_view base);

}  // namespace vantrel::naming
