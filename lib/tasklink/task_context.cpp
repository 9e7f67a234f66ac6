// The task context that the adapter shares with the inputs and engines it makes.

#include "vantrel/tasklink/graphhub_world.hpp"

#include <string>
#include <utility>
#include <vector>

#include "vantrel/semantic/planning_tuple_records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

void SemanticPlanningTaskAdapter::make_task_context() {
    const TaskSnapshot& snapshot = *snapshot_;
    context_ = make_semantic_task_context(to_predicate_specs(snapshot.predicates), to_action_specs(snapshot.actions),
                                          snapshot.objects, to_literals(snapshot.goals));
}

}  // namespace vantrel::pytyr
