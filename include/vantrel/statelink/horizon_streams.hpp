/*
 * Wires the two horizon engines into the numbered-entry streams of StreamEncoderBase. Each step's
 * prepare uses one shared helper to read the root, its DAG and its goals into a MimirDagReading
 * under the interpreter lock. encode_prepared then turns that reading into a Semantic graph
 * without the lock. The hetero encoder hands the graph to the horizon engine's Semantic part. The
 * flat encoder hands it to its own Semantic engine; on flush it first refuses a null engine, then
 * finalises the merged batch.
 */
#pragma once
// The stream encoders of the two horizon families (numbered entries,
// stream_encoder_base.hpp): HorizonStreamEncoder, and FlatHorizonStreamEncoder, whose steps are
// stored unfinalised and whose every flushed batch is finalised once.

#include <stdexcept>
#include <string>

#include "vantrel/statelink/flat_horizon_engine.hpp"
#include "vantrel/statelink/horizon_engine.hpp"
#include "vantrel/statelink/stream_encoder_base.hpp"
#include "vantrel/statelink/transition_steps.hpp"

namespace vantrel {

// The reading of a step's graph (the Semantic graph is made of it without the lock);
// "<class> requires root/dag/goals" for a missing part.
template <class Engine>
MimirDagReading prepare_horizon_step(const Engine* engine, const HorizonStepInput& step, const char* stream) {
    // A null dag passes only with root_only, in which case read_dag reads the root alone. All of
    // these checks run before anything is read, so a refused step leaves the entries unchanged and
    // uses no id.
    if (engine == nullptr || step.root == nullptr || (step.dag == nullptr && !step.root_only) || step.goals == nullptr)
        throw std::invalid_argument(std::string(stream) + " requires root/dag/goals");
    MimirDagReading reading;
    engine->read_dag(*step.root, step.dag, *step.goals, reading);
    return reading;
}

class HorizonStreamEncoder : public StreamEncoderBase<HorizonStreamEncoder, HorizonStepInput> {
public:
    static constexpr const char* kClassName = "HorizonStreamEncoder";
    static constexpr const char* kGraphKind = "hetero";

    explicit HorizonStreamEncoder(const HorizonHGraphEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const HorizonHGraphEncoderEngine* engine() const noexcept { return engine_; }

    MimirDagReading prepare(const HorizonStepInput& step) const {
        return prepare_horizon_step(engine_, step, kClassName);
    }
    void encode_prepared(const MimirDagReading& reading, BatchBuilder& builder) const {
        // Touches neither Mimir nor Python: the Semantic graph is built from the reading alone,
        // which is why this phase can run without the lock.
        engine_->semantic_horizon_engine().encode(engine_->to_semantic_dag(reading), builder);
    }

private:
    const HorizonHGraphEncoderEngine* engine_;
};

class FlatHorizonStreamEncoder : public StreamEncoderBase<FlatHorizonStreamEncoder, FlatHorizonStepInput> {
public:
    static constexpr const char* kClassName = "FlatHorizonStreamEncoder";
    static constexpr const char* kGraphKind = "flat";

    explicit FlatHorizonStreamEncoder(const FlatHorizonEncoderEngine* engine) noexcept : engine_(engine) {}

    [[nodiscard]] const FlatHorizonEncoderEngine* engine() const noexcept { return engine_; }

    MimirDagReading prepare(const FlatHorizonStepInput& step) const {
        return prepare_horizon_step(engine_, step, kClassName);
    }
    void encode_prepared(const MimirDagReading& reading, BatchBuilder& builder) const {
        engine_->semantic_engine().encode(engine_->to_semantic_dag(reading), builder);
    }
    void check_flush() const {
        if (engine_ == nullptr) throw std::invalid_argument("FlatHorizonStreamEncoder requires engine");
    }
    // Runs on the batch that flush built by concatenating the active entries, so each flushed
    // batch is finalised once as a whole rather than entry by entry.
    void finish(BatchBuilder::BatchEncoding& encoding) const { engine_->finalize_batch_encoding(encoding); }

private:
    const FlatHorizonEncoderEngine* engine_;
};

}  // namespace vantrel
