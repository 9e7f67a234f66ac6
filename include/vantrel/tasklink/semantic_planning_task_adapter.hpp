#pragma once
// Maps one Tyr planning task onto the numbering of the Semantic encoders and makes the
// Semantic input records of its states.
//
// Only Tyr's declaration headers are included here, and the Semantic records are only
// declared: this header is compiled both with Tyr's full headers (and the Boost they bundle)
// and next to the Semantic records (with the Boost of _graphhub), which must never meet in
// one translation unit. The record-making members are therefore called from the latter only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tyr/formalism/planning/declarations.hpp>
#include <tyr/planning/declarations.hpp>

#include "vantrel/tasklink/task_snapshot.hpp"

namespace vantrel {
struct SemanticFlatRelationInput;
struct SemanticLiteral;
struct SemanticTaskContext;
}  // namespace vantrel

namespace vantrel::pytyr {

namespace tfp = tyr::formalism::planning;
namespace tp = tyr::planning;

class SemanticPlanningTaskAdapter {
public:
    using GroundActionList = std::vector<tfp::ActionView<tyr::GroundTag>>;

    // Reads everything it needs from the task at once and keeps no reference to it: the
    // task may be dropped while the adapter and what it made live on.
    explicit SemanticPlanningTaskAdapter(const tfp::PlanningTask<tyr::LiftedTag>& task);
    explicit SemanticPlanningTaskAdapter(const tfp::PlanningTask<tyr::GroundTag>& task);

    SemanticPlanningTaskAdapter(SemanticPlanningTaskAdapter&&) noexcept;
    SemanticPlanningTaskAdapter& operator=(SemanticPlanningTaskAdapter&&) noexcept;
    SemanticPlanningTaskAdapter(const SemanticPlanningTaskAdapter&) = delete;
    SemanticPlanningTaskAdapter& operator=(const SemanticPlanningTaskAdapter&) = delete;
    ~SemanticPlanningTaskAdapter();

    [[nodiscard]] const TaskSnapshot& snapshot() const noexcept { return *snapshot_; }
    [[nodiscard]] bool is_ground() const noexcept { return ground_; }

    // The task's predicates, action schemas, objects and goals, shared with every input and
    // engine made for the task, which it keeps alive without the adapter.
    [[nodiscard]] std::shared_ptr<const SemanticTaskContext> get_task_context() const { return context_; }

    // The record of a state: the task's objects, its static atoms followed by the state's
    // atoms, the task's goals (marked as the task's own) and the given ground actions.
    // std::invalid_argument if the state or an action belongs to another task.
    [[nodiscard]] SemanticFlatRelationInput make_input(const tp::StateView<tyr::LiftedTag>& state,
                                                       const GroundActionList& actions) const;
    [[nodiscard]] SemanticFlatRelationInput make_input(const tp::StateView<tyr::GroundTag>& state,
                                                       const GroundActionList& actions) const;

    // The literal on predicate `index` of category `category` (0 static, 1 fluent, 2 derived;
    // the order in which Tyr lists them) over the objects at the given positions.
    // std::out_of_range for a category, predicate or object that the task does not have,
    // std::invalid_argument for a number of objects other than the predicate's arity.
    [[nodiscard]] SemanticLiteral make_raw_literal(long long category, long long index,
                                                   const std::vector<long long>& objects, bool positive) const;

    // The fluent atoms of a state followed by its derived ones, in the snapshot's numbering
    // (the static atoms are the snapshot's). std::invalid_argument if the state belongs to
    // another task or to a task of the other kind (lifted or ground).
    [[nodiscard]] GroundTuples read_state(const tp::StateView<tyr::LiftedTag>& state) const;
    [[nodiscard]] GroundTuples read_state(const tp::StateView<tyr::GroundTag>& state) const;

    // Each ground action as (position of its action schema, positions of its objects).
    // std::invalid_argument if the schema or an object is not one of this task's.
    [[nodiscard]] GroundTuples read_actions(const GroundActionList& actions) const;

private:
    // Tyr's indices of predicates (per category), action schemas and objects, mapped to
    // positions in the snapshot; -1 where Tyr's index names nothing of this task.
    struct Numbering {
        std::array<std::vector<std::int64_t>, kPredicateCategoryCount> predicates;
        std::vector<std::int64_t> actions;
        std::vector<std::int64_t> objects;

        [[nodiscard]] std::vector<std::int64_t>& predicates_of(PredicateCategory category) {
            return predicates[static_cast<std::size_t>(category)];
        }
        [[nodiscard]] const std::vector<std::int64_t>& predicates_of(PredicateCategory category) const {
            return predicates[static_cast<std::size_t>(category)];
        }
    };

    template <tyr::TaskKind Kind>
    void read_task(const tfp::PlanningTask<Kind>& task);
    // Builds context_ from the snapshot, once read_task has made it.
    void make_task_context();
    template <tyr::TaskKind Kind>
    SemanticFlatRelationInput make_state_input(const tp::StateView<Kind>& state, const GroundActionList& actions) const;
    template <tyr::TaskKind Kind>
    GroundTuples read_state_atoms(const tp::StateView<Kind>& state) const;

    std::shared_ptr<const TaskSnapshot> snapshot_;
    std::shared_ptr<const SemanticTaskContext> context_;
    Numbering numbering_;
    // Identifies the task without keeping it alive: each Tyr task owns its repository
    // through a shared pointer, and the control block that this weak pointer keeps cannot
    // be taken by a repository made later.
    std::weak_ptr<const tfp::Repository> repository_;
    bool ground_ = false;
};

}  // namespace vantrel::pytyr
