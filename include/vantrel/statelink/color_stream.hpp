/*
 * Encodes colour steps as numbered entries of a homogeneous stream: prepare checks a step and has
 * the colour engine translate its state and goals into a flat-relation record, and encode_prepared
 * writes that record into the builder with the engine's Semantic engine. The engine is held by a
 * borrowed pointer.
 */
#pragma once
// ColorStreamEncoder: numbered colour encodings of single states (stream_encoder_base.hpp).

#include <stdexcept>

#include "vantrel/statelink/color_engine.hpp"
#include "vantrel/statelink/stream_encoder_base.hpp"
#include "vantrel/statelink/stream_steps.hpp"

namespace vantrel {

class ColorStreamEncoder : public StreamEncoderBase<ColorStreamEncoder, ColorStepInput> {
public:
    static constexpr const char* kClassName = "ColorStreamEncoder";
    static constexpr const char* kGraphKind = "homo";

    // The engine must outlive the stream encoder (its Python object keeps it alive).
    explicit ColorStreamEncoder(const ColorEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const ColorEncoderEngine* engine() const noexcept { return engine_; }

    SemanticFlatRelationInput prepare(const ColorStepInput& step) const {
        // encode_prepared does not check engine_ again, so this check is what guards it before any
        // encode.
        if (engine_ == nullptr || step.state == nullptr)
            throw std::invalid_argument("ColorStreamEncoder requires a valid engine/state");
        return engine_->translate(*step.state, step.goals);
    }
    void encode_prepared(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(input, builder);
    }

private:
    const ColorEncoderEngine* engine_;
};

}  // namespace vantrel
