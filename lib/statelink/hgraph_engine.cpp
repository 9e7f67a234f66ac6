/*
 * Encodes Mimir states for the hypergraph layout. A translator reads each state with its request,
 * and a semantic engine built from the converted config writes the result. relation_dict_ mirrors
 * the engine's relation arities together with the goal-level and literal flags from the config.
 * update_relations merges new relations into the engine and copies the merged arities back,
 * keeping the two in step.
 */
#include "vantrel/statelink/hgraph_engine.hpp"

#include <utility>

#include "vantrel/statelink/config_conversion.hpp"

namespace vantrel {

// The engine name is chosen by the caller; the public constructors pass kHGraphEngineName.
HGraphEncoderEngine::HGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config,
                                         const char* engine_name)
    : config_(std::move(config)),
      translator_(domain, engine_name, config_.max_goal_level),
      engine_(translator_.context(), to_semantic(config_), engine_name) {
    // Runs after the engine is constructed, because the arities are read from it.
    set_relation_dict(engine_.get_relation_arities());
}

HGraphEncoderEngine::HGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : HGraphEncoderEngine(domain, std::move(config), kHGraphEngineName) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
HGraphEncoderEngine::HGraphEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                         Config config)
    : HGraphEncoderEngine(*domain, std::move(config), kHGraphEngineName) {}

HGraphEncoderEngine::HGraphEncoderEngine(HGraphEncoderEngine&&) noexcept = default;
HGraphEncoderEngine& HGraphEncoderEngine::operator=(HGraphEncoderEngine&&) noexcept = default;
HGraphEncoderEngine::~HGraphEncoderEngine() = default;

void HGraphEncoderEngine::set_relation_dict(const std::map<std::string, std::int32_t>& arities) {
    // The engine refused a max_goal_level beyond the last goal-level tag: it fits.
    relation_dict_.arity = arities;
    // The narrowing cast relies on the range the comment above describes.
    relation_dict_.max_goal_level = static_cast<std::int32_t>(config_.max_goal_level);
    relation_dict_.support_literals = config_.support_literals;
    relation_dict_.goal_derivations = config_.goal_derivations;
}

const std::map<std::string, std::int32_t>& HGraphEncoderEngine::merge_relations(
    std::map<std::string, std::int32_t> relations) {
    // The engine merges the relations; the returned map is its full set, not only the additions.
    engine_.update_relations(std::move(relations));
    return engine_.get_relation_arities();
}

void HGraphEncoderEngine::update_relations(RelationDict relations) {
    // Only the arity part of `relations` is used; the goal-level and literal flags stay as the
    // config set them.
    const auto& arities = merge_relations(std::move(relations.arity));
    relation_dict_.arity = arities;
}

SemanticFlatRelationInput HGraphEncoderEngine::translate(const mimir::search::State& state,
                                                         const MimirStateRequest& request,
                                                         std::optional<std::int64_t> history_max_steps) const {
    return translator_.translate(state, request, history_max_steps);
}

void HGraphEncoderEngine::encode_state_impl(const mimir::search::State& state, BatchBuilder& builder) const {
    // The empty request reads the state alone, with no goals, actions or history.
    engine_.encode(translate(state, {}), builder);
}

void HGraphEncoderEngine::encode_impl(const mimir::search::State& state, const GoalInputs& goals,
                                      std::span<const GroundActionPtr> actions, BatchBuilder& builder) const {
    MimirStateRequest request;
    request.goals = &goals;
    request.actions = actions;
    // No history and no step limit on this path; encode_impl_core adds both.
    engine_.encode(translate(state, request), builder);
}

void HGraphEncoderEngine::encode_impl_core(const mimir::search::State& state, const GoalInputs& goals,
                                           std::span<const GroundActionPtr> actions, History history,
                                           std::optional<int> history_max_steps, BatchBuilder& builder) const {
    MimirStateRequest request;
    request.goals = &goals;
    request.actions = actions;
    request.history = history;
    engine_.encode(translate(state, request, history_max_steps), builder);
}

BatchBuilder::BatchEncoding HGraphEncoderEngine::encode_batch(const batch_input::parsed::HGraphBatchInputs& bundle,
                                                              std::optional<int> history_max_steps) const {
    // One step limit applies to every state of the bundle.
    return engine_.encode_batch(translator_.translate_batch(bundle, history_max_steps));
}

}  // namespace vantrel
