#include "vantrel/semantic/hgraph_engine.hpp"

#include <stdexcept>
#include <utility>

#include "vantrel/semantic/hetero_relation_table.hpp"
#include "vantrel/semantic/state_encoding.hpp"

namespace vantrel {

VocabularyOptions hgraph_vocabulary_options(const SemanticHGraphEncoderConfig& config, std::string engine_name) {
    check_symbol_type_id(engine_name, config.symbol_type_id);
    check_relation_name_option(engine_name, "target_symbol_prefix", config.target_symbol_prefix);
    check_relation_name_option(engine_name, "zarn_tn_edge_pos", config.zarn_tn_edge_pos);
    check_relation_name_option(engine_name, "zarn_nn_edge_pos", config.zarn_nn_edge_pos);
    check_relation_name_option(engine_name, "zarn_rr_edge_pos", config.zarn_rr_edge_pos);
    check_relation_name_option(engine_name, "history_link_relation", config.history_link_relation);
    VocabularyOptions o;
    o.engine_name = std::move(engine_name);
    o.max_goal_level = config.max_goal_level;
    o.support_literals = config.support_literals;
    o.include_static = config.include_static;
    o.encode_nullary = config.add_nullary_predicates;
    o.nullary_anchor = NullaryAnchor::shared;
    o.include_zarn_edges = config.include_zarn_edges;
    o.encode_actions = !config.ignore_actions;
    o.state_target = true;
    o.target_sources = config.target_sources;
    o.zarn_anchor_sources = config.zarn_anchor_sources;
    o.goal_derivations = config.goal_derivations;
    o.target_prefix = config.target_symbol_prefix;
    o.zarn_nn_relation = config.zarn_nn_edge_pos;
    o.zarn_tn_relation = config.zarn_tn_edge_pos;
    o.zarn_rr_relation = config.zarn_rr_edge_pos;
    o.history_link_relation = config.history_link_relation;
    o.nullary_anchor_name = config.nullary_object_name;
    return o;
}

HeteroLayoutOptions hgraph_layout_options(const SemanticHGraphEncoderConfig& config, std::string family_flag) {
    return {config.symbol_type_id, std::move(family_flag), config.include_empty_edge_types, config.export_node_names};
}

namespace {

struct HGraphScratch {
    SemanticStateScratch state;
    std::vector<float> roles;
    HeteroGraph graph;
};

HGraphScratch& scratch() {
    thread_local HGraphScratch s;
    return s;
}

// `into_callers_builder`: the builder may hold anything, so it is checked before the write.
void encode_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input, HeteroSlots& slots,
                  BatchBuilder& builder, bool into_callers_builder) {
    const SemanticVocabulary& vocab = *layout.vocab;
    HGraphScratch& s = scratch();
    collect_semantic_state(vocab, input, s.state);
    semantic_state_role_features(vocab, s.state.nodes, s.roles);
    stage_hetero_graph(layout, s.state.nodes.objects, s.state.nodes.total, s.roles, s.state.instances, s.graph);
    stage_hetero_state_names_and_targets(layout, input, s.state, s.graph);
    if (into_callers_builder) check_hetero_builder(layout, builder);
    write_hetero_graph(layout, s.graph, slots, builder);
}

}  // namespace

struct SemanticHGraphEncoderEngine::Impl {
    Impl(std::shared_ptr<const SemanticTaskContext> context, SemanticHGraphEncoderConfig cfg)
        : table(make_hetero_layout(
              compile_semantic_vocabulary(context, hgraph_vocabulary_options(cfg, kSemanticHGraphEngineName)),
              hgraph_layout_options(cfg, "semantic_hgraph"))),
          context(context),
          config(std::move(cfg)),
          predicates(context->predicates),
          actions(context->actions) {}

    HeteroRelationTable table;
    std::shared_ptr<const SemanticTaskContext> context;
    SemanticHGraphEncoderConfig config;
    std::vector<SemanticPredicateSpec> predicates;
    std::vector<SemanticActionSpec> actions;
};

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                         std::vector<SemanticActionSpec> actions,
                                                         SemanticHGraphEncoderConfig config)
    : SemanticHGraphEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                  std::move(config)) {}

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                                         SemanticHGraphEncoderConfig config) {
    if (!context) throw std::invalid_argument(std::string(kSemanticHGraphEngineName) + ": the task context is missing");
    impl_ = std::make_unique<Impl>(std::move(context), std::move(config));
}

SemanticHGraphEncoderEngine::SemanticHGraphEncoderEngine(SemanticHGraphEncoderEngine&&) noexcept = default;
SemanticHGraphEncoderEngine& SemanticHGraphEncoderEngine::operator=(SemanticHGraphEncoderEngine&&) noexcept = default;
SemanticHGraphEncoderEngine::~SemanticHGraphEncoderEngine() = default;

const SemanticHGraphEncoderEngine::Impl& SemanticHGraphEncoderEngine::impl() const {
    if (!impl_) throw std::logic_error(std::string(kSemanticHGraphEngineName) + " was moved from");
    return *impl_;
}

SemanticHGraphEncoderEngine::Impl& SemanticHGraphEncoderEngine::impl() {
    if (!impl_) throw std::logic_error(std::string(kSemanticHGraphEngineName) + " was moved from");
    return *impl_;
}

const SemanticHGraphEncoderConfig& SemanticHGraphEncoderEngine::get_config() const { return impl().config; }
const std::vector<SemanticPredicateSpec>& SemanticHGraphEncoderEngine::get_predicates() const {
    return impl().predicates;
}
const std::vector<SemanticActionSpec>& SemanticHGraphEncoderEngine::get_actions() const { return impl().actions; }
const std::map<std::string, std::int32_t>& SemanticHGraphEncoderEngine::get_relation_arities() const {
    return impl().table.arities();
}
void SemanticHGraphEncoderEngine::update_relations(std::map<std::string, std::int32_t> relations) {
    impl().table.update(relations);
}
const std::shared_ptr<const SemanticTaskContext>& SemanticHGraphEncoderEngine::task_context() const {
    return impl().context;
}
std::shared_ptr<const SemanticVocabulary> SemanticHGraphEncoderEngine::vocabulary() const {
    return impl().table.current()->vocab;
}

void SemanticHGraphEncoderEngine::encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const {
    HeteroSlots slots;
    encode_state(*impl().table.current(), input, slots, builder, true);
}

BatchBuilder::BatchEncoding SemanticHGraphEncoderEngine::encode(const SemanticFlatRelationInput& input) const {
    const auto layout = impl().table.current();
    return build_hetero_batch(1, [&](std::size_t, HeteroSlots& slots, BatchBuilder& builder) {
        encode_state(*layout, input, slots, builder, false);
    });
}

BatchBuilder::BatchEncoding SemanticHGraphEncoderEngine::encode_batch(
    const std::vector<SemanticFlatRelationInput>& inputs) const {
    const auto layout = impl().table.current();
    return build_hetero_batch(inputs.size(), [&](std::size_t i, HeteroSlots& slots, BatchBuilder& builder) {
        encode_state(*layout, inputs[i], slots, builder, false);
    });
}

}  // namespace vantrel
