// States and ground actions of the adapter's task, read into the snapshot's numbering
// after checking that they belong to that task.

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <tyr/formalism/planning/repository.hpp>
#include <tyr/planning/state_view.hpp>

#include "tyr_numbering.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

namespace {

using tyr::formalism::DerivedTag;
using tyr::formalism::FluentTag;

const char* kind_name(bool ground) { return ground ? "ground" : "lifted"; }

}  // namespace

template <tyr::TaskKind Kind>
GroundTuples SemanticPlanningTaskAdapter::read_state_atoms(const tp::StateView<Kind>& state) const {
    constexpr bool ground_state = std::same_as<Kind, tyr::GroundTag>;
    if (ground_state != ground_)
        throw std::invalid_argument(
            fmt::format("a {} state cannot belong to the adapter's {} task", kind_name(ground_state), kind_name(ground_)));
    // Compared by control block, not address: an expired pointer still holds its block.
    const auto& repository = state.get_formalism_repository();
    if (repository_.owner_before(repository) || repository.owner_before(repository_))
        throw std::invalid_argument("the state belongs to another task than the adapter's");

    GroundTuples atoms;
    for (const auto atom : state.template get_atoms_view<FluentTag>())
        add_ground_atom(numbering_.predicates_of(PredicateCategory::fluent), numbering_.objects, atom, atoms);
    for (const auto atom : state.template get_atoms_view<DerivedTag>())
        add_ground_atom(numbering_.predicates_of(PredicateCategory::derived), numbering_.objects, atom, atoms);
    return atoms;
}

GroundTuples SemanticPlanningTaskAdapter::read_state(const tp::StateView<tyr::LiftedTag>& state) const {
    return read_state_atoms(state);
}

GroundTuples SemanticPlanningTaskAdapter::read_state(const tp::StateView<tyr::GroundTag>& state) const {
    return read_state_atoms(state);
}

GroundTuples SemanticPlanningTaskAdapter::read_actions(const GroundActionList& ground_actions) const {
    GroundTuples out;
    if (ground_actions.empty()) return out;
    // Schema and objects must be the task's own records, not only equal in name: another
    // task numbers its objects differently. A repository that is gone has none of them.
    const auto repository = repository_.lock();
    out.reserve(ground_actions.size());
    for (const auto& ground_action : ground_actions) {
        const auto schema = ground_action.get_action();
        const std::int64_t action =
            repository && repository->contains(schema) ? position_of(numbering_.actions, schema.get_index()) : -1;
        if (action < 0)
            throw std::invalid_argument(fmt::format("ground action of schema '{}' does not belong to the adapter's task",
                                                    std::string_view(schema.get_name())));
        out.add_tuple(action);
        for (const auto object : ground_action.get_objects()) {
            const std::int64_t position =
                repository->contains(object) ? position_of(numbering_.objects, object.get_index()) : -1;
            if (position < 0)
                throw std::invalid_argument(fmt::format("ground action of schema '{}' has object '{}' of another task",
                                                        std::string_view(schema.get_name()),
                                                        std::string_view(object.get_name())));
            out.add_object(position);
        }
    }
    return out;
}

}  // namespace vantrel::pytyr
