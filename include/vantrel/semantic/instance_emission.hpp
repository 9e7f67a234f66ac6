#pragma once
// Relation instances beyond the single-state ones: successor relations and the relations of
// the states of a transition graph.

#include <cstdint>
#include <initializer_list>

#include "vantrel/semantic/config_enums.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/state_encoding.hpp"

namespace vantrel {

// An instance of `rel` whose slots are `lead` (state nodes and the like) followed by the
// atom's arguments, or by `anchor_node` when the atom has no arguments.
inline void emit_atom_instance(RelationInstances& out, std::int32_t rel, std::initializer_list<std::int64_t> lead,
                               const SemanticArguments& arguments, std::int64_t anchor_node) {
    out.relations.push_back(rel);
    // Element by element: the scratch keeps its capacity, and a handful of push_backs is
    // cheaper than a generic range insert.
    auto& args = out.args;
    for (auto node : lead) args.push_back(node);
    if (arguments.empty()) args.push_back(anchor_node);
    for (auto object : arguments) args.push_back(object);
}

// Whether the derived goal relation `d` of a literal is emitted, given whether the literal
// holds in the state (`now`) and in its predecessor (`before`; equal to `now` where there is
// none, so that the added_* variants never apply).
inline bool goal_derivation_holds(GoalDerivation d, bool now, bool before) {
    switch (d) {
        case GoalDerivation::plain: return true;
        case GoalDerivation::satisfied: return now;
        case GoalDerivation::unsatisfied: return !now;
        case GoalDerivation::added_satisfied: return now && !before;
        case GoalDerivation::added_unsatisfied: return !now && before;
    }
    return false;
}

inline void emit_pair_instance(RelationInstances& out, std::int32_t rel, std::int64_t a, std::int64_t b) {
    out.relations.push_back(rel);
    out.args.push_back(a);
    out.args.push_back(b);
}

}  // namespace vantrel
