#include "vantrel/statelink/flat_relation_engine.hpp"

#include <cstddef>
#include <utility>

namespace vantrel {

FlatRelationEncoderEngine::FlatRelationEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : config_(std::move(config)),
      translator_(domain, kFlatRelationEngineName, config_.max_goal_level),
      engine_(translator_.context(), config_, kFlatRelationEngineName) {
    // Slots counted as the hypergraph family counts them: the encoded arity of each relation.
    const auto& names = engine_.get_relation_names();
    const auto& arities = engine_.get_relation_arities();
    for (std::size_t i = 0; i < names.size(); ++i)
        relation_dict_.arity.emplace(names[i], static_cast<std::int32_t>(arities[i]));
    // The engine refused a max_goal_level beyond the last goal-level tag: it fits.
    relation_dict_.max_goal_level = static_cast<std::int32_t>(config_.max_goal_level);
    relation_dict_.support_literals = config_.support_literals;
    relation_dict_.goal_derivations = config_.goal_derivations;
}

// The engine keeps nothing of the domain, so it holds no share of it either.
FlatRelationEncoderEngine::FlatRelationEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                                     Config config)
    : FlatRelationEncoderEngine(*domain, std::move(config)) {}

const std::vector<std::string>& FlatRelationEncoderEngine::get_relation_names() const {
    return engine_.get_relation_names();
}
const std::vector<std::int64_t>& FlatRelationEncoderEngine::get_relation_arities() const {
    return engine_.get_relation_arities();
}
const std::vector<std::string>& FlatRelationEncoderEngine::get_relation_sources() const {
    return engine_.get_relation_sources();
}
const std::vector<std::int64_t>& FlatRelationEncoderEngine::get_relation_logical_arities() const {
    return engine_.get_relation_logical_arities();
}
const std::vector<std::int64_t>& FlatRelationEncoderEngine::get_relation_encoded_arities() const {
    return engine_.get_relation_encoded_arities();
}
const std::vector<std::int64_t>& FlatRelationEncoderEngine::get_relation_slot_roles() const {
    return engine_.get_relation_slot_roles();
}
const std::vector<std::int64_t>& FlatRelationEncoderEngine::get_relation_slot_role_offsets() const {
    return engine_.get_relation_slot_role_offsets();
}
const std::vector<std::string>& FlatRelationEncoderEngine::get_slot_role_names() const {
    return engine_.get_slot_role_names();
}

SemanticFlatRelationInput FlatRelationEncoderEngine::translate(const State& state, const MimirStateRequest& request,
                                                               std::optional<std::int64_t> history_max_steps) const {
    return translator_.translate(state, request, history_max_steps);
}

void FlatRelationEncoderEngine::encode(const State& state, BatchBuilder& builder) const {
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
    return engine_.encode_batch(translator_.translate_batch(bundle, history_max_steps));
}

void FlatRelationEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    engine_.finalize_batch_encoding(encoding);
}

}  // namespace vantrel
