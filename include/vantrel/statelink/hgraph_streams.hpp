#pragma once
// The stream encoders of the hypergraph family: HGraphMutableStreamEncoder (numbered entries,
// stream_encoder_base.hpp) and the append-only HGraphStreamEncoder, whose flush hands out the
// states appended since the last flush and starts a new batch. Both take a horizon or
// successor engine too and encode states with its hypergraph part.

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "vantrel/statelink/append_only_stream.hpp"
#include "vantrel/statelink/hgraph_engine.hpp"
#include "vantrel/statelink/stream_encoder_base.hpp"
#include "vantrel/statelink/stream_steps.hpp"

namespace vantrel {

class HGraphMutableStreamEncoder : public StreamEncoderBase<HGraphMutableStreamEncoder, HGraphStepInput> {
public:
    static constexpr const char* kClassName = "HGraphMutableStreamEncoder";
    static constexpr const char* kGraphKind = "hetero";

    explicit HGraphMutableStreamEncoder(const HGraphEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const HGraphEncoderEngine* engine() const noexcept { return engine_; }

    // Without goals only the state is encoded; a history needs goals. An empty history encodes
    // as none, without its step limit.
    SemanticFlatRelationInput prepare(const HGraphStepInput& step) const {
        if (engine_ == nullptr || step.state == nullptr)
            throw std::invalid_argument("HGraphMutableStreamEncoder requires a valid engine/state");
        const bool history = step.history_subgoals && !step.history_subgoals->empty();
        MimirStateRequest request;
        if (step.goals == nullptr) {
            if (history) throw std::invalid_argument("History encoding requires explicit GoalInputs");
            return engine_->translate(*step.state, request);
        }
        request.goals = step.goals;
        if (step.actions) request.actions = *step.actions;
        if (!history) return engine_->translate(*step.state, request);
        request.history = *step.history_subgoals;
        return engine_->translate(*step.state, request, step.history_max_steps);
    }
    void encode_prepared(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(input, builder);
    }

private:
    const HGraphEncoderEngine* engine_;
};

class HGraphStreamEncoder : public AppendOnlyStreamBase<HGraphStreamEncoder> {
public:
    static constexpr const char* kClassName = "HGraphStreamEncoder";
    static constexpr const char* kGraphKind = "hetero";

    explicit HGraphStreamEncoder(const HGraphEncoderEngine* engine) : engine_(engine) {}

    [[nodiscard]] const HGraphEncoderEngine* engine() const noexcept { return engine_; }

    SemanticFlatRelationInput prepare(const HGraphStepInput& step) const {
        if (engine_ == nullptr || step.state == nullptr)
            throw std::invalid_argument("HGraphStreamEncoder requires a valid engine");
        return translate_step(*engine_, step);
    }
    void encode_prepared(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(input, builder);
    }

    // The states appended since the last flush or reset; a new batch starts.
    BatchBuilder::BatchEncoding flush() {
        Busy busy(*this);
        if (engine_ == nullptr) throw std::invalid_argument("HGraphStreamEncoder requires a valid engine");
        BatchBuilder::BatchEncoding out = builder_.build_and_reset();
        clear();
        return out;
    }

private:
    const HGraphEncoderEngine* engine_;
};

}  // namespace vantrel
