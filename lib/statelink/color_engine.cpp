#include "vantrel/statelink/color_engine.hpp"

#include <utility>

#include "vantrel/statelink/config_conversion.hpp"

namespace vantrel {

ColorEncoderEngine::ColorEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config)
    : config_(config),
      translator_(domain, kColorEngineName, 0),
      engine_(translator_.context(), to_semantic(config_), kColorEngineName) {}

// The engine keeps nothing of the domain, so it holds no share of it either.
ColorEncoderEngine::ColorEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                       Config config)
    : ColorEncoderEngine(*domain, config) {}

SemanticFlatRelationInput ColorEncoderEngine::translate(const mimir::search::State& state,
                                                        const GoalInputs* goals) const {
    MimirStateRequest request;
    request.goals = goals;
    return translator_.translate(state, request);
}

void ColorEncoderEngine::encode_state_impl(const mimir::search::State& state, BatchBuilder& builder) const {
    engine_.encode(translate(state, nullptr), builder);
}

// Ground actions are not encoded by the colour layout: they are not even read.
void ColorEncoderEngine::encode_impl(const mimir::search::State& state, const GoalInputs& goals,
                                     std::span<const GroundActionPtr>, BatchBuilder& builder) const {
    engine_.encode(translate(state, &goals), builder);
}

BatchBuilder::BatchEncoding ColorEncoderEngine::encode_batch(const batch_input::parsed::ColorBatchInputs& bundle) const {
    return engine_.encode_batch(translator_.translate_batch(bundle));
}

}  // namespace vantrel
