#include "vantrel/semantic/horizon_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/hetero_relation_table.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_encoding.hpp"

namespace vantrel {

namespace {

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

struct SemanticHorizonHGraphEncoderEngine::Impl {
    Impl(std::shared_ptr<const SemanticTaskContext> ctx, SemanticHorizonHGraphEncoderConfig cfg)
        : table(compile(ctx, cfg, relations)),
          options{static_cast<const SemanticHorizonOptions&>(cfg), !cfg.ignore_actions},
          state_fields(horizon_state_fields(cfg.symbol_type_id)),
          context(ctx),
          config(std::move(cfg)),
          predicates(ctx->predicates),
          actions(ctx->actions) {}

    static std::shared_ptr<const HeteroLayout> compile(const std::shared_ptr<const SemanticTaskContext>& ctx,
                                                       const SemanticHorizonHGraphEncoderConfig& cfg,
                                                       HorizonRelations& relations) {
        VocabularyOptions o = hgraph_vocabulary_options(cfg, kSemanticHorizonEngineName);
        o.state_indexed = true;
        o.state_target = false;  // the state nodes themselves are the state targets
        VocabularyBuilder builder(ctx, o);
        builder.add_core_relations();
        relations = add_horizon_relations(builder, static_cast<const SemanticHorizonOptions&>(cfg));
        return make_hetero_layout(std::move(builder).finish(), hgraph_layout_options(cfg, "semantic_horizon_hgraph"));
    }

    void encode_dag(const HeteroLayout& layout, const SemanticTransitionDAG& dag, HeteroSlots& slots,
                    BatchBuilder& builder, bool into_callers_builder) const {
        const SemanticVocabulary& vocab = *layout.vocab;
        HorizonHGraphScratch& s = scratch();
        collect_horizon(vocab, relations, options, dag, s.horizon);
        const HorizonNodes& nodes = s.horizon.nodes;
        horizon_role_features(vocab, nodes, s.roles);
        stage_hetero_graph(layout, nodes.objects, nodes.total, s.roles, s.horizon.instances, s.graph);
        if (layout.options.export_names) horizon_node_names(vocab, dag, s.horizon, s.names);
        stage_hetero_names(layout, s.names, dag.nodes()[0].state.objects, s.graph);
        stage_hetero_targets(nodes.objects, s.horizon.targets,
                             [&](const SemanticTarget& t) { return horizon_target_text(vocab, dag, t); }, s.graph);
        stage_horizon_state_rows(dag, s.horizon, nodes.objects, s.states);
        if (into_callers_builder) {
            check_hetero_builder(layout, builder);
            check_i64_fields(vocab.engine_name, builder, state_fields);
        }
        write_hetero_graph(layout, s.graph, slots, builder);
        write_horizon_state_rows(builder, state_fields, s.states);
    }

    // Declared before the table, whose construction fills it.
    HorizonRelations relations;
    HeteroRelationTable table;
    HorizonEncodeOptions options;
    std::array<I64Field, 5> state_fields;
    std::shared_ptr<const SemanticTaskContext> context;
    SemanticHorizonHGraphEncoderConfig config;
    std::vector<SemanticPredicateSpec> predicates;
    std::vector<SemanticActionSpec> actions;
};

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                                       std::vector<SemanticActionSpec> actions,
                                                                       SemanticHorizonHGraphEncoderConfig config)
    : SemanticHorizonHGraphEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                         std::move(config)) {}

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(
    std::shared_ptr<const SemanticTaskContext> context, SemanticHorizonHGraphEncoderConfig config) {
    if (!context)
        throw std::invalid_argument(std::string(kSemanticHorizonEngineName) + ": the task context is missing");
    impl_ = std::make_unique<Impl>(std::move(context), std::move(config));
}

SemanticHorizonHGraphEncoderEngine::SemanticHorizonHGraphEncoderEngine(SemanticHorizonHGraphEncoderEngine&&) noexcept =
    default;
SemanticHorizonHGraphEncoderEngine& SemanticHorizonHGraphEncoderEngine::operator=(
    SemanticHorizonHGraphEncoderEngine&&) noexcept = default;
SemanticHorizonHGraphEncoderEngine::~SemanticHorizonHGraphEncoderEngine() = default;

const SemanticHorizonHGraphEncoderEngine::Impl& SemanticHorizonHGraphEncoderEngine::impl() const {
    if (!impl_) throw std::logic_error(std::string(kSemanticHorizonEngineName) + " was moved from");
    return *impl_;
}

SemanticHorizonHGraphEncoderEngine::Impl& SemanticHorizonHGraphEncoderEngine::impl() {
    if (!impl_) throw std::logic_error(std::string(kSemanticHorizonEngineName) + " was moved from");
    return *impl_;
}

const SemanticHorizonHGraphEncoderConfig& SemanticHorizonHGraphEncoderEngine::get_config() const {
    return impl().config;
}
const std::vector<SemanticPredicateSpec>& SemanticHorizonHGraphEncoderEngine::get_predicates() const {
    return impl().predicates;
}
const std::vector<SemanticActionSpec>& SemanticHorizonHGraphEncoderEngine::get_actions() const {
    return impl().actions;
}
const std::map<std::string, std::int32_t>& SemanticHorizonHGraphEncoderEngine::get_relation_arities() const {
    return impl().table.arities();
}
void SemanticHorizonHGraphEncoderEngine::update_relations(std::map<std::string, std::int32_t> relations) {
    impl().table.update(relations);
}
const std::shared_ptr<const SemanticTaskContext>& SemanticHorizonHGraphEncoderEngine::task_context() const {
    return impl().context;
}
std::shared_ptr<const SemanticVocabulary> SemanticHorizonHGraphEncoderEngine::vocabulary() const {
    return impl().table.current()->vocab;
}

void SemanticHorizonHGraphEncoderEngine::encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const {
    const Impl& self = impl();
    HeteroSlots slots;
    self.encode_dag(*self.table.current(), dag, slots, builder, true);
}

BatchBuilder::BatchEncoding SemanticHorizonHGraphEncoderEngine::encode(const SemanticTransitionDAG& dag) const {
    const Impl& self = impl();
    const auto layout = self.table.current();
    return build_hetero_batch(1, [&](std::size_t, HeteroSlots& slots, BatchBuilder& builder) {
        self.encode_dag(*layout, dag, slots, builder, false);
    });
}

BatchBuilder::BatchEncoding SemanticHorizonHGraphEncoderEngine::encode_batch(
    const std::vector<SemanticTransitionDAG>& dags) const {
    const Impl& self = impl();
    const auto layout = self.table.current();
    return build_hetero_batch(dags.size(), [&](std::size_t i, HeteroSlots& slots, BatchBuilder& builder) {
        self.encode_dag(*layout, dags[i], slots, builder, false);
    });
}

}  // namespace vantrel
