/*
 * Turns a planner's ground tuples, literals and predicate and action entries into the Semantic
 * records, one new vector per call (append_atoms adds to a given one). Every atom and ground
 * action takes its predicate or action index from the tuple's head and its arguments from
 * arguments_of.
 */
#pragma once
// Ground tuples read out of a planner as Semantic atoms, literals and ground actions. Compiled
// beside the Semantic records only, never with a planner's own headers.

#include <cstddef>
#include <vector>

#include "vantrel/planning_tuples.hpp"
#include "vantrel/semantic/records.hpp"

namespace vantrel {

// Copies the object indices of tuple i; arities up to four stay inline in the small vector.
inline SemanticArguments arguments_of(const GroundTuples& tuples, std::size_t i) {
    const auto objects = tuples.objects(i);
    return SemanticArguments(objects.begin(), objects.end());
}

// Appends, so entries already in `out` are kept.
inline void append_atoms(const GroundTuples& tuples, std::vector<SemanticAtom>& out) {
    for (std::size_t i = 0; i < tuples.size(); ++i) out.push_back({tuples.head(i), arguments_of(tuples, i)});
}

inline std::vector<SemanticLiteral> to_literals(const GroundLiterals& literals) {
    std::vector<SemanticLiteral> out;
    out.reserve(literals.atoms.size());
    for (std::size_t i = 0; i < literals.atoms.size(); ++i)
        out.push_back({{literals.atoms.head(i), arguments_of(literals.atoms, i)}, literals.positive[i]});
    return out;
}

// The category casts below keep each value only because the two enumerations agree on these three;
// any other pairing stops compilation.
static_assert(static_cast<SemanticPredicateCategory>(PredicateCategory::static_) == SemanticPredicateCategory::static_ &&
              static_cast<SemanticPredicateCategory>(PredicateCategory::fluent) == SemanticPredicateCategory::fluent &&
              static_cast<SemanticPredicateCategory>(PredicateCategory::derived) == SemanticPredicateCategory::derived);

inline std::vector<SemanticPredicateSpec> to_predicate_specs(const std::vector<PredicateEntry>& entries) {
    std::vector<SemanticPredicateSpec> out;
    out.reserve(entries.size());
    for (const auto& p : entries) out.push_back({static_cast<SemanticPredicateCategory>(p.category), p.name, p.arity});
    return out;
}

inline std::vector<SemanticActionSpec> to_action_specs(const std::vector<ActionEntry>& entries) {
    std::vector<SemanticActionSpec> out;
    out.reserve(entries.size());
    for (const auto& a : entries) out.push_back({a.name, a.arity});
    return out;
}

inline std::vector<SemanticGroundAction> to_ground_actions(const GroundTuples& tuples) {
    std::vector<SemanticGroundAction> out;
    out.reserve(tuples.size());
    for (std::size_t i = 0; i < tuples.size(); ++i) out.push_back({tuples.head(i), arguments_of(tuples, i)});
    return out;
}

}  // namespace vantrel
