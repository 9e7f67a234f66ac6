// The task context that the adapter shares with the inputs and engines it makes.

#include "vantrel/tasklink/graphhub_world.hpp"

#include <string>
#include <utility>
#include <vector>

#include "vantrel/semantic/planning_tuple_records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

static_assert(static_cast<SemanticPredicateCategory>(PredicateCategory::static_) == SemanticPredicateCategory::static_ &&
              static_cast<SemanticPredicateCategory>(PredicateCategory::fluent) == SemanticPredicateCategory::fluent &&
              static_cast<SemanticPredicateCategory>(PredicateCategory::derived) == SemanticPredicateCategory::derived);

void SemanticPlanningTaskAdapter::make_task_context() {
    const TaskSnapshot& snapshot = *snapshot_;
    std::vector<SemanticPredicateSpec> predicates;
    predicates.reserve(snapshot.predicates.size());
    for (const auto& p : snapshot.predicates)
        predicates.push_back({static_cast<SemanticPredicateCategory>(p.category), p.name, p.arity});
    std::vector<SemanticActionSpec> actions;
    actions.reserve(snapshot.actions.size());
    for (const auto& a : snapshot.actions) actions.push_back({a.name, a.arity});
    context_ = make_semantic_task_context(std::move(predicates), std::move(actions), snapshot.objects,
                                          to_literals(snapshot.goals));
}

}  // namespace vantrel::pytyr
