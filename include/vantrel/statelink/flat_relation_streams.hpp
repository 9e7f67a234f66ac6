/*
 * Two stream encoders over a borrowed FlatRelationEncoderEngine pointer: prepare turns a
 * FlatRelationStepInput into a SemanticFlatRelationInput, and encode_prepared writes it with the
 * engine's Semantic engine. The mutable encoder builds its MimirStateRequest itself and gives its
 * base the check_flush and finish hooks. The append-only encoder leaves translation to
 * translate_step and has its own flush. Relation tables are added only when a batch is flushed,
 * through finalize_batch_encoding.
 */
#pragma once
// The stream encoders of the flat-relation family: FlatRelationMutableStreamEncoder (numbered
// entries, stream_encoder_base.hpp) and the append-only FlatRelationStreamEncoder, which keeps
// its graphs across flushes until reset. Steps are stored unfinalised; every flushed batch is
// finalised once.

#include <cstdint>
#include <stdexcept>

#include "vantrel/statelink/append_only_stream.hpp"
#include "vantrel/statelink/flat_relation_engine.hpp"
#include "vantrel/statelink/stream_encoder_base.hpp"
#include "vantrel/statelink/stream_steps.hpp"

namespace vantrel {

class FlatRelationMutableStreamEncoder
    : public StreamEncoderBase<FlatRelationMutableStreamEncoder, FlatRelationStepInput> {
public:
    static constexpr const char* kClassName = "FlatRelationMutableStreamEncoder";
    static constexpr const char* kGraphKind = "flat";

    explicit FlatRelationMutableStreamEncoder(const FlatRelationEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const FlatRelationEncoderEngine* engine() const noexcept { return engine_; }

    // A history needs goals; an empty history encodes as none, without its step limit.
    SemanticFlatRelationInput prepare(const FlatRelationStepInput& step) const {
        if (engine_ == nullptr || step.state == nullptr)
            throw std::invalid_argument("FlatRelationMutableStreamEncoder requires state");
        MimirStateRequest request;
        request.goals = step.goals;
        // Actions are copied only when the step has them; otherwise the request keeps its default
        // actions.
        if (step.actions) request.actions = *step.actions;
        if (!step.history_subgoals || step.history_subgoals->empty())
            return engine_->translate(*step.state, request);
        // This check comes after the no-history return, so null goals are refused only when a
        // non-empty history is given.
        if (step.goals == nullptr)
            throw std::invalid_argument("FlatRelationMutableStreamEncoder history encoding requires GoalInputs");
        request.history = *step.history_subgoals;
        // The step limit is passed on this path only, together with the copied history.
        return engine_->translate(*step.state, request, step.history_max_steps);
    }
    void encode_prepared(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(input, builder);
    }
    void check_flush() const {
        // finish dereferences engine_ without a check, so a null engine has to be refused here
        // first.
        if (engine_ == nullptr) throw std::invalid_argument("FlatRelationMutableStreamEncoder requires engine");
    }
    void finish(BatchBuilder::BatchEncoding& encoding) const { engine_->finalize_batch_encoding(encoding); }

private:
    const FlatRelationEncoderEngine* engine_;
};

class FlatRelationStreamEncoder : public AppendOnlyStreamBase<FlatRelationStreamEncoder> {
public:
    static constexpr const char* kClassName = "FlatRelationStreamEncoder";
    static constexpr const char* kGraphKind = "flat";

    explicit FlatRelationStreamEncoder(const FlatRelationEncoderEngine* engine) : engine_(engine) {}

    [[nodiscard]] const FlatRelationEncoderEngine* engine() const noexcept { return engine_; }

    SemanticFlatRelationInput prepare(const FlatRelationStepInput& step) const {
        // A null state is refused here too, with the same message as a null engine.
        if (engine_ == nullptr || step.state == nullptr)
            throw std::invalid_argument("FlatRelationStreamEncoder requires engine");
        return translate_step(*engine_, step);
    }
    void encode_prepared(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(input, builder);
    }

    // Every graph appended since the last reset, finalised; the builder keeps them.
    BatchBuilder::BatchEncoding flush() {
        Busy busy(*this);
        if (engine_ == nullptr) throw std::invalid_argument("FlatRelationStreamEncoder requires engine");
        BatchBuilder::BatchEncoding out = builder_.build();
        // Only the returned copy is finalised, so the graphs kept in builder_ stay unfinalised and
        // each later flush finalises its own build once.
        engine_->finalize_batch_encoding(out);
        return out;
    }

private:
    const FlatRelationEncoderEngine* engine_;
};

}  // namespace vantrel
