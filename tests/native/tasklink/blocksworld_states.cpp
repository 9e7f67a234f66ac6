/*
 * Holds one Blocksworld and, made from it, adapters of the lifted and ground formalism tasks,
 * their initial states and their applicable ground actions. lifted() and ground() return
 * references into these members, so the records they return are valid only while the
 * BlocksworldStates object lives.
 */
#include "blocksworld_states.hpp"

#include "blocksworld.hpp"

namespace vantrel::tasklink_test {

using pytyr::SemanticPlanningTaskAdapter;

// Default member initializers run in declaration order, so bw is built before the adapters, states
// and action lists that read it.
struct BlocksworldStates::Impl {
    Blocksworld bw;
    SemanticPlanningTaskAdapter lifted_adapter{bw.lifted.task->get_formalism_task()};
    SemanticPlanningTaskAdapter ground_adapter{bw.ground.task->get_formalism_task()};
    tp::StateView<LiftedTag> lifted_state = bw.lifted.initial.get_state();
    tp::StateView<GroundTag> ground_state = bw.ground.initial.get_state();
    SemanticPlanningTaskAdapter::GroundActionList lifted_actions = bw.lifted.applicable_actions();
    SemanticPlanningTaskAdapter::GroundActionList ground_actions = bw.ground.applicable_actions();
};

BlocksworldStates::BlocksworldStates() : impl_(std::make_unique<Impl>()) {}
BlocksworldStates::~BlocksworldStates() = default;

AdaptedState<LiftedTag> BlocksworldStates::lifted() const {
    return {impl_->lifted_adapter, impl_->lifted_state, impl_->lifted_actions};
}

AdaptedState<GroundTag> BlocksworldStates::ground() const {
    return {impl_->ground_adapter, impl_->ground_state, impl_->ground_actions};
}

}  // namespace vantrel::tasklink_test
