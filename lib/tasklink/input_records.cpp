// The Semantic input records of the adapter's states, and literals given by category and
// position within it.

#include "vantrel/tasklink/graphhub_world.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vantrel/semantic/planning_tuple_records.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

namespace {

// These names appear only in error messages and are indexed by category: 0 static, 1 fluent, 2
// derived.
constexpr const char* kCategoryNames[kPredicateCategoryCount] = {"static", "fluent", "derived"};

}  // namespace

// The state's facts are the snapshot's static atoms followed by the state's own fluent and derived
// atoms. Goals come from the shared task context, with implicit_goals set.
template <tyr::TaskKind Kind>
SemanticFlatRelationInput SemanticPlanningTaskAdapter::make_state_input(const tp::StateView<Kind>& state,
                                                                        const GroundActionList& actions) const {
    // Both reads check that state and actions belong to the task before anything is built.
    const GroundTuples state_atoms = read_state(state);
    const GroundTuples ground_actions = read_actions(actions);
    const TaskSnapshot& snapshot = *snapshot_;

    SemanticFlatRelationInput input;
    input.task_context = context_;
    input.objects = snapshot.objects;
    // Reserved for both atom lists, so appending them causes no reallocation.
    input.state_facts.reserve(snapshot.static_atoms.size() + state_atoms.size());
    append_atoms(snapshot.static_atoms, input.state_facts);
    append_atoms(state_atoms, input.state_facts);
    input.goals = context_->goals;
    input.implicit_goals = true;
    input.actions = to_ground_actions(ground_actions);
    return input;
}

SemanticFlatRelationInput SemanticPlanningTaskAdapter::make_input(const tp::StateView<tyr::LiftedTag>& state,
                                                                  const GroundActionList& actions) const {
    // Lifted and ground states share one template; it rejects a state whose kind differs from the
    // task's.
    return make_state_input(state, actions);
}

SemanticFlatRelationInput SemanticPlanningTaskAdapter::make_input(const tp::StateView<tyr::GroundTag>& state,
                                                                  const GroundActionList& actions) const {
    return make_state_input(state, actions);
}

// Builds a literal from a category, a predicate index within that category and object positions in
// the snapshot's object list. The predicate's global index is category_starts[category] + index.
// With starts {0, 4, 9, 12}, category 1 and index 2 give first = 4, count = 5 and predicate 6. The
// object count must equal the predicate's arity.
SemanticLiteral SemanticPlanningTaskAdapter::make_raw_literal(long long category, long long index,
                                                             const std::vector<long long>& objects,
                                                             bool positive) const {
    const TaskSnapshot& snapshot = *snapshot_;
    if (category < 0 || category >= static_cast<long long>(kPredicateCategoryCount))
        throw std::out_of_range(fmt::format(
            "raw literal category {} is out of range; expected 0 (static), 1 (fluent) or 2 (derived)", category));
    const auto c = static_cast<std::size_t>(category);
    const std::int64_t first = snapshot.category_starts[c];
    // Each category's predicates run from its start to the next category's start, so
    // category_starts has one more entry than there are categories.
    const std::int64_t count = snapshot.category_starts[c + 1] - first;
    if (index < 0 || index >= count)
        throw std::out_of_range(fmt::format("raw literal predicate index {} is out of range for the task's {} {} predicates",
                                            index, count, kCategoryNames[c]));
    const PredicateEntry& predicate = snapshot.predicates[static_cast<std::size_t>(first + index)];
    if (static_cast<std::int64_t>(objects.size()) != predicate.arity)
        throw std::invalid_argument(fmt::format("raw literal on predicate '{}' has {} objects but the predicate has arity {}",
                                                predicate.name, objects.size(), predicate.arity));
    const auto num_objects = static_cast<long long>(snapshot.objects.size());
    // The atom takes the global predicate index; its arguments are the object positions as given.
    // Any out-of-range object throws before a literal is returned.
    SemanticLiteral literal{{first + index, {}}, positive};
    literal.atom.arguments.reserve(objects.size());
    for (const long long object : objects) {
        if (object < 0 || object >= num_objects)
            throw std::out_of_range(fmt::format("raw literal object index {} is out of range for the task's {} objects",
                                                object, num_objects));
        literal.atom.arguments.push_back(object);
    }
    return literal;
}

}  // namespace vantrel::pytyr
