/*
 * Wraps colour-graph encoding in an engine that holds an immutable Snapshot, a vocabulary plus
 * ColorLayout, built once from a task context and config. Each encode call reads the snapshot and
 * a thread-local ColorScratch, so calls on one engine from different threads use separate scratch
 * buffers. The overload taking a caller's builder stages the state and checks the builder before
 * writing anything. The batch overloads run a ColorBatchWriter over a builder of their own and
 * return its encoding. When snapshot_ is null, every accessor and encode call throws logic_error
 * through snapshot().
 */
#include "vantrel/semantic/color_engine.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "vantrel/semantic/color_layout.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

namespace {

const std::string& family_flag() {
    static const std::string flag = "semantic_color";
    return flag;
}

// One scratch per thread, reused across calls so its vectors keep their capacity; what a call
// stages here is overwritten by the next call on the same thread.
ColorScratch& scratch() {
    thread_local ColorScratch s;
    return s;
}

// Only what validation reads: the engine name, the task and that literals of either
// polarity are accepted (negative goals have colours of their own). The compiler checks
// the predicate names and arities.
std::shared_ptr<const SemanticVocabulary> validation_vocabulary(std::shared_ptr<const SemanticTaskContext> context,
                                                                const char* engine_name) {
    // support_literals lets goals carry either polarity; the other options keep their defaults.
    VocabularyOptions options;
    options.engine_name = engine_name;
    options.support_literals = true;
    return VocabularyBuilder(std::move(context), options).finish();
}

}  // namespace

// vocab is declared before layout, so it is built first and the layout's constructor can read
// *vocab.
struct SemanticColorEncoderEngine::Snapshot {
    Snapshot(std::shared_ptr<const SemanticTaskContext> context, const SemanticColorEncoderConfig& config,
             const char* engine_name)
        : vocab(validation_vocabulary(std::move(context), engine_name)), layout(*vocab, config) {}

    std::shared_ptr<const SemanticVocabulary> vocab;
    ColorLayout layout;
};

SemanticColorEncoderEngine::SemanticColorEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                       SemanticColorEncoderConfig config)
    : SemanticColorEncoderEngine(make_semantic_task_context(std::move(predicates), {}), config) {}

SemanticColorEncoderEngine::SemanticColorEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                                       SemanticColorEncoderConfig config, const char* engine_name)
    : config_(config) {
    // Checked before context is dereferenced; the predicates are copied out before context is
    // moved into the snapshot.
    if (!context) throw std::invalid_argument(std::string(engine_name) + ": the task context is missing");
    predicates_ = context->predicates;
    snapshot_ = std::make_shared<const Snapshot>(std::move(context), config_, engine_name);
}

const SemanticColorEncoderEngine::Snapshot& SemanticColorEncoderEngine::snapshot() const {
    if (!snapshot_) throw std::logic_error(std::string(kSemanticColorEngineName) + " was moved from");
    return *snapshot_;
}

const SemanticColorEncoderConfig& SemanticColorEncoderEngine::get_config() const {
    // Called only so that an engine without a snapshot throws; the config itself is kept outside
    // the snapshot.
    snapshot();
    return config_;
}

const std::vector<SemanticPredicateSpec>& SemanticColorEncoderEngine::get_predicates() const {
    snapshot();
    return predicates_;
}

const std::shared_ptr<const SemanticTaskContext>& SemanticColorEncoderEngine::task_context() const {
    return snapshot().vocab->context;
}

std::int64_t SemanticColorEncoderEngine::num_colors() const { return snapshot().layout.num_colors; }

namespace {

using Snapshot = SemanticColorEncoderEngine::Snapshot;

void encode_state(const Snapshot& snapshot, const SemanticFlatRelationInput& input, BatchBuilder& builder) {
    ColorScratch& s = scratch();
    // Everything that can refuse the input or the builder runs before the first write.
    stage_color_graph(*snapshot.vocab, snapshot.layout, input, s);
    check_color_builder(*snapshot.vocab, snapshot.layout, builder);
    // Names may be moved out of the scratch graph here, so they are not read from scratch after
    // this call.
    write_color_graph(snapshot.layout, s.graph, family_flag(), builder);
}

// Into a builder of the call's own; each state is validated and staged before its graph is written.
BatchBuilder::BatchEncoding encode_states(const Snapshot& snapshot, RecordPointers<SemanticFlatRelationInput> inputs) {
    ColorScratch& s = scratch();
    // The writer owns the builder it fills, so no caller builder is checked or touched on this
    // path.
    ColorBatchWriter writer(*snapshot.vocab, snapshot.layout, family_flag(), inputs);
    for (const SemanticFlatRelationInput* input : inputs) {
        // Only the structure is staged; the writer fills the feature rows straight into the
        // builder.
        stage_color_structure(*snapshot.vocab, snapshot.layout, *input, s);
        writer.add(*input, s);
    }
    return writer.finish();
}

}  // namespace

void SemanticColorEncoderEngine::encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
    encode_state(snapshot(), input, builder);
}

BatchBuilder::BatchEncoding SemanticColorEncoderEngine::encode(const SemanticFlatRelationInput& input) const {
    // A one-element pointer span over a local lets the single-state overload share the batch path
    // and return a fresh encoding.
    const SemanticFlatRelationInput* one = &input;
    return encode_states(snapshot(), RecordPointers<SemanticFlatRelationInput>(&one, 1));
}

BatchBuilder::BatchEncoding SemanticColorEncoderEngine::encode_batch(
    const std::vector<SemanticFlatRelationInput>& inputs) const {
    // The span points into inputs and is used only during this call.
    return encode_batch(record_pointers(inputs));
}

BatchBuilder::BatchEncoding SemanticColorEncoderEngine::encode_batch(
    RecordPointers<SemanticFlatRelationInput> inputs) const {
    return encode_states(snapshot(), inputs);
}

}  // namespace vantrel
