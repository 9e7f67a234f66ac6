/*
 * Encodes a Mimir state and one of its successors for the successor engine. Each pair is read out
 * of Mimir by the translator and turned into semantic records. Those records go to the semantic
 * successor engine, which writes into the caller's BatchBuilder. A whole batch skips the per-pair
 * reading: translate_batch converts it in one pass, and the engine returns the batch encoding.
 */
#include "vantrel/statelink/successor_engine.hpp"

#include <utility>

#include "vantrel/semantic/record_pointers.hpp"

namespace vantrel {

SuccessorHGraphEncoderEngine::SuccessorHGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : HGraphFamilyEngine(domain, std::move(config), kSuccessorEngineName) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
SuccessorHGraphEncoderEngine::SuccessorHGraphEncoderEngine(
    const std::shared_ptr<const mimir::formalism::DomainImpl>& domain, Config config)
    : SuccessorHGraphEncoderEngine(*domain, std::move(config)) {}

SuccessorHGraphEncoderEngine::SuccessorHGraphEncoderEngine(SuccessorHGraphEncoderEngine&&) noexcept = default;
SuccessorHGraphEncoderEngine& SuccessorHGraphEncoderEngine::operator=(SuccessorHGraphEncoderEngine&&) noexcept = default;
SuccessorHGraphEncoderEngine::~SuccessorHGraphEncoderEngine() = default;

void SuccessorHGraphEncoderEngine::read_pair(const mimir::search::State& current,
                                             const mimir::search::State& successor, const GoalInputs& goals,
                                             MimirPairReading& out) const {
    // Only the goals are set here; the translator's read_pair fills in its own maximum goal level
    // before it reads the current state.
    MimirStateRequest request;
    request.goals = &goals;
    translator().read_pair(current, successor, request, out);
}

void SuccessorHGraphEncoderEngine::encode(const mimir::search::State& current, const mimir::search::State& successor,
                                          const GoalInputs& goals, BatchBuilder& builder) const {
    // There is one reading per thread, reused across calls, so this const method keeps nothing in
    // the engine and threads never share a buffer.
    thread_local MimirPairReading reading;
    read_pair(current, successor, goals, reading);
    const SemanticTransitionPair pair = to_semantic_pair(reading);
    semantic_successor_engine().encode(pair.current, pair.successor, builder);
}

BatchBuilder::BatchEncoding SuccessorHGraphEncoderEngine::encode_batch(
    const batch_input::parsed::SuccessorBatchInputs& bundle) const {
    // The translated pairs come back as two parallel lists, currents and successors, in the
    // bundle's order.
    const TranslatedPairs pairs = translator().translate_batch(bundle);
    return semantic_successor_engine().encode_batch(pairs.currents, pairs.successors);
}

}  // namespace vantrel
