/*
 * Encodes single Mimir states for the flat relation layout. Each encode overload fills a
 * MimirStateRequest with only the parts it is given (goals, actions, history), translates the
 * state with it and passes the result to the engine. Parts not set keep the request's defaults.
 * Batches go through the translator's batch translation with an optional history step limit.
 */
#include "vantrel/statelink/flat_relation_engine.hpp"

#include <utility>

namespace vantrel {

// The engine takes config_ itself, with no conversion, while the translator and relation_dict_
// read the already-moved member.
FlatRelationEncoderEngine::FlatRelationEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : config_(std::move(config)),
      translator_(domain, kFlatRelationEngineName, config_.max_goal_level),
      engine_(translator_.context(), config_, kFlatRelationEngineName),
      relation_dict_(relation_dict_of(config_)) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
FlatRelationEncoderEngine::FlatRelationEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                                     Config config)
    : FlatRelationEncoderEngine(*domain, std::move(config)) {}

SemanticFlatRelationInput FlatRelationEncoderEngine::translate(const State& state, const MimirStateRequest& request,
                                                               std::optional<std::int64_t> history_max_steps) const {
    return translator_.translate(state, request, history_max_steps);
}

void FlatRelationEncoderEngine::encode(const State& state, BatchBuilder& builder) const {
    // The empty request reads the state's facts with no goals, actions or history.
    engine_.encode(translate(state, {}), builder);
}

void FlatRelationEncoderEngine::encode(const State& state, Actions actions, BatchBuilder& builder) const {
    MimirStateRequest request;
    request.actions = actions;
    engine_.encode(translate(state, request), builder);
}

void FlatRelationEncoderEngine::encode(const State& state, const GoalInputs& goals, BatchBuilder& builder) const {
    MimirStateRequest request;
    request.goals = &goals;
    engine_.encode(translate(state, request), builder);
}

void FlatRelationEncoderEngine::encode(const State& state, const GoalInputs& goals, Actions actions,
                                       BatchBuilder& builder) const {
    MimirStateRequest request;
    request.goals = &goals;
    request.actions = actions;
    engine_.encode(translate(state, request), builder);
}

// The int step limit is widened to the int64 optional that translate takes. When it is empty, the
// translator is given no limit.
void FlatRelationEncoderEngine::encode(const State& state, const GoalInputs& goals, Actions actions, History history,
                                       std::optional<int> history_max_steps, BatchBuilder& builder) const {
    MimirStateRequest request;
    request.goals = &goals;
    request.actions = actions;
    request.history = history;
    engine_.encode(translate(state, request, history_max_steps), builder);
}

BatchBuilder::BatchEncoding FlatRelationEncoderEngine::encode_batch(const batch_input::parsed::FlatBatchInputs& bundle,
                                                                    std::optional<int> history_max_steps) const {
    // The same optional step limit applies to every state of the bundle.
    return engine_.encode_batch(translator_.translate_batch(bundle, history_max_steps));
}

void FlatRelationEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    // Delegates to the engine, which decides what finalising changes in the encoding.
    engine_.finalize_batch_encoding(encoding);
}

}  // namespace vantrel
