/*
 * Compiles a task context and options into an engine's relation vocabulary. The vocabulary holds
 * named relations, each with a source, a logical arity and the slot roles of its encoded
 * arguments, plus tables from predicate, action, goal level and polarity to relation id. The
 * builder's constructor refuses bad names, negative arities and too high a goal level, then copies
 * the options it needs. add_core_relations assigns nullary anchors first and then appends
 * relations in a fixed order, which fixes their ids; finish moves the result into a shared
 * read-only vocabulary. compile_semantic_vocabulary runs these three steps in order.
 */
#include "vantrel/semantic/vocabulary.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/naming.hpp"

namespace vantrel {

namespace {

// Texts that become relation or node names must not break the column-key grammar.
bool is_valid_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find(kEdgeTypeSeparator) == std::string_view::npos;
}

// A name the engine would write into a batch that could not be read back: a stored record's
// keys end at a NUL character. Refused when the engine is made, before any batch holds it.
void refuse_nul(std::string_view engine, std::string_view what, std::string_view name) {
    if (holds_nul(name))
        throw std::invalid_argument(
            fmt::format("{}: {} '{}' must not contain a NUL character", engine, what, with_nul_escaped(name)));
}

// Appends count copies of role after prefix, so ({history}, object, 2) gives {history, object,
// object}; count must be non-negative, as the constructor ensures for arities.
std::vector<SlotRole> repeat_role(std::vector<SlotRole> prefix, SlotRole role, std::int64_t count) {
    prefix.insert(prefix.end(), static_cast<std::size_t>(count), role);
    return prefix;
}

}  // namespace

std::string_view relation_source_name(RelationSource source) {
    switch (source) {
        case RelationSource::states: return "states";
        case RelationSource::goals: return "goals";
        case RelationSource::subgoals: return "subgoals";
        case RelationSource::history: return "history";
        case RelationSource::actions: return "actions";
        case RelationSource::zarn: return "zarn";
        case RelationSource::dag: return "dag";
    }
    // Reached only for a value outside the listed enumerators.
    throw std::logic_error("unknown RelationSource");
}

std::int32_t SemanticVocabulary::find(std::string_view name) const {
    auto it = ids.find(name);
    return it == ids.end() ? -1 : it->second;
}

void check_relation_name_option(std::string_view engine_name, std::string_view option, std::string_view value) {
    // The NUL check runs first, so the validity message never prints a raw NUL.
    refuse_nul(engine_name, option, value);
    if (!is_valid_name(value))
        throw std::invalid_argument(fmt::format("{}: {} '{}' must be non-empty and contain neither '/' nor '|'",
                                                engine_name, option, value));
}

VocabularyBuilder::VocabularyBuilder(std::shared_ptr<const SemanticTaskContext> context,
                                     const VocabularyOptions& options)
    : options_(options) {
    const std::string& engine = options.engine_name;
    // All checks run before vocab_ is touched, so a failing constructor builds no partial
    // vocabulary.
    if (!context) throw std::invalid_argument(fmt::format("{}: the task context is missing", engine));
    // One cap for every engine: the goal-level tags end at [sssg].
    if (options.max_goal_level > static_cast<std::uint64_t>(naming::kMaxGoalLevel))
        throw std::invalid_argument(fmt::format("{}: max_goal_level {} exceeds the supported maximum {}", engine,
                                                options.max_goal_level, naming::kMaxGoalLevel));
    for (const auto& p : context->predicates) {
        refuse_nul(engine, "predicate name", p.name);
        if (!is_valid_name(p.name))
            throw std::invalid_argument(fmt::format(
                "{}: predicate name '{}' must be non-empty and contain neither '/' nor '|'", engine, p.name));
        if (p.arity < 0)
            throw std::invalid_argument(fmt::format("{}: predicate '{}' has negative arity {}", engine, p.name, p.arity));
    }
    for (const auto& a : context->actions) {
        refuse_nul(engine, "action name", a.name);
        if (!is_valid_name(a.name))
            throw std::invalid_argument(
                fmt::format("{}: action name '{}' must be non-empty and contain neither '/' nor '|'", engine, a.name));
        if (a.arity < 0)
            throw std::invalid_argument(fmt::format("{}: action '{}' has negative arity {}", engine, a.name, a.arity));
    }

    SemanticVocabulary& v = vocab_;
    v.context = std::move(context);
    v.engine_name = engine;
    v.max_goal_level = static_cast<std::int64_t>(options.max_goal_level);
    v.support_literals = options.support_literals;
    v.include_zarn_edges = options.include_zarn_edges;
    v.state_target = options.state_target;
    for (auto d : options.goal_derivations) v.derivation_on[static_cast<std::size_t>(d)] = true;
    for (auto s : options.target_sources) v.target_on[static_cast<std::size_t>(s)] = true;
    // An empty zarn_anchor_sources turns every target source on; otherwise only the listed ones
    // are on.
    for (std::size_t s = 0; s < kNumTargetSources; ++s)
        v.zarn_target_on[s] = options.zarn_anchor_sources.empty() ||
                              options.zarn_anchor_sources.contains(static_cast<TargetSource>(s));
    v.target_prefix = options.target_prefix;
    v.slot_role_names.assign(kSlotRoleNames.begin(), kSlotRoleNames.end());
    // Offsets start at 0 so that relation r's roles run from slot_roles[offsets[r]] up to
    // offsets[r+1]; add_relation appends each end.
    v.slot_role_offsets = {0};
}

// Copies an existing vocabulary; relations added afterwards get ids after its last one.
VocabularyBuilder::VocabularyBuilder(const SemanticVocabulary& base) : vocab_(base) {}

std::int32_t VocabularyBuilder::add_relation(std::string name, RelationSource source, std::int64_t logical_arity,
                                             const std::vector<SlotRole>& roles) {
    SemanticVocabulary& v = vocab_;
    // Ids are dense and follow insertion order; every per-relation vector below is indexed by
    // them.
    const auto id = static_cast<std::int32_t>(v.names.size());
    // A repeated name throws before anything is appended, leaving the vocabulary as it was.
    if (!v.ids.try_emplace(name, id).second)
        throw std::invalid_argument(fmt::format("{}: relation name '{}' is produced twice", v.engine_name, name));
    v.names.push_back(std::move(name));
    v.source_kinds.push_back(source);
    v.sources.emplace_back(relation_source_name(source));
    v.logical_arities.push_back(logical_arity);
    // Encoded arity counts slots, which can differ from the logical arity: a nullary predicate
    // with an anchor has one slot, and a history relation has one more than its predicate.
    v.encoded_arities.push_back(static_cast<std::int64_t>(roles.size()));
    for (auto role : roles) v.slot_roles.push_back(static_cast<std::int64_t>(role));
    v.slot_role_offsets.push_back(static_cast<std::int64_t>(v.slot_roles.size()));
    return id;
}

// A second call throws, at the latest when the history link name repeats.
void VocabularyBuilder::add_core_relations() {
    SemanticVocabulary& v = vocab_;
    const VocabularyOptions& o = options_;
    const auto& predicates = v.context->predicates;
    const auto& actions = v.context->actions;
    const std::size_t P = predicates.size();
    const std::size_t A = actions.size();
    // L levels: level 0 holds the goals, levels 1 to max_goal_level the subgoals.
    const auto L = static_cast<std::size_t>(o.max_goal_level) + 1;
    const auto included = [&](std::size_t p) {
        return o.include_static || predicates[p].category != SemanticPredicateCategory::static_;
    };
    // Without literal support only positive relations exist, and polarity_tag is empty so the
    // names carry no polarity.
    const std::vector<bool> polarities = o.support_literals ? std::vector<bool>{true, false} : std::vector<bool>{true};
    const auto polarity_tag = [&](bool positive) { return o.support_literals ? std::optional(positive) : std::nullopt; };

    // Anchors of nullary relations.
    v.predicate_anchor.assign(P, -1);
    v.action_anchor.assign(A, -1);
    // Anchors exist only if nullary relations are encoded or zarn edges need one; otherwise every
    // anchor entry stays -1. per_symbol gives each included nullary predicate, then each nullary
    // action when actions are encoded, its own anchor, numbered consecutively in that order. The
    // other mode maps every predicate and action, whatever its arity, to one shared anchor 0.
    if (o.encode_nullary || o.include_zarn_edges) {
        if (o.nullary_anchor == NullaryAnchor::per_symbol) {
            v.anchor_role = SlotRole::predicate;
            for (std::size_t p = 0; p < P; ++p)
                if (included(p) && predicates[p].arity == 0) {
                    v.predicate_anchor[p] = v.num_anchors++;
                    v.anchor_names.push_back(std::string(naming::kPredicateNodePrefix) + predicates[p].name);
                }
            if (o.encode_actions)
                for (std::size_t a = 0; a < A; ++a)
                    if (actions[a].arity == 0) {
                        v.action_anchor[a] = v.num_anchors++;
                        v.anchor_names.push_back(naming::action_relation_name(actions[a].name));
                    }
        } else {
            v.anchor_role = SlotRole::zarn;
            v.num_anchors = 1;
            v.anchor_names.push_back(o.nullary_anchor_name);
            v.predicate_anchor.assign(P, 0);
            v.action_anchor.assign(A, 0);
        }
    }
    // Relations of one state carry a leading state slot in engines over several states.
    const auto state_slot = [&](std::vector<SlotRole> roles) {
        if (o.state_indexed) roles.insert(roles.begin(), SlotRole::state);
        return roles;
    };
    // Anchors must be set before this point, since predicate_slots reads predicate_anchor. State
    // relations take the bare predicate name, and only the array matching state_indexed is filled;
    // the other stays -1.
    v.state_rel.assign(P, -1);
    v.indexed_state_rel.assign(P, -1);
    auto& state_ids = o.state_indexed ? v.indexed_state_rel : v.state_rel;
    for (std::size_t p = 0; p < P; ++p)
        if (auto roles = predicate_slots(p))
            state_ids[p] = add_relation(predicates[p].name, RelationSource::states, predicates[p].arity,
                                        state_slot(std::move(*roles)));

    // Plain goal relations are shared by the states of a multi-state graph; derived ones
    // depend on the state.
    v.goal_rel.assign(L * kNumGoalDerivations * 2 * P, -1);
    v.indexed_goal_rel.assign(v.goal_rel.size(), -1);
    for (std::size_t level = 0; level < L; ++level)
        for (std::size_t d = 0; d < kNumGoalDerivations; ++d) {
            if (!v.derivation_on[d]) continue;
            // Plain goals go to goal_rel even when state_indexed; other derivations then gain a
            // leading state slot and go to indexed_goal_rel.
            const bool per_state = o.state_indexed && d != static_cast<std::size_t>(GoalDerivation::plain);
            auto& goal_ids = per_state ? v.indexed_goal_rel : v.goal_rel;
            for (bool positive : polarities)
                for (std::size_t p = 0; p < P; ++p) {
                    auto roles = predicate_slots(p);
                    if (!roles) continue;
                    if (per_state) roles->insert(roles->begin(), SlotRole::state);
                    const auto index = ((level * kNumGoalDerivations + d) * 2 + (positive ? 0 : 1)) * P + p;
                    goal_ids[index] = add_relation(
                        naming::goal_relation_name(predicates[p].name, static_cast<std::int64_t>(level),
                                                   static_cast<GoalDerivation>(d), polarity_tag(positive)),
                        level == 0 ? RelationSource::goals : RelationSource::subgoals, predicates[p].arity, *roles);
                }
        }

    // Indexed negative*P + p. It uses included rather than predicate_slots, so a nullary predicate
    // gets a relation with only its history slot and no anchor.
    v.history_rel.assign(2 * P, -1);
    for (bool positive : polarities)
        for (std::size_t p = 0; p < P; ++p)
            if (included(p))
                v.history_rel[(positive ? 0 : 1) * P + p] =
                    add_relation(naming::history_relation_name(predicates[p].name, polarity_tag(positive)),
                                 RelationSource::history, predicates[p].arity,
                                 repeat_role({SlotRole::history}, SlotRole::object, predicates[p].arity));
    v.history_link_rel = add_relation(o.history_link_relation, RelationSource::history, 2,
                                      {SlotRole::history, SlotRole::history});

    v.action_rel.assign(A, -1);
    v.indexed_action_rel.assign(A, -1);
    auto& action_ids = o.state_indexed ? v.indexed_action_rel : v.action_rel;
    // Action relations need encode_actions; a nullary one also needs an anchor through
    // action_slots.
    if (o.encode_actions)
        for (std::size_t a = 0; a < A; ++a)
            if (auto roles = action_slots(a))
                action_ids[a] = add_relation(naming::action_relation_name(actions[a].name), RelationSource::actions,
                                             actions[a].arity, state_slot(std::move(*roles)));

    v.target_action_rel.assign(A, -1);
    v.target_goal_rel.assign(L * 2 * P, -1);
    const auto target_roles = [](std::int64_t arity) { return repeat_role({SlotRole::target}, SlotRole::object, arity); };
    // Target action relations are made for every action whether or not encode_actions is set; a
    // nullary one has just its target slot.
    if (v.target_on[static_cast<std::size_t>(TargetSource::actions)])
        for (std::size_t a = 0; a < A; ++a)
            v.target_action_rel[a] = add_relation(naming::target_relation_name(o.target_prefix, actions[a].name),
                                                  RelationSource::actions, actions[a].arity,
                                                  target_roles(actions[a].arity));
    // Target goal index is (level*2 + negative)*P + p. A level is skipped unless its source, goals
    // for level 0 and subgoals above, is on; the names carry no derivation.
    for (std::size_t level = 0; level < L; ++level) {
        const auto source = level == 0 ? TargetSource::goals : TargetSource::subgoals;
        if (!v.target_on[static_cast<std::size_t>(source)]) continue;
        for (bool positive : polarities)
            for (std::size_t p = 0; p < P; ++p)
                if (included(p))
                    v.target_goal_rel[(level * 2 + (positive ? 0 : 1)) * P + p] = add_relation(
                        naming::target_relation_name(
                            o.target_prefix, naming::format_predicate(predicates[p].name, static_cast<std::int64_t>(level),
                                                                      std::nullopt, polarity_tag(positive))),
                        level == 0 ? RelationSource::goals : RelationSource::subgoals, predicates[p].arity,
                        target_roles(predicates[p].arity));
    }
    // Needs both state_target and the states target source; otherwise target_state_rel keeps its
    // prior value.
    if (o.state_target && v.target_on[static_cast<std::size_t>(TargetSource::states)])
        v.target_state_rel = add_relation(naming::target_relation_name(o.target_prefix, naming::kStateTargetText),
                                          RelationSource::states, 2, {SlotRole::target, SlotRole::object});

    // anchor_role has been set, since include_zarn_edges also ran the anchor step above; each zarn
    // relation puts the anchor in its first slot.
    if (o.include_zarn_edges) {
        v.zarn_nn_rel = add_relation(o.zarn_nn_relation, RelationSource::zarn, 2, {v.anchor_role, SlotRole::object});
        v.zarn_tn_rel = add_relation(o.zarn_tn_relation, RelationSource::zarn, 2, {v.anchor_role, SlotRole::target});
        v.zarn_rr_rel = add_relation(o.zarn_rr_relation, RelationSource::zarn, 2, {v.anchor_role, v.anchor_role});
    }
}

std::optional<std::vector<SlotRole>> VocabularyBuilder::predicate_slots(std::size_t p) const {
    const auto& spec = vocab_.context->predicates[p];
    // Static predicates are dropped unless include_static. A nullary one needs encode_nullary and
    // an assigned anchor, and then has one slot of the anchor role.
    if (!options_.include_static && spec.category == SemanticPredicateCategory::static_) return std::nullopt;
    if (spec.arity > 0) return repeat_role({}, SlotRole::object, spec.arity);
    if (options_.encode_nullary && vocab_.predicate_anchor[p] >= 0) return std::vector<SlotRole>{vocab_.anchor_role};
    return std::nullopt;
}

std::optional<std::vector<SlotRole>> VocabularyBuilder::action_slots(std::size_t a) const {
    const auto arity = vocab_.context->actions[a].arity;
    // Actions have no static category, so only arity and the anchor decide.
    if (arity > 0) return repeat_role({}, SlotRole::object, arity);
    if (options_.encode_nullary && vocab_.action_anchor[a] >= 0) return std::vector<SlotRole>{vocab_.anchor_role};
    return std::nullopt;
}

std::shared_ptr<const SemanticVocabulary> VocabularyBuilder::finish() && {
    // Callable only on an rvalue builder; vocab_ is moved out, so the builder must not be used
    // afterwards.
    return std::make_shared<const SemanticVocabulary>(std::move(vocab_));
}

std::shared_ptr<const SemanticVocabulary> compile_semantic_vocabulary(std::shared_ptr<const SemanticTaskContext> context,
                                                                      const VocabularyOptions& options) {
    VocabularyBuilder builder(std::move(context), options);
    builder.add_core_relations();
    return std::move(builder).finish();
}

}  // namespace vantrel
