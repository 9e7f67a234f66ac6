/*
 * Encodes a state with its transition DAG for the horizon hypergraph layout. It is built on
 * HGraphFamilyEngine and reaches the translator and semantic engine through translator() and
 * semantic_horizon_engine(). The translator reads the root and DAG into a reading and then a
 * semantic DAG, which the engine writes. Single calls reuse one reading per thread, and batches
 * pass pointers to the translated records.
 */
#include "vantrel/statelink/horizon_engine.hpp"

#include <utility>

#include "vantrel/semantic/record_pointers.hpp"

namespace vantrel {

// The family base receives the horizon engine name, which appears in its error texts.
HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : HGraphFamilyEngine(domain, std::move(config), kHorizonEngineName) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(
    const std::shared_ptr<const mimir::formalism::DomainImpl>& domain, Config config)
    : HorizonHGraphEncoderEngine(*domain, std::move(config)) {}

HorizonHGraphEncoderEngine::HorizonHGraphEncoderEngine(HorizonHGraphEncoderEngine&&) noexcept = default;
HorizonHGraphEncoderEngine& HorizonHGraphEncoderEngine::operator=(HorizonHGraphEncoderEngine&&) noexcept = default;
HorizonHGraphEncoderEngine::~HorizonHGraphEncoderEngine() = default;

void HorizonHGraphEncoderEngine::read_dag(const mimir::search::State& root, const TransitionDAG* dag,
                                          const GoalInputs& goals, MimirDagReading& out) const {
    MimirStateRequest request;
    request.goals = &goals;
    // Only goals are set in the request; actions and history stay empty.
    translator().read_dag(root, dag, request, out);
}

SemanticTransitionDAG HorizonHGraphEncoderEngine::to_semantic_dag(const MimirDagReading& reading) const {
    return translator().to_semantic_dag(reading);
}

void HorizonHGraphEncoderEngine::encode(const mimir::search::State& root, const TransitionDAG& dag,
                                        const GoalInputs& goals, BatchBuilder& builder) const {
    // A per-thread reading keeps its buffers between calls; each read_dag overwrites it.
    thread_local MimirDagReading reading;
    read_dag(root, &dag, goals, reading);
    semantic_horizon_engine().encode(to_semantic_dag(reading), builder);
}

BatchBuilder::BatchEncoding HorizonHGraphEncoderEngine::encode_batch(
    const batch_input::parsed::HorizonBatchInputs& bundle) const {
    const TranslatedDags dags = translator().translate_batch(bundle);
    // dags stays alive for the whole call, so the record pointers remain valid while encoding.
    return semantic_horizon_engine().encode_batch(RecordPointers<SemanticTransitionDAG>(dags.entries));
}

}  // namespace vantrel
