#pragma once
// What the caller of the input capsule methods adds to the record that make_input made.
// Sources that include vantrel/tasklink/graphhub_world.hpp first only.

#include <cstdint>
#include <optional>
#include <vector>

#include "literal_arguments.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

// Compact literals are copied unchanged; raw ones go through the adapter's make_raw_literal.
std::vector<SemanticLiteral> to_semantic_literals(const SemanticPlanningTaskAdapter& adapter,
                                                  const LiteralArguments& literals);

// Given goals replace the task's goals, which then no longer stand for the task's own (an
// empty list too); no goals keep them. Subgoal layers and history entries are appended,
// and the history step limit is set, or emptied when none is given.
void complete_input(const SemanticPlanningTaskAdapter& adapter, SemanticFlatRelationInput& input,
                    const GoalArguments& goals, const SubgoalLayerArguments& subgoal_layers,
                    const HistoryArguments& history, std::optional<std::int64_t> history_max_steps);

}  // namespace vantrel::pytyr
