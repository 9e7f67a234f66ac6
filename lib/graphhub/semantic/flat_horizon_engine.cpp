/*
 * Encodes the horizon of a semantic transition DAG as one flat graph in a BatchBuilder. At
 * construction, Impl compiles a vocabulary of core and horizon relations and keeps the horizon
 * relation handles. For each DAG it collects the horizon into per-thread scratch and stages node
 * features, tuples, targets and state rows there. It checks the builder before anything is
 * written, then writes the graph and its state rows. The public engine reaches Impl only through
 * impl(), which throws once the engine has been moved from. Batch encoding uses a private builder,
 * calls next_graph after each DAG, and finalizes the result with the relation tables.
 */
#include "vantrel/semantic/flat_horizon_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/flat_layout.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/semantic/horizon_encoding.hpp"

namespace vantrel {

namespace {

// Buffers reused by every encode_dag call on the thread, so their capacity carries over from graph
// to graph.
struct FlatHorizonScratch {
    HorizonScratch horizon;
    FlatGraph graph;
    HorizonStateRows states;
};

FlatHorizonScratch& scratch() {
    // One instance per thread, so concurrent encode calls on different threads never share staging
    // buffers.
    thread_local FlatHorizonScratch s;
    return s;
}

const std::string& family_flag() {
    static const std::string flag = "semantic_flat_horizon";
    return flag;
}

}  // namespace

struct SemanticFlatHorizonEncoderEngine::Impl {
    // The second option field, !ignore_actions, matches encode_actions in compile, so the encoder
    // and the vocabulary agree on whether actions are present.
    Impl(std::shared_ptr<const SemanticTaskContext> ctx, SemanticFlatHorizonEncoderConfig cfg, const char* engine_name)
        : vocab(compile(ctx, cfg, engine_name, relations)),
          options{static_cast<const SemanticHorizonOptions&>(cfg), !cfg.ignore_actions},
          state_fields(horizon_state_fields(kFlatNodeType)),
          config(std::move(cfg)),
          predicates(ctx->predicates),
          actions(ctx->actions) {}

    // Starts from the flat relation vocabulary options and forces state indexing. It adds the core
    // relations before the horizon relations, so the horizon relation ids follow the core ones.
    // The horizon relation handles are returned through `relations`.
    static std::shared_ptr<const SemanticVocabulary> compile(const std::shared_ptr<const SemanticTaskContext>& ctx,
                                                             const SemanticFlatHorizonEncoderConfig& cfg,
                                                             const char* engine_name, HorizonRelations& relations) {
        VocabularyOptions o = flat_relation_vocabulary_options(cfg, engine_name);
        o.encode_actions = !cfg.ignore_actions;
        o.state_indexed = true;
        o.state_target = false;  // the state nodes themselves are the state targets
        VocabularyBuilder builder(ctx, o);
        builder.add_core_relations();
        relations = add_horizon_relations(builder, static_cast<const SemanticHorizonOptions&>(cfg));
        // finish is called on an rvalue, so the builder is consumed and cannot be reused
        // afterwards.
        return std::move(builder).finish();
    }

    void encode_dag(const SemanticTransitionDAG& dag, BatchBuilder& builder) const {
        FlatHorizonScratch& s = scratch();
        // Fills s.horizon with the horizon's nodes, relation instances and targets; everything
        // staged below is read from it.
        collect_horizon(*vocab, relations, options, dag, s.horizon);
        // Everything that can refuse the graph or the builder runs before the first write.
        FlatGraph& g = s.graph;
        const HorizonNodes& nodes = s.horizon.nodes;
        g.num_nodes = nodes.total;
        horizon_role_features(*vocab, nodes, g.x);
        g.node_names.clear();
        g.object_names = nullptr;
        if (config.export_node_names) {
            horizon_node_names(*vocab, dag, s.horizon, g.node_names);
            // Points into the first DAG node's state rather than copying it, so the DAG must
            // outlive the write below; exporting names needs at least one DAG node.
            g.object_names = &dag.nodes()[0].state.objects;
        }
        // Tuples come out grouped by relation or in emission order, depending on the config.
        layout_flat_tuples(*vocab, s.horizon.instances, config.pack_relation_args_relation_major, g);
        g.target_index.clear();
        g.target_source.clear();
        g.target_names.clear();
        for (const auto& t : s.horizon.targets) {
            g.target_index.push_back(t.node);
            g.target_source.push_back(static_cast<std::int64_t>(t.source));
            g.target_names.push_back(horizon_target_text(*vocab, dag, t));
        }
        stage_horizon_state_rows(dag, s.horizon, 0, s.states);
        // Both checks throw before any write, so a refused builder is left exactly as the caller
        // passed it.
        check_flat_builder(*vocab, builder);
        check_i64_fields(vocab->engine_name, builder, state_fields);
        // The flat graph goes in first and its state rows second, into the same open graph.
        write_flat_graph(*vocab, g, family_flag(), builder);
        write_horizon_state_rows(builder, state_fields, s.states);
    }

    // Declared before the vocabulary, whose construction fills it.
    HorizonRelations relations;
    std::shared_ptr<const SemanticVocabulary> vocab;
    HorizonEncodeOptions options;
    // Five i64 graph fields for the flat node type; checked against the builder and written for
    // every graph.
    std::array<I64Field, 5> state_fields;
    SemanticFlatHorizonEncoderConfig config;
    // Kept here only so the getters can return them.
    std::vector<SemanticPredicateSpec> predicates;
    std::vector<SemanticActionSpec> actions;
};

// Builds a task context from the specs and delegates, so both constructors go through the
// null-context check.
SemanticFlatHorizonEncoderEngine::SemanticFlatHorizonEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                                   std::vector<SemanticActionSpec> actions,
                                                                   SemanticFlatHorizonEncoderConfig config)
    : SemanticFlatHorizonEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                       std::move(config)) {}

SemanticFlatHorizonEncoderEngine::SemanticFlatHorizonEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                                                   SemanticFlatHorizonEncoderConfig config,
                                                                   const char* engine_name) {
    // Refuses a null context before Impl is built, so impl_ is never left half-made by this path.
    if (!context) throw std::invalid_argument(std::string(engine_name) + ": the task context is missing");
    impl_ = std::make_unique<Impl>(std::move(context), std::move(config), engine_name);
}

// A moved-from engine holds a null impl_, and impl() turns any later use of it into a logic_error.
SemanticFlatHorizonEncoderEngine::SemanticFlatHorizonEncoderEngine(SemanticFlatHorizonEncoderEngine&&) noexcept = default;
SemanticFlatHorizonEncoderEngine& SemanticFlatHorizonEncoderEngine::operator=(SemanticFlatHorizonEncoderEngine&&) noexcept =
    default;
SemanticFlatHorizonEncoderEngine::~SemanticFlatHorizonEncoderEngine() = default;

const SemanticFlatHorizonEncoderEngine::Impl& SemanticFlatHorizonEncoderEngine::impl() const {
    if (!impl_) throw std::logic_error(std::string(kSemanticFlatHorizonEngineName) + " was moved from");
    return *impl_;
}

const SemanticFlatHorizonEncoderConfig& SemanticFlatHorizonEncoderEngine::get_config() const { return impl().config; }
const std::vector<SemanticPredicateSpec>& SemanticFlatHorizonEncoderEngine::get_predicates() const {
    return impl().predicates;
}
const std::vector<SemanticActionSpec>& SemanticFlatHorizonEncoderEngine::get_actions() const {
    return impl().actions;
}
const std::vector<std::string>& SemanticFlatHorizonEncoderEngine::get_relation_names() const {
    return impl().vocab->names;
}
// Returns the encoded arities, the same vector as get_relation_encoded_arities.
const std::vector<std::int64_t>& SemanticFlatHorizonEncoderEngine::get_relation_arities() const {
    return impl().vocab->encoded_arities;
}
const std::vector<std::string>& SemanticFlatHorizonEncoderEngine::get_relation_sources() const {
    return impl().vocab->sources;
}
const std::vector<std::int64_t>& SemanticFlatHorizonEncoderEngine::get_relation_logical_arities() const {
    return impl().vocab->logical_arities;
}
const std::vector<std::int64_t>& SemanticFlatHorizonEncoderEngine::get_relation_encoded_arities() const {
    return impl().vocab->encoded_arities;
}
const std::vector<std::int64_t>& SemanticFlatHorizonEncoderEngine::get_relation_slot_roles() const {
    return impl().vocab->slot_roles;
}
const std::vector<std::int64_t>& SemanticFlatHorizonEncoderEngine::get_relation_slot_role_offsets() const {
    return impl().vocab->slot_role_offsets;
}
const std::vector<std::string>& SemanticFlatHorizonEncoderEngine::get_slot_role_names() const {
    return impl().vocab->slot_role_names;
}
const std::shared_ptr<const SemanticTaskContext>& SemanticFlatHorizonEncoderEngine::task_context() const {
    return impl().vocab->context;
}
const std::shared_ptr<const SemanticVocabulary>& SemanticFlatHorizonEncoderEngine::vocabulary() const {
    return impl().vocab;
}

// Writes into the caller's builder without closing the graph; the caller must call next_graph
// before encoding again, or check_flat_builder throws.
void SemanticFlatHorizonEncoderEngine::encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const {
    impl().encode_dag(dag, builder);
}

namespace {

BatchBuilder::BatchEncoding encode_dags(const SemanticFlatHorizonEncoderEngine& engine,
                                        RecordPointers<SemanticTransitionDAG> dags) {
    BatchBuilder builder;
    builder.set_graph_kind(std::string(kFlatGraphKind));
    for (const SemanticTransitionDAG* dag : dags) {
        engine.encode(*dag, builder);
        // Closes the graph so that the next DAG's check finds no flat nodes in the open graph.
        builder.next_graph();
    }
    auto encoding = builder.build_and_reset();
    // Adds the relation tables; the kind was set to flat above, so the kind check in finalization
    // passes.
    engine.finalize_batch_encoding(encoding);
    return encoding;
}

}  // namespace

BatchBuilder::BatchEncoding SemanticFlatHorizonEncoderEngine::encode(const SemanticTransitionDAG& dag) const {
    const SemanticTransitionDAG* one = &dag;
    // Wraps the single pointer as a one-element record list, so one DAG follows the same path as a
    // batch.
    return encode_dags(*this, RecordPointers<SemanticTransitionDAG>(&one, 1));
}

BatchBuilder::BatchEncoding SemanticFlatHorizonEncoderEngine::encode_batch(
    const std::vector<SemanticTransitionDAG>& dags) const {
    return encode_batch(record_pointers(dags));
}

BatchBuilder::BatchEncoding SemanticFlatHorizonEncoderEngine::encode_batch(
    RecordPointers<SemanticTransitionDAG> dags) const {
    return encode_dags(*this, dags);
}

void SemanticFlatHorizonEncoderEngine::finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const {
    finalize_flat_batch(*impl().vocab, encoding);
}

}  // namespace vantrel
