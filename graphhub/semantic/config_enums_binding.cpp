// GoalDerivation and TargetSource: plain enumerations whose sets configurations hold.

#include "semantic_bindings.hpp"
#include "vantrel/semantic/config_enums.hpp"

namespace vantrel {

// Exposes both enumerations on module m; each Python member name matches its C++ enumerator one
// for one.
void register_config_enums(nb::module_& m) {
    // Five goal derivation kinds; configurations hold sets of them in goal_derivations.
    nb::enum_<GoalDerivation>(m, "GoalDerivation")
        .value("plain", GoalDerivation::plain)
        .value("satisfied", GoalDerivation::satisfied)
        .value("unsatisfied", GoalDerivation::unsatisfied)
        .value("added_satisfied", GoalDerivation::added_satisfied)
        .value("added_unsatisfied", GoalDerivation::added_unsatisfied);
    // Five target sources; configurations hold sets of them in target_sources.
    nb::enum_<TargetSource>(m, "TargetSource")
        .value("actions", TargetSource::actions)
        .value("goals", TargetSource::goals)
        .value("subgoals", TargetSource::subgoals)
        .value("states", TargetSource::states)
        .value("history", TargetSource::history);
}

}  // namespace vantrel
