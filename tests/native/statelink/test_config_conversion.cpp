// The Mimir-side configurations reach the Semantic engines unchanged: defaults give the
// Semantic defaults, and every option set on a Mimir record arrives in its Semantic
// counterpart.

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "vantrel/statelink/config_conversion.hpp"

using namespace vantrel;

namespace {

// The options both record families name alike, as comparable tuples; modes by value, since
// the two families have mode enumerations of their own.
auto hgraph_fields(const auto& c) {
    // std::tie gives a tuple of references, so comparing two results compares field by field with
    // each field's own operator==. It works on any record with these members, Mimir or Semantic
    // alike.
    return std::tie(c.symbol_type_id, c.target_symbol_prefix, c.nullary_object_name, c.zarn_tn_edge_pos,
                    c.zarn_nn_edge_pos, c.zarn_rr_edge_pos, c.history_link_relation, c.max_goal_level,
                    c.support_literals, c.add_nullary_predicates, c.ignore_actions, c.include_zarn_edges,
                    c.include_static, c.include_empty_edge_types, c.export_node_names, c.zarn_anchor_sources,
                    c.target_sources, c.goal_derivations);
}

auto horizon_fields(const auto& c) {
    // The mode is cast to a 32-bit integer and copied by make_tuple, so a Mimir mode and a
    // Semantic mode compare equal only when their underlying values match.
    return std::make_tuple(static_cast<std::int32_t>(c.transition_mode), c.parent_relation, c.sibling_relation,
                           c.cousin_relation, c.enable_parent_relation, c.enable_sibling_relation,
                           c.enable_cousin_relation, c.root_policy);
}

auto successor_fields(const auto& c) {
    return std::make_tuple(static_cast<std::int32_t>(c.successor_mode), c.successor_suffix,
                           c.include_successor_goal_satisfaction);
}

// The flat-relation options a flat horizon record has, with ignore_actions.
auto flat_horizon_fields(const auto& c) {
    // zarn_anchor_sources and target_sources are left out here; the tests check them separately to
    // be empty.
    return std::tie(c.max_goal_level, c.support_literals, c.include_static, c.export_node_names,
                    c.ignore_zero_arity_relations, c.use_predicate_virtual_nodes, c.include_zarn_edges,
                    c.target_symbol_prefix, c.zarn_tn_edge_pos, c.zarn_nn_edge_pos, c.zarn_rr_edge_pos,
                    c.pack_relation_args_relation_major, c.goal_derivations, c.ignore_actions);
}

// export_node_names is not among these fields; the defaults test checks it on its own.
auto color_fields(const auto& c) { return std::tie(c.edge_features, c.enable_global_predicate_nodes); }

// Every option away from its default.
void change_hgraph_options(HGraphEncoderConfig& c) {
    c.symbol_type_id = "sym";
    c.target_symbol_prefix = "t/";
    c.nullary_object_name = "nil";
    c.zarn_tn_edge_pos = "tn";
    c.zarn_nn_edge_pos = "nn";
    c.zarn_rr_edge_pos = "rr";
    c.history_link_relation = "link";
    c.max_goal_level = 3;
    c.support_literals = true;
    c.add_nullary_predicates = true;
    c.ignore_actions = false;
    c.include_zarn_edges = true;
    c.include_static = false;
    c.include_empty_edge_types = false;
    c.export_node_names = false;
    // Container fields are compared as whole values by the tuple comparison, so every element has
    // to carry over, not only the first.
    c.zarn_anchor_sources = {TargetSource::history};
    c.target_sources = {TargetSource::actions, TargetSource::subgoals};
    c.goal_derivations = {GoalDerivation::added_unsatisfied};
}

// A template because the horizon and flat horizon records have mode enumerations of their own.
// decltype picks the enumeration of whichever record is passed, and each must name an action
// member.
template <class Config>
void change_horizon_options(Config& c) {
    c.transition_mode = decltype(c.transition_mode)::action;
    c.parent_relation = "up";
    c.sibling_relation = "side";
    c.cousin_relation = "far";
    c.enable_parent_relation = true;
    c.enable_sibling_relation = true;
    c.enable_cousin_relation = true;
    // RootPolicy is assigned to both Mimir record kinds and compared uncast in horizon_fields.
    c.root_policy = RootPolicy::encode_only;
}

// Converts default Mimir records and compares them with default Semantic records, including the
// fields that sit outside the shared tuples.
TEST(ConfigConversion, DefaultsGiveTheSemanticDefaults) {
    const auto color = to_semantic(ColorEncoderConfig{});
    EXPECT_EQ(color_fields(color), color_fields(SemanticColorEncoderConfig{}));
    // The converted colour record has export_node_names set to true, a field that color_fields
    // does not cover.
    EXPECT_TRUE(color.export_node_names);

    EXPECT_EQ(hgraph_fields(to_semantic(HGraphEncoderConfig{})), hgraph_fields(SemanticHGraphEncoderConfig{}));

    const auto horizon = to_semantic(HorizonEncoderConfig{});
    EXPECT_EQ(hgraph_fields(horizon), hgraph_fields(SemanticHorizonHGraphEncoderConfig{}));
    EXPECT_EQ(horizon_fields(horizon), horizon_fields(SemanticHorizonHGraphEncoderConfig{}));
    const std::set<TargetSource> states = {TargetSource::states};
    // The horizon record's default target set is exactly {states}, and conversion keeps it.
    EXPECT_EQ(HorizonEncoderConfig{}.target_sources, states);
    EXPECT_EQ(horizon.target_sources, states);

    const auto successor = to_semantic(SuccessorEncoderConfig{});
    EXPECT_EQ(hgraph_fields(successor), hgraph_fields(SemanticSuccessorHGraphEncoderConfig{}));
    EXPECT_EQ(successor_fields(successor), successor_fields(SemanticSuccessorHGraphEncoderConfig{}));

    const auto flat = to_semantic(FlatHorizonEncoderConfig{});
    const SemanticFlatHorizonEncoderConfig flat_default;
    EXPECT_EQ(flat_horizon_fields(flat), flat_horizon_fields(flat_default));
    EXPECT_EQ(horizon_fields(flat), horizon_fields(flat_default));
    // Flat horizon conversion leaves both source sets empty.
    EXPECT_TRUE(flat.zarn_anchor_sources.empty());
    EXPECT_TRUE(flat.target_sources.empty());
}

// Compares default records directly, with no conversion. A failure here points to the two
// families' defaults drifting apart rather than to to_semantic.
TEST(ConfigConversion, MimirDefaultsAreTheSemanticDefaults) {
    EXPECT_EQ(hgraph_fields(HGraphEncoderConfig{}), hgraph_fields(SemanticHGraphEncoderConfig{}));
    EXPECT_EQ(hgraph_fields(HorizonEncoderConfig{}), hgraph_fields(SemanticHorizonHGraphEncoderConfig{}));
    EXPECT_EQ(horizon_fields(HorizonEncoderConfig{}), horizon_fields(SemanticHorizonHGraphEncoderConfig{}));
    EXPECT_EQ(successor_fields(SuccessorEncoderConfig{}), successor_fields(SemanticSuccessorHGraphEncoderConfig{}));
    EXPECT_EQ(flat_horizon_fields(FlatHorizonEncoderConfig{}), flat_horizon_fields(SemanticFlatHorizonEncoderConfig{}));
    EXPECT_EQ(horizon_fields(FlatHorizonEncoderConfig{}), horizon_fields(SemanticFlatHorizonEncoderConfig{}));
}

TEST(ConfigConversion, EveryOptionArrives) {
    // Aggregate initialization sets both colour fields, in declaration order, to true.
    const ColorEncoderConfig color{true, true};
    EXPECT_EQ(color_fields(to_semantic(color)), color_fields(color));

    HGraphEncoderConfig hgraph;
    change_hgraph_options(hgraph);
    EXPECT_EQ(hgraph_fields(to_semantic(hgraph)), hgraph_fields(hgraph));

    HorizonEncoderConfig horizon;
    // change_hgraph_options takes an HGraphEncoderConfig reference, so the horizon record is
    // handed to it as that record.
    change_hgraph_options(horizon);
    change_horizon_options(horizon);
    const auto semantic_horizon = to_semantic(horizon);
    EXPECT_EQ(hgraph_fields(semantic_horizon), hgraph_fields(horizon));
    EXPECT_EQ(horizon_fields(semantic_horizon), horizon_fields(horizon));
    // Both records went through change_hgraph_options, so the part taken out of the horizon record
    // has to equal the plain hgraph record field by field.
    EXPECT_EQ(hgraph_fields(hgraph_part(horizon)), hgraph_fields(hgraph));

    SuccessorEncoderConfig successor;
    change_hgraph_options(successor);
    successor.successor_mode = SuccessorEncoderMode::delta;
    successor.successor_suffix = "'";
    successor.include_successor_goal_satisfaction = true;
    const auto semantic_successor = to_semantic(successor);
    EXPECT_EQ(hgraph_fields(semantic_successor), hgraph_fields(successor));
    EXPECT_EQ(successor_fields(semantic_successor), successor_fields(successor));
    EXPECT_EQ(hgraph_fields(hgraph_part(successor)), hgraph_fields(hgraph));

    // Set by hand because change_hgraph_options takes an HGraphEncoderConfig. The fields set here
    // are exactly the ones flat_horizon_fields compares.
    FlatHorizonEncoderConfig flat;
    flat.max_goal_level = 2;
    flat.support_literals = true;
    flat.include_static = false;
    flat.export_node_names = false;
    flat.ignore_zero_arity_relations = false;
    flat.ignore_actions = false;
    flat.use_predicate_virtual_nodes = true;
    flat.include_zarn_edges = true;
    flat.target_symbol_prefix = "t/";
    flat.zarn_tn_edge_pos = "tn";
    flat.zarn_nn_edge_pos = "nn";
    flat.zarn_rr_edge_pos = "rr";
    flat.pack_relation_args_relation_major = true;
    flat.goal_derivations = {GoalDerivation::unsatisfied, GoalDerivation::added_satisfied};
    change_horizon_options(flat);
    const auto semantic_flat = to_semantic(flat);
    EXPECT_EQ(flat_horizon_fields(semantic_flat), flat_horizon_fields(flat));
    EXPECT_EQ(horizon_fields(semantic_flat), horizon_fields(flat));
    // Even with every option changed, the converted flat record's source sets stay empty.
    EXPECT_TRUE(semantic_flat.zarn_anchor_sources.empty());
    EXPECT_TRUE(semantic_flat.target_sources.empty());
}

// Each triple pairs a horizon mode and a flat horizon mode with the Semantic mode both must
// convert to. This checks full, delta and action through to_semantic by meaning, not through the
// integer cast of horizon_fields.
TEST(ConfigConversion, ModesMapByMeaning) {
    HorizonEncoderConfig horizon;
    FlatHorizonEncoderConfig flat;
    for (auto [mode, flat_mode, expected] :
         {std::tuple{HorizonEncoderMode::full, FlatHorizonEncoderMode::full, SemanticHorizonMode::full},
          std::tuple{HorizonEncoderMode::delta, FlatHorizonEncoderMode::delta, SemanticHorizonMode::delta},
          std::tuple{HorizonEncoderMode::action, FlatHorizonEncoderMode::action, SemanticHorizonMode::action}}) {
        horizon.transition_mode = mode;
        flat.transition_mode = flat_mode;
        EXPECT_EQ(to_semantic(horizon).transition_mode, expected);
        EXPECT_EQ(to_semantic(flat).transition_mode, expected);
    }
    SuccessorEncoderConfig successor;
    // Both successor modes are converted in turn, so a conversion that returned one fixed mode
    // fails one of the two checks.
    successor.successor_mode = SuccessorEncoderMode::delta;
    EXPECT_EQ(to_semantic(successor).successor_mode, SemanticSuccessorMode::delta);
    successor.successor_mode = SuccessorEncoderMode::full;
    EXPECT_EQ(to_semantic(successor).successor_mode, SemanticSuccessorMode::full);
}

}  // namespace
