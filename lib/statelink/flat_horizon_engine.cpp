/*
 * Encodes a Mimir state together with its transition DAG. The translator reads the state and DAG
 * into a reading, turns that into a semantic DAG, and the semantic engine writes it to a builder.
 * A single encode reuses one reading per thread. A batch translates every entry first, then hands
 * the engine pointers to the translated records.
 */
#include "vantrel/statelink/flat_horizon_engine.hpp"

#include <utility>

#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/statelink/config_conversion.hpp"

namespace vantrel {

// The translator and engine read config_, not the moved-from parameter.
FlatHorizonEncoderEngine::FlatHorizonEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : config_(std::move(config)),
      translator_(domain, kFlatHorizonEngineName, config_.max_goal_level),
      engine_(translator_.context(), to_semantic(config_), kFlatHorizonEngineName),
      relation_dict_(relation_dict_of(config_)) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
FlatHorizonEncoderEngine::FlatHorizonEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                                   Config config)
    : FlatHorizonEncoderEngine(*domain, std::move(config)) {}

void FlatHorizonEncoderEngine::read_dag(const mimir::search::State& root, const TransitionDAG* dag,
                                        const GoalInputs& goals, MimirDagReading& out) const {
    MimirStateRequest request;
    request.goals = &goals;
    translator_.read_dag(root, dag, request, out);
}

SemanticTransitionDAG FlatHorizonEncoderEngine::to_semantic_dag(const MimirDagReading& reading) const {
    return translator_.to_semantic_dag(reading);
}

void FlatHorizonEncoderEngine::encode(const mimir::search::State& root, const TransitionDAG& dag,
                                      const GoalInputs& goals, BatchBuilder& builder) const {
    // One reading per thread is reused across calls so its buffers are kept; read_dag overwrites
    // its contents each time.
    thread_local MimirDagReading reading;
    read_dag(root, &dag, goals, reading);
    engine_.encode(to_semantic_dag(reading), builder);
}

BatchBuilder::BatchEncoding FlatHorizonEncoderEngine::encode_batch(
    const batch_input::parsed::HorizonBatchInputs& bundle) const {
    const TranslatedDags dags = translator_.translate_batch(bundle);
    // dags is held for the whole call, so the records the pointers refer to stay alive while the
    // batch is encoded.
    return engine_.encode_batch(RecordPointers<SemanticTransitionDAG>(dags.entries));
}

void FlatHorizonEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    engine_.finalize_batch_encoding(encoding);
}

}  // namespace vantrel
