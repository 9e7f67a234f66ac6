// Snapshot of a Tyr planning task: predicates, action schemas, objects, static and fluent
// atoms and goal literals, with the tables that map Tyr's indices of them to positions.

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tyr/formalism/planning/planning_task.hpp>
#include <tyr/formalism/planning/repository.hpp>

#include "tyr_numbering.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

namespace {

using tyr::formalism::DerivedTag;
using tyr::formalism::FluentTag;
using tyr::formalism::StaticTag;

// Adds each predicate in list order to snapshot.predicates. Its Tyr index is mapped to the size
// the list had just before the push, which is the predicate's own position. For example, with 3
// predicates already held and a list with Tyr indices 0 and 5, numbering[0] becomes 3 and
// numbering[5] becomes 4. Slots that record_position adds while growing the table stay -1.
template <typename PredicateListView>
void add_predicates(PredicateCategory category, const PredicateListView& predicates, TaskSnapshot& snapshot,
                    std::vector<std::int64_t>& numbering) {
    for (const auto predicate : predicates) {
        record_position(numbering, predicate.get_index(), static_cast<std::int64_t>(snapshot.predicates.size()));
        snapshot.predicates.push_back(
            {category, std::string(predicate.get_name()), static_cast<std::int64_t>(predicate.get_arity())});
    }
}

// Uses the same scheme as add_predicates: each object's position is the count of objects before
// it. One table covers constants and task objects.
template <typename ObjectListView>
void add_objects(const ObjectListView& objects, TaskSnapshot& snapshot, std::vector<std::int64_t>& numbering) {
    for (const auto object : objects) {
        record_position(numbering, object.get_index(), static_cast<std::int64_t>(snapshot.objects.size()));
        snapshot.objects.emplace_back(object.get_name());
    }
}

// Pushes one atom tuple and one polarity flag per literal, so tuple k of out.atoms and
// out.positive[k] describe the same literal. The atom's predicate is resolved through
// `predicates`, the table of the literal's own category.
template <typename LiteralListView>
void add_literals(const std::vector<std::int64_t>& predicates, const std::vector<std::int64_t>& objects,
                  const LiteralListView& literals, GroundLiterals& out) {
    for (const auto literal : literals) {
        add_ground_atom(predicates, objects, literal.get_atom(), out.atoms);
        out.positive.push_back(literal.get_polarity());
    }
}

}  // namespace

// Builds the numbering tables and a fresh snapshot. The snapshot is stored in snapshot_ only at
// the end, so if add_ground_atom throws, snapshot_ is not replaced.
template <tyr::TaskKind Kind>
void SemanticPlanningTaskAdapter::read_task(const tfp::PlanningTask<Kind>& planning_task) {
    // A planning task whose contents were moved into a pytyr Task has no repository left,
    // and its views would read freed memory.
    if (!planning_task.get_repository())
        throw std::invalid_argument("the planning task was moved into a pytyr Task; adapt that Task instead");
    repository_ = planning_task.get_repository();
    // Fixed at compile time: true only for the GroundTag instantiation.
    ground_ = std::same_as<Kind, tyr::GroundTag>;

    const auto task = planning_task.get_task();
    const auto domain = task.get_domain();
    auto snapshot = std::make_shared<TaskSnapshot>();
    auto& static_predicates = numbering_.predicates_of(PredicateCategory::static_);
    auto& fluent_predicates = numbering_.predicates_of(PredicateCategory::fluent);
    auto& derived_predicates = numbering_.predicates_of(PredicateCategory::derived);
    auto& objects = numbering_.objects;
    // The three assignments below set category_starts[1] to the first fluent position, [2] to the
    // first derived position and [3] to the end of all predicates.
    auto& starts = snapshot->category_starts;
    const auto end_of_predicates = [&] { return static_cast<std::int64_t>(snapshot->predicates.size()); };

    // Typing predicates are among Tyr's static predicates. Derived predicates come from the
    // domain and from the task itself.
    add_predicates(PredicateCategory::static_, domain.template get_predicates<StaticTag>(), *snapshot, static_predicates);
    // For example, with 4 static, 2 fluent and 1 domain plus 1 task derived predicate, starts[1]
    // is 4, starts[2] is 6 and starts[3] is 8.
    starts[1] = end_of_predicates();
    add_predicates(PredicateCategory::fluent, domain.template get_predicates<FluentTag>(), *snapshot, fluent_predicates);
    starts[2] = end_of_predicates();
    add_predicates(PredicateCategory::derived, domain.template get_predicates<DerivedTag>(), *snapshot, derived_predicates);
    // Task-level derived predicates go into the same derived table after the domain's, so they
    // fall before starts[3].
    add_predicates(PredicateCategory::derived, task.get_derived_predicates(), *snapshot, derived_predicates);
    starts[3] = end_of_predicates();

    // Actions follow the same scheme: each position is the number of actions recorded before it.
    for (const auto action : domain.get_actions()) {
        record_position(numbering_.actions, action.get_index(), static_cast<std::int64_t>(snapshot->actions.size()));
        snapshot->actions.push_back({std::string(action.get_name()), static_cast<std::int64_t>(action.get_arity())});
    }

    // Constants come first, so they take positions 0 to k-1 and task objects follow them.
    add_objects(domain.get_constants(), *snapshot, objects);
    add_objects(task.get_objects(), *snapshot, objects);

    // Atoms must be read after every predicate and object has a position. Otherwise
    // add_ground_atom finds -1 and throws logic_error.
    for (const auto atom : task.template get_atoms<StaticTag>())
        add_ground_atom(static_predicates, objects, atom, snapshot->static_atoms);
    for (const auto atom : task.template get_atoms<FluentTag>())
        add_ground_atom(fluent_predicates, objects, atom, snapshot->fluent_atoms);

    // The goal's fluent part is a set of FDR facts; those with a value name an atom.
    const auto goal = task.get_goal();
    // Goal literals all go into one GroundLiterals in this order: static, derived, positive
    // fluent, then negative fluent.
    auto& goals = snapshot->goals;
    add_literals(static_predicates, objects, goal.template get_literals<StaticTag>(), goals);
    add_literals(derived_predicates, objects, goal.template get_literals<DerivedTag>(), goals);
    // Fluent goal atoms carry no polarity of their own. Each atom gets the flag of the view it was
    // read from.
    for (const bool positive : {true, false}) {
        for (const auto atom : goal.template get_atoms_view<FluentTag>(positive)) {
            add_ground_atom(fluent_predicates, objects, atom, goals.atoms);
            goals.positive.push_back(positive);
        }
    }
    snapshot_ = std::move(snapshot);
}

// read_task must run first, because make_task_context dereferences snapshot_.
SemanticPlanningTaskAdapter::SemanticPlanningTaskAdapter(const tfp::PlanningTask<tyr::LiftedTag>& task) {
    read_task(task);
    make_task_context();
}

// Uses the same order as the lifted constructor: read first, then build the context.
SemanticPlanningTaskAdapter::SemanticPlanningTaskAdapter(const tfp::PlanningTask<tyr::GroundTag>& task) {
    read_task(task);
    make_task_context();
}

}  // namespace vantrel::pytyr
