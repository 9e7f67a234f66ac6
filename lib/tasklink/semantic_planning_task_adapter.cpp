// The adapter's own lifetime: moved into and destroyed inside its Python object.

#include "vantrel/tasklink/graphhub_world.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

SemanticPlanningTaskAdapter::SemanticPlanningTaskAdapter(SemanticPlanningTaskAdapter&&) noexcept = default;
SemanticPlanningTaskAdapter& SemanticPlanningTaskAdapter::operator=(SemanticPlanningTaskAdapter&&) noexcept = default;
SemanticPlanningTaskAdapter::~SemanticPlanningTaskAdapter() = default;

}  // namespace vantrel::pytyr
