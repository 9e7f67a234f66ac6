/*
 * Builds a flat-relation encoder. It compiles a vocabulary from a task context and the config's
 * options, then freezes it together with two config flags in an immutable shared snapshot. A
 * single state can be encoded into a caller's BatchBuilder: the semantic state is collected, a
 * flat graph is staged in thread-local scratch, the builder is checked, and only then is the graph
 * written. The batch path runs the same collect and stage steps for each input and feeds a
 * FlatBatchWriter that owns its own builder. Every accessor goes through impl(), which throws once
 * the engine has been moved from.
 */
#include "vantrel/semantic/flat_relation_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/flat_layout.hpp"
#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/state_encoding.hpp"

namespace vantrel {

namespace {

// The function-local static is built on first use and then shared. Both encode paths pass it to
// the writers as the family flag.
const std::string& family_flag() {
    static const std::string flag = "semantic_flat_relation";
    return flag;
}

// Scratch of the encode path, one per thread.
struct FlatScratch {
    // Reused by every encode on the same thread, so what one call leaves here lasts only until the
    // next call on that thread.
    SemanticStateScratch state;
    FlatGraph graph;
};

FlatScratch& scratch() {
    // With thread_local, encodes running on different threads never share these buffers.
    thread_local FlatScratch s;
    return s;
}

}  // namespace

// Nullary relations are encoded unless ignore_zero_arity_relations is set. With
// use_predicate_virtual_nodes each symbol gets its own anchor; otherwise one anchor is shared. The
// history link relation and the anchor name always take the naming defaults, whatever the config
// says.
VocabularyOptions flat_relation_vocabulary_options(const FlatRelationEncoderConfig& config, std::string engine_name) {
    VocabularyOptions o = common_vocabulary_options(config, std::move(engine_name));
    o.encode_nullary = !config.ignore_zero_arity_relations;
    o.nullary_anchor = config.use_predicate_virtual_nodes ? NullaryAnchor::per_symbol : NullaryAnchor::shared;
    // The flat layout has no switch for them: given actions are always encoded.
    o.encode_actions = true;
    o.history_link_relation = naming::kDefaultHistoryLinkRelation;
    o.nullary_anchor_name = naming::kDefaultNullaryObjectName;
    return o;
}

// Goes through the same options function as the engine, so a vocabulary compiled here matches the
// one the engine builds from the same config and name.
std::shared_ptr<const SemanticVocabulary> compile_flat_relation_vocabulary(
    std::shared_ptr<const SemanticTaskContext> context, const FlatRelationEncoderConfig& config,
    std::string engine_name) {
    return compile_semantic_vocabulary(std::move(context), flat_relation_vocabulary_options(config, std::move(engine_name)));
}

// The snapshot the engine encodes from never changes after construction; the configuration
// and spec copies beside it are what get_config() and friends hand out.
struct SemanticFlatRelationEncoderEngine::Snapshot {
    std::shared_ptr<const SemanticVocabulary> vocab;
    bool export_names = true;
    // Copied from pack_relation_args_relation_major and handed to stage_flat_state as the argument
    // order.
    bool relation_major = false;
};

struct SemanticFlatRelationEncoderEngine::Impl {
    // snapshot is declared before config, so it is built from cfg before cfg is moved into config.
    // Reordering the members would compile from a moved-from config. The context is copied into
    // the compile call because context->predicates and context->actions are still read afterwards.
    Impl(std::shared_ptr<const SemanticTaskContext> context, FlatRelationEncoderConfig cfg, const char* engine_name)
        : snapshot(std::make_shared<const Snapshot>(Snapshot{compile_flat_relation_vocabulary(context, cfg, engine_name),
                                                             cfg.export_node_names,
                                                             cfg.pack_relation_args_relation_major})),
          config(std::move(cfg)),
          predicates(context->predicates),
          actions(context->actions) {}

    std::shared_ptr<const Snapshot> snapshot;
    FlatRelationEncoderConfig config;
    // Copies of the context's specs, kept only for the getters.
    std::vector<SemanticPredicateSpec> predicates;
    std::vector<SemanticActionSpec> actions;
};

SemanticFlatRelationEncoderEngine::SemanticFlatRelationEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                                     std::vector<SemanticActionSpec> actions,
                                                                     FlatRelationEncoderConfig config)
    : SemanticFlatRelationEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                        std::move(config)) {}

// A null context is rejected with the engine name before any vocabulary is compiled.
SemanticFlatRelationEncoderEngine::SemanticFlatRelationEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                                                     FlatRelationEncoderConfig config,
                                                                     const char* engine_name) {
    if (!context) throw std::invalid_argument(std::string(engine_name) + ": the task context is missing");
    impl_ = std::make_unique<Impl>(std::move(context), std::move(config), engine_name);
}

// A moved-from engine holds a null impl_, which impl() turns into a logic_error.
SemanticFlatRelationEncoderEngine::SemanticFlatRelationEncoderEngine(SemanticFlatRelationEncoderEngine&&) noexcept =
    default;
SemanticFlatRelationEncoderEngine& SemanticFlatRelationEncoderEngine::operator=(
    SemanticFlatRelationEncoderEngine&&) noexcept = default;
SemanticFlatRelationEncoderEngine::~SemanticFlatRelationEncoderEngine() = default;

const SemanticFlatRelationEncoderEngine::Impl& SemanticFlatRelationEncoderEngine::impl() const {
    if (!impl_) throw std::logic_error(std::string(kSemanticFlatRelationEngineName) + " was moved from");
    return *impl_;
}

const FlatRelationEncoderConfig& SemanticFlatRelationEncoderEngine::get_config() const { return impl().config; }
const std::vector<SemanticPredicateSpec>& SemanticFlatRelationEncoderEngine::get_predicates() const {
    return impl().predicates;
}
const std::vector<SemanticActionSpec>& SemanticFlatRelationEncoderEngine::get_actions() const { return impl().actions; }
const std::vector<std::string>& SemanticFlatRelationEncoderEngine::get_relation_names() const {
    return impl().snapshot->vocab->names;
}
// Returns the encoded arities, the same vector as get_relation_encoded_arities, not the logical
// ones.
const std::vector<std::int64_t>& SemanticFlatRelationEncoderEngine::get_relation_arities() const {
    return impl().snapshot->vocab->encoded_arities;
}
const std::vector<std::string>& SemanticFlatRelationEncoderEngine::get_relation_sources() const {
    return impl().snapshot->vocab->sources;
}
const std::vector<std::int64_t>& SemanticFlatRelationEncoderEngine::get_relation_logical_arities() const {
    return impl().snapshot->vocab->logical_arities;
}
const std::vector<std::int64_t>& SemanticFlatRelationEncoderEngine::get_relation_encoded_arities() const {
    return impl().snapshot->vocab->encoded_arities;
}
const std::vector<std::int64_t>& SemanticFlatRelationEncoderEngine::get_relation_slot_roles() const {
    return impl().snapshot->vocab->slot_roles;
}
const std::vector<std::int64_t>& SemanticFlatRelationEncoderEngine::get_relation_slot_role_offsets() const {
    return impl().snapshot->vocab->slot_role_offsets;
}
const std::vector<std::string>& SemanticFlatRelationEncoderEngine::get_slot_role_names() const {
    return impl().snapshot->vocab->slot_role_names;
}
const std::shared_ptr<const SemanticTaskContext>& SemanticFlatRelationEncoderEngine::task_context() const {
    return impl().snapshot->vocab->context;
}
const std::shared_ptr<const SemanticVocabulary>& SemanticFlatRelationEncoderEngine::vocabulary() const {
    return impl().snapshot->vocab;
}

namespace {

using Snapshot = SemanticFlatRelationEncoderEngine::Snapshot;

void encode_state(const Snapshot& snapshot, const SemanticFlatRelationInput& input, BatchBuilder& builder) {
    const SemanticVocabulary& vocab = *snapshot.vocab;
    FlatScratch& s = scratch();
    // Everything that can refuse the input or the builder runs before the first write.
    collect_semantic_state(vocab, input, s.state);
    // Here names are staged into the graph when export_names is set, because write_flat_graph
    // takes them only from the staged graph.
    stage_flat_state(vocab, input, s.state, snapshot.relation_major, snapshot.export_names, s.graph);
    check_flat_builder(vocab, builder);
    write_flat_graph(vocab, s.graph, family_flag(), builder);
}

// Every state of one call is encoded from the snapshot taken when the call began, into a
// builder of the call's own.
BatchBuilder::BatchEncoding encode_states(const std::shared_ptr<const Snapshot>& snapshot,
                                          RecordPointers<SemanticFlatRelationInput> inputs) {
    // The shared_ptr keeps the snapshot alive for the whole call, even if the engine is reassigned
    // meanwhile.
    const SemanticVocabulary& vocab = *snapshot->vocab;
    FlatScratch& s = scratch();
    // The writer is told the number of graphs up front.
    FlatBatchWriter writer(vocab, family_flag(), inputs.size());
    for (const SemanticFlatRelationInput* input : inputs) {
        collect_semantic_state(vocab, *input, s.state);
        // Names go straight into the batch's name lists, not through the staged graph.
        stage_flat_state(vocab, *input, s.state, snapshot->relation_major, false, s.graph);
        // Refers to the input and to the scratch state. It is valid only for the add call below,
        // since the next iteration overwrites s.state.
        const FlatBatchWriter::StateNames names{*input, s.state};
        writer.add(s.graph, snapshot->export_names ? &names : nullptr);
    }
    return writer.finish();
}

}  // namespace

// Appends one graph to the caller's builder, which must pass check_flat_builder.
void SemanticFlatRelationEncoderEngine::encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
    encode_state(*impl().snapshot, input, builder);
}

// A single input is wrapped as a one-element pointer span, so it takes the batch path and returns
// an encoding of its own.
BatchBuilder::BatchEncoding SemanticFlatRelationEncoderEngine::encode(const SemanticFlatRelationInput& input) const {
    const SemanticFlatRelationInput* one = &input;
    return encode_states(impl().snapshot, RecordPointers<SemanticFlatRelationInput>(&one, 1));
}

BatchBuilder::BatchEncoding SemanticFlatRelationEncoderEngine::encode_batch(
    const std::vector<SemanticFlatRelationInput>& inputs) const {
    return encode_batch(record_pointers(inputs));
}

BatchBuilder::BatchEncoding SemanticFlatRelationEncoderEngine::encode_batch(
    RecordPointers<SemanticFlatRelationInput> inputs) const {
    return encode_states(impl().snapshot, inputs);
}

// Applies the flat layout's finalize step to an encoding, using the engine's vocabulary.
void SemanticFlatRelationEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    finalize_flat_batch(*impl().snapshot->vocab, encoding);
}

}  // namespace vantrel
