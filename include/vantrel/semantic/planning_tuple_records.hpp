#pragma once
// Ground tuples read out of a planner as Semantic atoms, literals and ground actions. Compiled
// beside the Semantic records only, never with a planner's own headers.

#include <cstddef>
#include <vector>

#include "vantrel/planning_tuples.hpp"
#include "vantrel/semantic/records.hpp"

namespace vantrel {

inline SemanticArguments arguments_of(const GroundTuples& tuples, std::size_t i) {
    const auto objects = tuples.objects(i);
    return SemanticArguments(objects.begin(), objects.end());
}

// Built in place: a moved small vector of arguments is copied element by element anyway.
inline void append_atoms(const GroundTuples& tuples, std::vector<SemanticAtom>& out) {
    for (std::size_t i = 0; i < tuples.size(); ++i) {
        SemanticAtom& atom = out.emplace_back();
        atom.predicate = tuples.head(i);
        const auto objects = tuples.objects(i);
        atom.arguments.assign(objects.begin(), objects.end());
    }
}

inline std::vector<SemanticLiteral> to_literals(const GroundLiterals& literals) {
    std::vector<SemanticLiteral> out;
    out.reserve(literals.atoms.size());
    for (std::size_t i = 0; i < literals.atoms.size(); ++i)
        out.push_back({{literals.atoms.head(i), arguments_of(literals.atoms, i)}, literals.positive[i]});
    return out;
}

inline std::vector<SemanticGroundAction> to_ground_actions(const GroundTuples& tuples) {
    std::vector<SemanticGroundAction> out;
    out.reserve(tuples.size());
    for (std::size_t i = 0; i < tuples.size(); ++i) out.push_back({tuples.head(i), arguments_of(tuples, i)});
    return out;
}

}  // namespace vantrel
