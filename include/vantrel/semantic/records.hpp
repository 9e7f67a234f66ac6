#pragma once
// Planner-independent input records: one task is described by predicate and action specs,
// one state by a SemanticFlatRelationInput whose atoms refer to predicates, actions and
// objects by index. The records are plain values and check nothing; the engines validate
// them before encoding. _graphhub, _tasklink and the engine library share this layout.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/container/small_vector.hpp>

namespace vantrel {

struct SemanticTaskContext;

// Object indices of one atom or ground action; arities up to four need no allocation.
using SemanticArguments = boost::container::small_vector<std::int64_t, 4>;

enum class SemanticPredicateCategory : std::int64_t { static_ = 0, fluent = 1, derived = 2 };

struct SemanticPredicateSpec {
    SemanticPredicateCategory category = SemanticPredicateCategory::fluent;
    std::string name;
    std::int64_t arity = 0;
};

struct SemanticActionSpec {
    std::string name;
    std::int64_t arity = 0;
};

struct SemanticAtom {
    std::int64_t predicate = 0;
    SemanticArguments arguments;
};

struct SemanticLiteral {
    SemanticAtom atom;
    bool positive = true;
};

struct SemanticGroundAction {
    std::int64_t action = 0;
    SemanticArguments arguments;
};

struct SemanticHistoryEntry {
    std::int64_t dt = 0;
    std::vector<SemanticLiteral> literals;
};

struct SemanticFlatRelationInput {
    // Attached by the producer of the input (the Tyr adapter); null for inputs built in Python.
    std::shared_ptr<const SemanticTaskContext> task_context;
    std::vector<std::string> objects;
    std::vector<SemanticAtom> state_facts;
    std::vector<SemanticLiteral> goals;
    // Set by the producer when `goals` are the task's own goals; informational only:
    // `goals` is always what gets encoded.
    bool implicit_goals = false;
    std::vector<SemanticGroundAction> actions;
    std::vector<std::vector<SemanticLiteral>> subgoal_layers;
    std::vector<SemanticHistoryEntry> history;
    std::optional<std::int64_t> history_max_steps;
};

// The tuple shapes of SemanticFlatRelationInput.from_compact.
using CompactAtom = std::tuple<std::int64_t, SemanticArguments>;
using CompactLiteral = std::tuple<std::int64_t, SemanticArguments, bool>;
using CompactHistoryEntry = std::tuple<std::int64_t, std::vector<CompactLiteral>>;

SemanticFlatRelationInput semantic_flat_relation_input_from_compact(
    std::vector<std::string> objects, const std::vector<CompactAtom>& state_facts,
    const std::vector<CompactLiteral>& goals, const std::vector<CompactAtom>& actions,
    const std::vector<std::vector<CompactLiteral>>& subgoal_layers,
    const std::vector<CompactHistoryEntry>& history, std::optional<std::int64_t> history_max_steps);

}  // namespace vantrel
