/*
 * Turns the caller's converted literals into Semantic literals and merges them into a record the
 * adapter made. complete_input calls to_semantic_literals once for given goals, once per subgoal
 * layer and once per history entry. Each call keeps the order of its literals.
 */
#include "vantrel/tasklink/graphhub_world.hpp"

#include "input_completion.hpp"

#include <utility>
#include <variant>

namespace vantrel::pytyr {

std::vector<SemanticLiteral> to_semantic_literals(const SemanticPlanningTaskAdapter& adapter,
                                                  const LiteralArguments& literals) {
    std::vector<SemanticLiteral> out;
    out.reserve(literals.size());
    for (const LiteralArgument& literal : literals) {
        // A compact literal keeps its predicate and object positions unchanged, copied into
        // SemanticArguments; a raw one is resolved by the adapter against the task.
        if (const auto* compact = std::get_if<CompactLiteralArgument>(&literal)) {
            const auto& [predicate, objects, positive] = *compact;
            out.push_back({{predicate, SemanticArguments(objects.begin(), objects.end())}, positive});
        } else {
            const auto& [category, index, objects, positive] = std::get<RawLiteralArgument>(literal);
            out.push_back(adapter.make_raw_literal(category, index, objects, positive));
        }
    }
    return out;
}

void complete_input(const SemanticPlanningTaskAdapter& adapter, SemanticFlatRelationInput& input,
                    const GoalArguments& goals, const SubgoalLayerArguments& subgoal_layers,
                    const HistoryArguments& history, std::optional<std::int64_t> history_max_steps) {
    if (goals) {
        input.goals = to_semantic_literals(adapter, *goals);
        input.implicit_goals = false;
    }
    // Reserving the existing size plus the new entries lets the appends below run without
    // reallocating.
    input.subgoal_layers.reserve(input.subgoal_layers.size() + subgoal_layers.size());
    for (const LiteralArguments& layer : subgoal_layers)
        input.subgoal_layers.push_back(to_semantic_literals(adapter, layer));
    input.history.reserve(input.history.size() + history.size());
    for (const auto& [dt, literals] : history) input.history.push_back({dt, to_semantic_literals(adapter, literals)});
    input.history_max_steps = history_max_steps;
}

}  // namespace vantrel::pytyr
