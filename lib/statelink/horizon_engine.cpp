#include "vantrel/statelink/horizon_engine.hpp"

#include <utility>

#include "vantrel/semantic/record_pointers.hpp"

namespace vantrel {

HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : HGraphFamilyEngine(domain, std::move(config), kHorizonEngineName) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(
    const std::shared_ptr<const mimir::formalism::DomainImpl>& domain, Config config)
    : HorizonHGraphEncoderEngine(*domain, std::move(config)) {}

HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(HorizonHGraphEncoderEngine&&) noexcept = default;
HorizonHGraphEncoderEngine& HorizonHGraphEncoderEngine::operator=(HorizonHGraphEncoderEngine&&) noexcept = default;
HorizonHGraphEncoderEngine::~HorizonHGraphEncoderEngine() = default;

SemanticTransitionDAG HorizonHGraphEncoderEngine::translate_dag(const mimir::search::State& root,
                                                                const TransitionDAG* dag,
                                                                const GoalInputs& goals) const {
    MimirStateRequest request;
    request.goals = &goals;
    return translator().translate_dag(root, dag, request);
}

void HorizonHGraphEncoderEngine::encode(const mimir::search::State& root, const TransitionDAG& dag,
                                        const GoalInputs& goals, BatchBuilder& builder) const {
    semantic_horizon_engine().encode(translate_dag(root, &dag, goals), builder);
}

BatchBuilder::BatchEncoding HorizonHGraphEncoderEngine::encode_batch(
    const batch_input::parsed::HorizonBatchInputs& bundle) const {
    const TranslatedDags dags = translator().translate_batch(bundle);
    return semantic_horizon_engine().encode_batch(RecordPointers<SemanticTransitionDAG>(dags.entries));
}

}  // namespace vantrel
