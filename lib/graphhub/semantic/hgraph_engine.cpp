/*
 * Encodes flat relational states as heterogeneous graphs, using a vocabulary and layout built once
 * at construction. The constructor compiles the vocabulary from the task context and
 * config-derived options, wraps it in a layout, and passes everything to the base's init. Each
 * encode call reads the table's current layout once and uses it for the whole call. One overload
 * writes into a caller's builder; the others fill a fresh HeteroBatchWriter. Thread-local scratch
 * holds each collected state until it is written.
 */
#include "vantrel/semantic/hgraph_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/hetero_batch_writer.hpp"
#include "vantrel/semantic/state_encoding.hpp"

namespace vantrel {

// The symbol type id and the history link relation name are checked before any option is copied.
// Nullary predicates always use the shared anchor, whatever the config holds.
VocabularyOptions hgraph_vocabulary_options(const SemanticHGraphEncoderConfig& config, std::string engine_name) {
    check_symbol_type_id(engine_name, config.symbol_type_id);
    // engine_name is moved from here, so the next check reads it back as o.engine_name.
    VocabularyOptions o = common_vocabulary_options(config, std::move(engine_name));
    check_relation_name_option(o.engine_name, "history_link_relation", config.history_link_relation);
    o.encode_nullary = config.add_nullary_predicates;
    o.nullary_anchor = NullaryAnchor::shared;
    o.encode_actions = !config.ignore_actions;
    o.history_link_relation = config.history_link_relation;
    o.nullary_anchor_name = config.nullary_object_name;
    return o;
}

HeteroLayoutOptions hgraph_layout_options(const SemanticHGraphEncoderConfig& config, std::string family_flag) {
    return {config.symbol_type_id, std::move(family_flag), config.include_empty_edge_types, config.export_node_names};
}

namespace {

// One scratch per thread, shared by every encode call on that thread, so calls on different
// threads never touch the same buffers.
SemanticStateScratch& scratch() {
    thread_local SemanticStateScratch state;
    return state;
}

// The caller's builder may hold anything, so it is checked before the write.
void encode_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input, BatchBuilder& builder) {
    SemanticStateScratch& state = scratch();
    collect_semantic_state(*layout.vocab, input, state);
    HeteroSlots slots;
    write_hetero_state(layout, input, state, slots, builder, true);
}

// Every state of one call is encoded from the layout taken when the call began, into a
// builder of the call's own.
BatchBuilder::BatchEncoding encode_states(const HeteroLayout& layout, RecordPointers<SemanticFlatRelationInput> inputs) {
    SemanticStateScratch& state = scratch();
    // The writer is sized for the number of inputs, and the one scratch is refilled for each input
    // before that input's state is written.
    HeteroBatchWriter writer(layout, inputs.size());
    for (const SemanticFlatRelationInput* input : inputs) {
        collect_semantic_state(*layout.vocab, *input, state);
        write_hetero_state(layout, *input, state, writer);
    }
    return writer.finish();
}

}  // namespace

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                         std::vector<SemanticActionSpec> actions,
                                                         SemanticHGraphEncoderConfig config)
    : SemanticHGraphEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                  std::move(config)) {}

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                                         SemanticHGraphEncoderConfig config, const char* engine_name)
    : HGraphEngineBase(engine_name) {
    // The layout takes ownership of the compiled vocabulary and is tagged with the family flag
    // "semantic_hgraph". init then receives the layout, context and config together.
    auto vocab = compile_semantic_vocabulary(require(context), hgraph_vocabulary_options(config, engine_name));
    auto layout = make_hetero_layout(std::move(vocab), hgraph_layout_options(config, "semantic_hgraph"));
    init(std::move(layout), std::move(context), std::move(config));
}

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(SemanticHGraphEncoderEngine&&) noexcept = default;
SemanticHGraphEncoderEngine& SemanticHGraphEncoderEngine::operator=(SemanticHGraphEncoderEngine&&) noexcept = default;
SemanticHGraphEncoderEngine::~SemanticHGraphEncoderEngine() = default;

void SemanticHGraphEncoderEngine::encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
    // The shared_ptr from current() lives until the end of this full expression, so the layout
    // stays alive for the whole encode even if update() swaps the table meanwhile.
    encode_state(*shared().table.current(), input, builder);
}

BatchBuilder::BatchEncoding SemanticHGraphEncoderEngine::encode(const SemanticFlatRelationInput& input) const {
    // The local keeps the layout alive through the call. The one input is wrapped as a one-element
    // pointer range so it takes the batch path.
    const auto layout = shared().table.current();
    const SemanticFlatRelationInput* one = &input;
    return encode_states(*layout, RecordPointers<SemanticFlatRelationInput>(&one, 1));
}

BatchBuilder::BatchEncoding SemanticHGraphEncoderEngine::encode_batch(
    const std::vector<SemanticFlatRelationInput>& inputs) const {
    // Vector inputs are turned into a pointer range and handled by the overload below.
    return encode_batch(record_pointers(inputs));
}

BatchBuilder::BatchEncoding SemanticHGraphEncoderEngine::encode_batch(
    RecordPointers<SemanticFlatRelationInput> inputs) const {
    return encode_states(*shared().table.current(), inputs);
}

}  // namespace vantrel
