#pragma once
// The Blocksworld task of blocksworld.hpp for tests that build Semantic records, which
// cannot include Tyr's full headers: adapters of the lifted and the ground task with the
// initial state and its applicable ground actions, reached by reference.

#include <memory>

#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::tasklink_test {

template <tyr::TaskKind Kind>
struct AdaptedState {
    const pytyr::SemanticPlanningTaskAdapter& adapter;
    const tyr::planning::StateView<Kind>& state;
    const pytyr::SemanticPlanningTaskAdapter::GroundActionList& actions;
};

class BlocksworldStates {
public:
    BlocksworldStates();
    ~BlocksworldStates();

    [[nodiscard]] AdaptedState<tyr::LiftedTag> lifted() const;
    [[nodiscard]] AdaptedState<tyr::GroundTag> ground() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::tasklink_test
