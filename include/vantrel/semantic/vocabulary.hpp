#pragma once
// The relation vocabulary of a Semantic engine, compiled once from the task context and the
// configuration and then never changed: every relation an engine can emit, in a fixed id
// order, with its name, source and slot roles, plus lookup arrays that give the id of each
// relation variant in O(1) on the encode path (-1 where the variant is not encoded).
//
// Relation order: state relations (predicate order); goal variants (goal level ascending,
// derivation in enum order, polarity + then -, predicate order); history relations and the
// history link; "action:" relations; target relations (source in enum order); ZARN links;
// then whatever an engine family adds.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "vantrel/containers.hpp"

#include "vantrel/semantic/config_enums.hpp"
#include "vantrel/semantic/task_context.hpp"

namespace vantrel {

// The role of a node, and of an argument slot of a relation.
enum class SlotRole : std::int64_t { object = 0, target = 1, predicate = 2, zarn = 3, state = 4, history = 5 };
inline constexpr std::size_t kNumSlotRoles = 6;
inline constexpr std::array<std::string_view, kNumSlotRoles> kSlotRoleNames = {"object", "target", "predicate",
                                                                             "zarn",   "state",  "history"};

enum class RelationSource : std::int8_t { states, goals, subgoals, history, actions, zarn, dag };
std::string_view relation_source_name(RelationSource source);

// Where relations without arguments attach: one shared anchor node per graph (role zarn),
// or one anchor node per nullary predicate and nullary action schema (role predicate).
enum class NullaryAnchor : std::uint8_t { shared, per_symbol };

// What the compiler needs of an engine's configuration; each engine family fills it from
// its own configuration class.
struct VocabularyOptions {
    std::string engine_name;  // first word of every message
    std::uint64_t max_goal_level = 0;
    bool support_literals = false;
    bool include_static = true;
    bool encode_nullary = false;  // false: relations without slots are dropped
    NullaryAnchor nullary_anchor = NullaryAnchor::shared;
    bool include_zarn_edges = false;
    bool encode_actions = true;  // "action:<a>" relations of non-target actions
    bool state_target = true;    // the states source gives one "<prefix>state" target per graph
    // Engines over several states: the relations of one state's facts, of its derived goal
    // variants and of its actions carry a leading state slot and are looked up in the
    // indexed_* arrays, while the single-state arrays hold -1 for them; collect_semantic_state
    // then encodes only what the states share (plain goals, history, targets, ZARN links).
    bool state_indexed = false;
    std::set<TargetSource> target_sources;
    std::set<TargetSource> zarn_anchor_sources;
    std::set<GoalDerivation> goal_derivations;
    std::string target_prefix;
    std::string zarn_nn_relation;
    std::string zarn_tn_relation;
    std::string zarn_rr_relation;
    std::string history_link_relation;
    std::string nullary_anchor_name;  // node name of the shared anchor
};

struct SemanticVocabulary {
    std::shared_ptr<const SemanticTaskContext> context;
    std::string engine_name;

    // Encode-time options.
    std::int64_t max_goal_level = 0;
    bool support_literals = false;
    bool include_zarn_edges = false;
    bool state_target = false;
    std::array<bool, kNumGoalDerivations> derivation_on{};
    std::array<bool, kNumTargetSources> target_on{};
    std::array<bool, kNumTargetSources> zarn_target_on{};  // every source when none was named
    std::string target_prefix;

    // The relation tables, indexed by relation id.
    std::vector<std::string> names;
    std::vector<RelationSource> source_kinds;
    std::vector<std::string> sources;
    std::vector<std::int64_t> logical_arities;
    std::vector<std::int64_t> encoded_arities;
    std::vector<std::int64_t> slot_roles;         // role values, relation after relation
    std::vector<std::int64_t> slot_role_offsets;  // size R + 1
    std::vector<std::string> slot_role_names;
    absl::flat_hash_map<std::string, std::int32_t, transparent_string_hash, transparent_string_equal> ids;

    // Lookup arrays of relation ids; -1 where a variant is not encoded.
    std::vector<std::int32_t> state_rel;          // [p]
    std::vector<std::int32_t> goal_rel;           // [((L * 5 + d) * 2 + negative) * P + p]
    std::vector<std::int32_t> history_rel;        // [negative * P + p]
    std::vector<std::int32_t> action_rel;         // [a]
    std::vector<std::int32_t> target_action_rel;  // [a]
    std::vector<std::int32_t> target_goal_rel;    // [(L * 2 + negative) * P + p]; L 0 are the goals
    std::int32_t target_state_rel = -1;
    std::int32_t history_link_rel = -1;
    std::int32_t zarn_nn_rel = -1;
    std::int32_t zarn_tn_rel = -1;
    std::int32_t zarn_rr_rel = -1;
    // Relations with a leading state slot (VocabularyOptions::state_indexed).
    std::vector<std::int32_t> indexed_state_rel;   // [p]
    std::vector<std::int32_t> indexed_goal_rel;    // indexed as goal_rel; -1 for plain variants
    std::vector<std::int32_t> indexed_action_rel;  // [a]

    // Anchor nodes of nullary relations: present in every graph when num_anchors > 0.
    std::int64_t num_anchors = 0;
    SlotRole anchor_role = SlotRole::zarn;
    std::vector<std::string> anchor_names;
    std::vector<std::int64_t> predicate_anchor;  // [p] anchor index, -1 for none
    std::vector<std::int64_t> action_anchor;     // [a]

    std::size_t num_relations() const { return names.size(); }
    std::size_t num_predicates() const { return state_rel.size(); }
    std::size_t num_actions() const { return action_rel.size(); }

    std::int32_t goal(std::int64_t level, GoalDerivation d, bool positive, std::int64_t predicate) const {
        const auto index = ((static_cast<std::size_t>(level) * kNumGoalDerivations + static_cast<std::size_t>(d)) * 2 +
                            (positive ? 0 : 1)) *
                               num_predicates() +
                           static_cast<std::size_t>(predicate);
        return goal_rel[index];
    }
    std::int32_t history(bool positive, std::int64_t predicate) const {
        return history_rel[(positive ? 0 : 1) * num_predicates() + static_cast<std::size_t>(predicate)];
    }
    std::int32_t target_goal(std::int64_t level, bool positive, std::int64_t predicate) const {
        return target_goal_rel[(static_cast<std::size_t>(level) * 2 + (positive ? 0 : 1)) * num_predicates() +
                               static_cast<std::size_t>(predicate)];
    }
    std::int32_t indexed_goal(std::int64_t level, GoalDerivation d, bool positive, std::int64_t predicate) const {
        const auto index = ((static_cast<std::size_t>(level) * kNumGoalDerivations + static_cast<std::size_t>(d)) * 2 +
                            (positive ? 0 : 1)) *
                               num_predicates() +
                           static_cast<std::size_t>(predicate);
        return indexed_goal_rel[index];
    }
    // The relation id of a name, or -1.
    std::int32_t find(std::string_view name) const;
};

// Refuses an option whose text becomes part of relation or node names: it must be non-empty
// and contain neither '/' nor '|', which the column-key grammar reserves, nor a NUL character,
// at which the readers of a stored record end a key.
void check_relation_name_option(std::string_view engine_name, std::string_view option, std::string_view value);

// The options every engine configuration names alike (the flat-relation and hypergraph
// families), checked and copied; the caller sets what its family decides itself.
template <class Config>
VocabularyOptions common_vocabulary_options(const Config& config, std::string engine_name) {
    check_relation_name_option(engine_name, "target_symbol_prefix", config.target_symbol_prefix);
    check_relation_name_option(engine_name, "zarn_tn_edge_pos", config.zarn_tn_edge_pos);
    check_relation_name_option(engine_name, "zarn_nn_edge_pos", config.zarn_nn_edge_pos);
    check_relation_name_option(engine_name, "zarn_rr_edge_pos", config.zarn_rr_edge_pos);
    VocabularyOptions o;
    o.engine_name = std::move(engine_name);
    o.max_goal_level = config.max_goal_level;
    o.support_literals = config.support_literals;
    o.include_static = config.include_static;
    o.include_zarn_edges = config.include_zarn_edges;
    o.state_target = true;
    o.target_sources = config.target_sources;
    o.zarn_anchor_sources = config.zarn_anchor_sources;
    o.goal_derivations = config.goal_derivations;
    o.target_prefix = config.target_symbol_prefix;
    o.zarn_nn_relation = config.zarn_nn_edge_pos;
    o.zarn_tn_relation = config.zarn_tn_edge_pos;
    o.zarn_rr_relation = config.zarn_rr_edge_pos;
    return o;
}

// Collects relations in id order, refusing a name produced twice, and hands out the
// finished, immutable vocabulary. Engine families add their own relations between
// `add_core_relations` and `finish`; an existing vocabulary can be reopened to extend it.
class VocabularyBuilder {
public:
    VocabularyBuilder(std::shared_ptr<const SemanticTaskContext> context, const VocabularyOptions& options);
    explicit VocabularyBuilder(const SemanticVocabulary& base);

    // State, goal, history, action, target and ZARN relations, in that order.
    void add_core_relations();
    std::int32_t add_relation(std::string name, RelationSource source, std::int64_t logical_arity,
                              const std::vector<SlotRole>& roles);
    std::shared_ptr<const SemanticVocabulary> finish() &&;

    const SemanticVocabulary& peek() const { return vocab_; }
    // The slots of a relation over predicate p's (or action a's) arguments: one object slot
    // per argument, the anchor slot of a nullary one, or nothing when the relation is not
    // encoded (an excluded static predicate, or a nullary one without anchors). Only for
    // builders made from options, after add_core_relations.
    std::optional<std::vector<SlotRole>> predicate_slots(std::size_t p) const;
    std::optional<std::vector<SlotRole>> action_slots(std::size_t a) const;

private:
    SemanticVocabulary vocab_;
    VocabularyOptions options_;
};

// The whole compile of an engine without relations of its own.
std::shared_ptr<const SemanticVocabulary> compile_semantic_vocabulary(
    std::shared_ptr<const SemanticTaskContext> context, const VocabularyOptions& options);

}  // namespace vantrel
