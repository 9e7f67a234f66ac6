/*
 * Encodes transition DAGs as heterogeneous graphs with per-state index rows. The constructor
 * builds a vocabulary with the core and horizon relations, keeps the horizon relation ids, options
 * and state fields in an immutable Parts, and installs the layout through init. stage_dag stages
 * each DAG into thread-local scratch. The staged graph and its state rows are then written into
 * either a caller's builder or a fresh HeteroBatchWriter. Every call takes the table's current
 * layout once and keeps it for the whole call.
 */
#include "vantrel/semantic/horizon_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/hetero_batch_writer.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_encoding.hpp"

namespace vantrel {

namespace {

// Buffers for one DAG at a time, reused by every call on the same thread.
struct HorizonHGraphScratch {
    HorizonScratch horizon;
    std::vector<float> roles;
    std::vector<std::string> names;
    HeteroGraph graph;
    HorizonStateRows states;
};

HorizonHGraphScratch& scratch() {
    thread_local HorizonHGraphScratch s;
    return s;
}

}  // namespace

// Built once in the constructor and never changed. relations holds ids registered in the same
// builder that produced the layout's vocabulary.
struct SemanticHorizonHGraphEncoderEngine::Parts {
    HorizonRelations relations;
    HorizonEncodeOptions options;
    std::array<I64Field, 5> state_fields;
};

namespace {

// Collects and stages the DAG's graph in the thread's scratch, which it returns.
HorizonHGraphScratch& stage_dag(const HeteroLayout& layout, const SemanticHorizonHGraphEncoderEngine::Parts& parts,
                                const SemanticTransitionDAG& dag) {
    const SemanticVocabulary& vocab = *layout.vocab;
    HorizonHGraphScratch& s = scratch();
    collect_horizon(vocab, parts.relations, parts.options, dag, s.horizon);
    const HorizonNodes& nodes = s.horizon.nodes;
    horizon_role_features(vocab, nodes, s.roles);
    stage_hetero_graph(layout, nodes.objects, nodes.total, s.roles, s.horizon.instances, s.graph);
    // Names are rebuilt only when the layout exports them.
    if (layout.options.export_names) horizon_node_names(vocab, dag, s.horizon, s.names);
    stage_hetero_names(layout, s.names, dag.nodes()[0].state.objects, s.graph);
    stage_hetero_targets(nodes.objects, s.horizon.targets,
                         [&](const SemanticTarget& t) { return horizon_target_text(vocab, dag, t); }, s.graph);
    // The object count is passed as first_node, so row indices count from the first non-object
    // node.
    stage_horizon_state_rows(dag, s.horizon, nodes.objects, s.states);
    // The returned reference stays valid only until the next stage_dag on this thread.
    return s;
}

// `into_callers_builder`: the builder may hold anything, so it is checked before the write.
void encode_dag(const HeteroLayout& layout, const SemanticHorizonHGraphEncoderEngine::Parts& parts,
                const SemanticTransitionDAG& dag, BatchBuilder& builder) {
    // Staging comes before both builder checks, so a malformed DAG is reported first. The builder
    // is not touched until both checks pass.
    HorizonHGraphScratch& s = stage_dag(layout, parts, dag);
    check_hetero_builder(layout, builder);
    check_i64_fields(layout.vocab->engine_name, builder, parts.state_fields);
    HeteroSlots slots;
    write_hetero_graph(layout, s.graph, slots, builder);
    write_horizon_state_rows(builder, parts.state_fields, s.states);
}

BatchBuilder::BatchEncoding encode_dags(const HeteroLayout& layout, const SemanticHorizonHGraphEncoderEngine::Parts& parts,
                                        RecordPointers<SemanticTransitionDAG> dags) {
    HeteroBatchWriter writer(layout, dags.size());
    for (const SemanticTransitionDAG* dag : dags) {
        HorizonHGraphScratch& s = stage_dag(layout, parts, *dag);
        writer.write(s.graph);
        // The state rows are written after the graph and before next_graph, so each DAG's rows go
        // with its own graph.
        write_horizon_state_rows(writer.builder(), parts.state_fields, s.states);
        writer.next_graph();
    }
    return writer.finish();
}

}  // namespace

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                                       std::vector<SemanticActionSpec> actions,
                                                                       SemanticHorizonHGraphEncoderConfig config)
    : SemanticHorizonHGraphEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                         std::move(config)) {}

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(
    std::shared_ptr<const SemanticTaskContext> context, SemanticHorizonHGraphEncoderConfig config, const char* engine_name)
    : HGraphEngineBase(engine_name) {
    // horizon refers to the horizon options within config. It is read only before config is moved
    // into init below.
    const SemanticHorizonOptions& horizon = config;
    VocabularyOptions o = hgraph_vocabulary_options(config, engine_name);
    o.state_indexed = true;
    o.state_target = false;  // the state nodes themselves are the state targets
    VocabularyBuilder builder(require(context), o);
    // Core relations are added first, so the horizon relation ids follow them.
    builder.add_core_relations();
    // add_horizon_relations needs the open builder, so Parts is made before the builder is
    // finished.
    auto relations = add_horizon_relations(builder, horizon);
    parts_ = std::make_unique<const Parts>(Parts{std::move(relations), {horizon, !config.ignore_actions},
                                                 horizon_state_fields(config.symbol_type_id)});
    auto layout = make_hetero_layout(std::move(builder).finish(), hgraph_layout_options(config, "semantic_horizon_hgraph"));
    init(std::move(layout), std::move(context), std::move(config));
}

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(SemanticHorizonHGraphEncoderEngine&&) noexcept =
    default;
SemanticHorizonHGraphEncoderEngine& SemanticHorizonHGraphEncoderEngine::operator=(
    SemanticHorizonHGraphEncoderEngine&&) noexcept = default;
SemanticHorizonHGraphEncoderEngine::~SemanticHorizonHGraphEncoderEngine() = default;

void SemanticHorizonHGraphEncoderEngine::encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const {
    const auto layout = shared().table.current();  // refuses a moved-from engine first
    encode_dag(*layout, *parts_, dag, builder);
}

BatchBuilder::BatchEncoding SemanticHorizonHGraphEncoderEngine::encode(const SemanticTransitionDAG& dag) const {
    const auto layout = shared().table.current();
    const SemanticTransitionDAG* one = &dag;
    // A single DAG goes through the batch path as a one-element pointer range.
    return encode_dags(*layout, *parts_, RecordPointers<SemanticTransitionDAG>(&one, 1));
}

BatchBuilder::BatchEncoding SemanticHorizonHGraphEncoderEngine::encode_batch(
    const std::vector<SemanticTransitionDAG>& dags) const {
    return encode_batch(record_pointers(dags));
}

BatchBuilder::BatchEncoding SemanticHorizonHGraphEncoderEngine::encode_batch(
    RecordPointers<SemanticTransitionDAG> dags) const {
    return encode_dags(*shared().table.current(), *parts_, dags);
}

}  // namespace vantrel
