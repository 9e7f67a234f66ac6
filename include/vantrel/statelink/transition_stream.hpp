#pragma once
// The stream encoder of the successor family, TransitionStreamEncoder (numbered entries,
// stream_encoder_base.hpp): one state with one successor per entry.

#include <stdexcept>

#include "vantrel/statelink/stream_encoder_base.hpp"
#include "vantrel/statelink/successor_engine.hpp"
#include "vantrel/statelink/transition_steps.hpp"

namespace vantrel {

class TransitionStreamEncoder : public StreamEncoderBase<TransitionStreamEncoder, TransitionStepInput> {
public:
    static constexpr const char* kClassName = "TransitionStreamEncoder";
    static constexpr const char* kGraphKind = "hetero";

    explicit TransitionStreamEncoder(const SuccessorHGraphEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const SuccessorHGraphEncoderEngine* engine() const noexcept { return engine_; }

    // The reading of a step's states (their records are made of it without the lock).
    MimirPairReading prepare(const TransitionStepInput& step) const {
        if (engine_ == nullptr || step.current == nullptr || step.successor == nullptr || step.goals == nullptr)
            throw std::invalid_argument("TransitionStreamEncoder requires current/successor/goals");
        MimirPairReading reading;
        engine_->read_pair(*step.current, *step.successor, *step.goals, reading);
        return reading;
    }
    void encode_prepared(const MimirPairReading& reading, BatchBuilder& builder) const {
        const SemanticTransitionPair pair = engine_->to_semantic_pair(reading);
        engine_->semantic_successor_engine().encode(pair.current, pair.successor, builder);
    }

private:
    const SuccessorHGraphEncoderEngine* engine_;
};

}  // namespace vantrel
