#pragma once
// The colour encoder of Mimir states: homogeneous graphs of objects and atoms coloured by
// predicate and goal status (graph kind "homo"). It translates Mimir's objects into Semantic
// records and encodes them with the landed SemanticColorEncoderEngine, so both give one graph
// for one state. Ground actions and subgoal layers are accepted and not encoded.
//
// The engine copies its domain's vocabulary when it is made and keeps nothing of the domain:
// it encodes states of every problem whose domain has that vocabulary and refuses others.
// Mimir's objects are read under the interpreter lock only (mimir_reading.hpp).

#include <memory>
#include <span>

#include "vantrel/batch_builder.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/color_engine.hpp"
#include "vantrel/statelink/encoder_configs.hpp"
#include "vantrel/statelink/mimir_translator.hpp"

namespace vantrel {

inline constexpr const char* kColorEngineName = "ColorEncoderEngine";

class ColorEncoderEngine {
public:
    using Config = ColorEncoderConfig;

    explicit ColorEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit ColorEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain, Config config = {});

    [[nodiscard]] const Config& get_config() const noexcept { return config_; }

    // One state's graph into the builder's open graph; the caller sets the graph kind and
    // closes the graph. A refused state leaves the builder unchanged.
    void encode_state_impl(const mimir::search::State& state, BatchBuilder& builder) const;
    void encode_impl(const mimir::search::State& state, const GoalInputs& goals,
                     std::span<const GroundActionPtr> actions, BatchBuilder& builder) const;
    // The finished batch, one graph per state.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(const batch_input::parsed::ColorBatchInputs& bundle) const;

    // The record every encode of a state reads (goals at level 0 only).
    [[nodiscard]] SemanticFlatRelationInput translate(const mimir::search::State& state, const GoalInputs* goals) const;
    [[nodiscard]] const SemanticColorEncoderEngine& semantic_engine() const noexcept { return engine_; }

private:
    Config config_;
    MimirInputTranslator translator_;
    SemanticColorEncoderEngine engine_;
};

}  // namespace vantrel
