#include "vantrel/statelink/flat_horizon_engine.hpp"

#include <utility>

#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/statelink/config_conversion.hpp"

namespace vantrel {

FlatHorizonEncoderEngine::FlatHorizonEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : config_(std::move(config)),
      translator_(domain, kFlatHorizonEngineName, config_.max_goal_level),
      engine_(translator_.context(), to_semantic(config_), kFlatHorizonEngineName),
      relation_dict_(relation_dict_of(config_)) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
FlatHorizonEncoderEngine::FlatHorizonEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                                   Config config)
    : FlatHorizonEncoderEngine(*domain, std::move(config)) {}

SemanticTransitionDAG FlatHorizonEncoderEngine::translate_dag(const mimir::search::State& root,
                                                              const TransitionDAG* dag, const GoalInputs& goals) const {
    MimirStateRequest request;
    request.goals = &goals;
    return translator_.translate_dag(root, dag, request);
}

void FlatHorizonEncoderEngine::encode(const mimir::search::State& root, const TransitionDAG& dag,
                                      const GoalInputs& goals, BatchBuilder& builder) const {
    engine_.encode(translate_dag(root, &dag, goals), builder);
}

BatchBuilder::BatchEncoding FlatHorizonEncoderEngine::encode_batch(
    const batch_input::parsed::HorizonBatchInputs& bundle) const {
    const TranslatedDags dags = translator_.translate_batch(bundle);
    return engine_.encode_batch(RecordPointers<SemanticTransitionDAG>(dags.entries));
}

void FlatHorizonEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    engine_.finalize_batch_encoding(encoding);
}

}  // namespace vantrel
