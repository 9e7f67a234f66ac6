/*
 * Encodes a transition DAG of states as one heterogeneous graph. The root's state is laid out as
 * usual, and one state node per encoded DAG node is inserted after the root's anchors, pushing the
 * root's history and target nodes up. add_horizon_relations registers the delta, via and
 * parent/sibling/cousin relations while the vocabulary is built. collect_horizon validates a DAG,
 * plans its layout and fills a HorizonScratch with instances and targets. The remaining functions
 * read that scratch to name nodes, build role features and stage per-state rows, all through the
 * same HorizonNodes layout.
 */
#include "vantrel/semantic/horizon_encoding.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vantrel/semantic/field_keys.hpp"
#include "vantrel/semantic/instance_emission.hpp"
#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/validation.hpp"

namespace vantrel {

// Relation ids are stored by position so the collector needs no names. delta holds added relations
// at [p] and removed ones at [P + p]; via holds one entry per action. -1 marks a predicate or
// action that has no relation. With P = 3, for example, the removed relation of predicate 1 sits
// at delta[4].
HorizonRelations add_horizon_relations(VocabularyBuilder& builder, const SemanticHorizonOptions& o) {
    const SemanticVocabulary& v = builder.peek();
    const std::string& engine = v.engine_name;
    check_relation_name_option(engine, "parent_relation", o.parent_relation);
    check_relation_name_option(engine, "sibling_relation", o.sibling_relation);
    check_relation_name_option(engine, "cousin_relation", o.cousin_relation);
    const auto& predicates = v.context->predicates;
    const auto& actions = v.context->actions;
    const std::size_t P = predicates.size();
    HorizonRelations out;
    out.delta.assign(2 * P, -1);
    out.via.assign(actions.size(), -1);
    // Every horizon relation takes the state node as its first slot, ahead of the predicate's or
    // action's own slots.
    const auto with_state = [](std::vector<SlotRole> roles) {
        roles.insert(roles.begin(), SlotRole::state);
        return roles;
    };
    // All added relations are registered before any removed one, so their ids come in that order.
    // A predicate for which predicate_slots gives nothing keeps -1.
    if (o.transition_mode == SemanticHorizonMode::delta)
        for (bool added : {true, false})
            for (std::size_t p = 0; p < P; ++p)
                if (auto roles = builder.predicate_slots(p))
                    out.delta[(added ? 0 : 1) * P + p] = builder.add_relation(
                        naming::format_predicate(predicates[p].name, std::nullopt, std::nullopt, added, kDeltaSuffix),
                        RelationSource::states, predicates[p].arity, with_state(std::move(*roles)));
    if (o.transition_mode == SemanticHorizonMode::action)
        for (std::size_t a = 0; a < actions.size(); ++a)
            if (auto roles = builder.action_slots(a))
                out.via[a] = builder.add_relation(std::string(kViaRelationPrefix) + actions[a].name,
                                                  RelationSource::actions, actions[a].arity, with_state(std::move(*roles)));
    const std::vector<SlotRole> pair = {SlotRole::state, SlotRole::state};
    // A disabled relation is not registered here; emit_dag_relations emits only those with a
    // non-negative id.
    if (o.enable_parent_relation) out.parent = builder.add_relation(o.parent_relation, RelationSource::dag, 2, pair);
    if (o.enable_sibling_relation) out.sibling = builder.add_relation(o.sibling_relation, RelationSource::dag, 2, pair);
    if (o.enable_cousin_relation) out.cousin = builder.add_relation(o.cousin_relation, RelationSource::dag, 2, pair);
    return out;
}

namespace {

bool same_predicates(const std::vector<SemanticPredicateSpec>& a, const std::vector<SemanticPredicateSpec>& b) {
    // The four-iterator std::equal also fails on a length mismatch. Only category, name and arity
    // are compared.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.category == y.category && x.name == y.name && x.arity == y.arity;
    });
}

bool same_actions(const std::vector<SemanticActionSpec>& a, const std::vector<SemanticActionSpec>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.name == y.name && x.arity == y.arity; });
}

// Whether two object lists are equal, compared inline: object names are mostly a few bytes
// long, and every node of every DAG is compared with the root, where a library call per name
// would cost more than the compare itself.
bool same_objects(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    // Sizes already match, so lists that share storage are equal without a walk.
    if (a.data() == b.data()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& x = a[i];
        const std::string& y = b[i];
        if (x.size() != y.size()) return false;
        const char* p = x.data();
        const char* q = y.data();
        for (std::size_t k = 0; k < x.size(); ++k)
            if (p[k] != q[k]) return false;
    }
    return true;
}

// Walks one DAG into a HorizonScratch in a fixed order: validate, collect the root's state, plan
// the layout, then emit states, DAG relations and target links. Each step reads what the earlier
// ones left in the scratch. Only references are held, so every argument must outlive run().
class HorizonCollector {
public:
    HorizonCollector(const SemanticVocabulary& v, const HorizonRelations& rels, const HorizonEncodeOptions& o,
                     const SemanticTransitionDAG& dag, HorizonScratch& s)
        : v_(v), rels_(rels), o_(o.horizon), encode_actions_(o.encode_actions), dag_(dag), nodes_(dag.nodes()), s_(s) {}

    void run() {
        validate();
        collect_semantic_state(v_, root(), s_.root);
        plan_nodes();
        // facts grows but never shrinks. It covers every DAG node, not only the encoded ones,
        // because emit_state diffs a node against its first parent even when that parent is an
        // unencoded root.
        s_.facts.resize(std::max(s_.facts.size(), nodes_.size()));
        for (std::size_t i = 0; i < nodes_.size(); ++i) s_.facts[i].assign(nodes_[i].state.state_facts);
        // This must follow plan_nodes, because the state ids, shifted root instances and targets
        // built there are what the emit steps append to.
        for (std::size_t k = 0; k < s_.encoded.size(); ++k) emit_state(s_.encoded[k]);
        emit_dag_relations();
        emit_state_target_links();
    }

private:
    const SemanticFlatRelationInput& root() const { return nodes_[0].state; }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(fmt::format("{}: {}", v_.engine_name, what));
    }

    void validate() {
        // This call also fills s_.adjacency, which emit_state and the sibling and cousin walks
        // read later.
        check_semantic_transition_dag(nodes_, dag_.edges(), s_.adjacency);
        if (!same_predicates(dag_.predicates(), v_.context->predicates) ||
            !same_actions(dag_.actions(), v_.context->actions))
            fail("DAG predicates/actions do not match the engine's");
        const auto& objects = root().objects;
        // Every node must have exactly the root's object list, since all states share the root's
        // object nodes.
        for (std::size_t i = 1; i < nodes_.size(); ++i)
            if (!same_objects(nodes_[i].state.objects, objects))
                fail(fmt::format("nodes[{}].state.objects differ from the root's objects", i));
        dag_.validate_candidate_ids(o_.root_policy == RootPolicy::include);

        validate_semantic_input(v_, root(), SemanticInputParts{}, "nodes[0].state.");
        // n bounds the object arguments of delta literals and incoming actions.
        const auto n = static_cast<std::int64_t>(objects.size());
        const SemanticInputParts own{true, false, encode_actions_, false, false};
        for (std::size_t i = 1; i < nodes_.size(); ++i) {
            const auto& node = nodes_[i];
            // 48 bytes always suffice: "nodes[", at most 20 digits of a 64-bit index and
            // "].state." come to at most 34 characters, so format_to_n never truncates.
            char prefix[48];  // formatted on the stack: this runs for every node of every graph
            const auto end = fmt::format_to_n(prefix, sizeof prefix, "nodes[{}].state.", i).out;
            validate_semantic_input(v_, node.state, own, std::string_view(prefix, static_cast<std::size_t>(end - prefix)));
            // Delta literals are checked only in delta mode and incoming actions only in action
            // mode, the modes that read them. Action mode makes incoming_action mandatory on every
            // non-root node.
            if (o_.transition_mode == SemanticHorizonMode::delta && node.delta_literals)
                for (std::size_t j = 0; j < node.delta_literals->size(); ++j)
                    validate_semantic_literal(v_, (*node.delta_literals)[j], n,
                                              fmt::format("nodes[{}].delta_literals[{}]", i, j));
            if (o_.transition_mode == SemanticHorizonMode::action) {
                if (!node.incoming_action)
                    fail(fmt::format("transition_mode 'action' requires incoming_action on node {}", i));
                validate_semantic_action(v_, *node.incoming_action, n, fmt::format("nodes[{}].incoming_action", i));
            }
        }
    }

    // State nodes go right after the anchors, and every root node from the history on moves up by
    // S. For example, take a root with 3 objects, anchors at 3..4, history at 5 and total 9. With
    // S = 2, the states land at 5..6, the history at 7 and the total becomes 11.
    void plan_nodes() {
        const auto& r = s_.root.nodes;
        auto& encoded = s_.encoded;
        encoded.clear();
        // state_of maps a DAG node index to its graph node, or to -1 when that node is not
        // encoded.
        s_.state_of.assign(nodes_.size(), -1);
        // Under RootPolicy::exclude the root gets no state node; every other policy encodes it.
        for (std::size_t i = o_.root_policy == RootPolicy::exclude ? 1 : 0; i < nodes_.size(); ++i)
            encoded.push_back(static_cast<std::int64_t>(i));
        const auto S = static_cast<std::int64_t>(encoded.size());
        HorizonNodes& n = s_.nodes;
        n.objects = r.objects;
        n.anchors_begin = r.anchors_begin;
        n.states_begin = r.anchors_begin + r.anchors;
        n.states = S;
        n.history_begin = n.states_begin + S;
        n.targets_begin = r.targets_begin + S;
        n.total = r.total + S;
        for (std::int64_t k = 0; k < S; ++k)
            s_.state_of[static_cast<std::size_t>(encoded[static_cast<std::size_t>(k)])] = n.states_begin + k;

        // The root's nodes from the history on move up past the state nodes.
        const auto shift = [&](std::int64_t node) { return node >= r.history_begin ? node + S : node; };
        // The root's relation instances are copied with their node ids shifted; relation ids stay
        // as they are.
        s_.instances.relations = s_.root.instances.relations;
        s_.instances.args.resize(s_.root.instances.args.size());
        std::transform(s_.root.instances.args.begin(), s_.root.instances.args.end(), s_.instances.args.begin(), shift);

        auto& targets = s_.targets;
        targets.clear();
        bool states_placed = false;
        // State targets are inserted once, just before the first history target, or at the end if
        // there is none. Each target's item is its DAG node index. The root becomes a target only
        // under RootPolicy::include, even when it is encoded.
        const auto place_states = [&] {
            states_placed = true;
            if (!v_.target_on[static_cast<std::size_t>(TargetSource::states)]) return;
            for (auto i : encoded)
                if (i != 0 || o_.root_policy == RootPolicy::include)
                    targets.push_back({TargetSource::states, s_.state_of[static_cast<std::size_t>(i)], i, 0, nullptr});
        };
        for (auto t : s_.root.targets) {
            if (!states_placed && t.source == TargetSource::history) place_states();
            t.node = shift(t.node);
            targets.push_back(t);
        }
        if (!states_placed) place_states();
    }

    std::int64_t predicate_anchor(std::int64_t p) const {
        return s_.nodes.anchors_begin + v_.predicate_anchor[static_cast<std::size_t>(p)];
    }

    // A negative relation id means the vocabulary lacks that relation, and the atom is dropped.
    // Otherwise the state node is passed as the first argument.
    void atom(std::int32_t rel, std::int64_t state, const SemanticAtom& a) {
        if (rel >= 0) emit_atom_instance(s_.instances, rel, {state}, a.arguments, predicate_anchor(a.predicate));
    }

    // The root and full mode list every fact. Delta mode lists changes against the first parent.
    // Any other mode, i.e. action, emits the incoming action through its via relation. Goal
    // derivations and the node's own actions follow in every mode.
    void emit_state(std::int64_t i) {
        const auto& node = nodes_[static_cast<std::size_t>(i)];
        const auto& facts = s_.facts[static_cast<std::size_t>(i)];
        const auto state = s_.state_of[static_cast<std::size_t>(i)];
        const std::size_t P = v_.num_predicates();
        // Only the first parent serves as predecessor, even for a node with several parents.
        const std::int64_t parent = i == 0 ? -1 : s_.adjacency.parents_of(i)[0];
        const SemanticFactSet* before = parent < 0 ? nullptr : &s_.facts[static_cast<std::size_t>(parent)];

        if (i == 0 || o_.transition_mode == SemanticHorizonMode::full) {
            for (auto f : facts.unique()) {
                const auto& a = node.state.state_facts[f];
                atom(v_.indexed_state_rel[static_cast<std::size_t>(a.predicate)], state, a);
            }
        } else if (o_.transition_mode == SemanticHorizonMode::delta) {
            const auto delta = [&](const SemanticAtom& a, bool added) {
                atom(rels_.delta[(added ? 0 : 1) * P + static_cast<std::size_t>(a.predicate)], state, a);
            };
            // Given delta_literals are used as they are. Otherwise the diff is computed: facts
            // present now but not in the parent count as added, and facts of the parent now
            // missing count as removed.
            if (node.delta_literals) {
                for (const auto& l : *node.delta_literals) delta(l.atom, l.positive);
            } else {
                for (auto f : facts.unique())
                    if (!before->contains(node.state.state_facts[f])) delta(node.state.state_facts[f], true);
                const auto& parent_facts = nodes_[static_cast<std::size_t>(parent)].state.state_facts;
                for (auto f : before->unique())
                    if (!facts.contains(parent_facts[f])) delta(parent_facts[f], false);
            }
        } else {
            const auto& ga = *node.incoming_action;
            const auto a = static_cast<std::size_t>(ga.action);
            if (rels_.via[a] >= 0)
                emit_atom_instance(s_.instances, rels_.via[a], {state}, ga.arguments,
                                   s_.nodes.anchors_begin + v_.action_anchor[a]);
        }

        // The derived variants the vocabulary has; the predecessor matters only to the added_* ones.
        std::array<GoalDerivation, kNumGoalDerivations> derived{};
        std::size_t count = 0;
        bool added = false;
        // Derivation 0 is never collected by this loop.
        for (std::size_t d = 1; d < kNumGoalDerivations; ++d)
            if (v_.derivation_on[d]) {
                derived[count++] = static_cast<GoalDerivation>(d);
                added |= d == static_cast<std::size_t>(GoalDerivation::added_satisfied) ||
                         d == static_cast<std::size_t>(GoalDerivation::added_unsatisfied);
            }
        const auto goals = [&](const std::vector<SemanticLiteral>& literals, std::int64_t level) {
            for (const auto& l : literals) {
                // A literal holds when its atom's presence matches its sign, so a negative literal
                // holds when the atom is absent. Without a predecessor, or with no added_* variant
                // on, was equals now.
                const bool now = facts.contains(l.atom) == l.positive;
                const bool was = before && added ? before->contains(l.atom) == l.positive : now;
                for (std::size_t k = 0; k < count; ++k)
                    if (goal_derivation_holds(derived[k], now, was))
                        atom(v_.indexed_goal(level, derived[k], l.positive, l.atom.predicate), state, l.atom);
            }
        };
        if (count > 0) {
            // Goals are always the root's, so every state is judged against the same goals. Level
            // 0 is the goals, and level k+1 is subgoal layer k, capped by max_goal_level. For
            // example, 5 layers with max_goal_level 3 give levels 1 to 3.
            goals(root().goals, 0);
            const auto layers = std::min(root().subgoal_layers.size(), static_cast<std::size_t>(v_.max_goal_level));
            for (std::size_t k = 0; k < layers; ++k) goals(root().subgoal_layers[k], static_cast<std::int64_t>(k) + 1);
        }

        // These are the node's own actions, not the incoming one, emitted only when actions are
        // encoded and the vocabulary has a relation for the action.
        if (encode_actions_)
            for (const auto& ga : node.state.actions) {
                const auto a = static_cast<std::size_t>(ga.action);
                if (v_.indexed_action_rel[a] >= 0)
                    emit_atom_instance(s_.instances, v_.indexed_action_rel[a], {state}, ga.arguments,
                                       s_.nodes.anchors_begin + v_.action_anchor[a]);
            }
    }

    // Encoded graph nodes that share a parent with u, in node order, marked with `stamp`.
    void siblings(std::int64_t u, std::uint32_t stamp, std::vector<std::int64_t>& out) {
        // A fresh stamp per call makes earlier marks stale without clearing the array. A child
        // reached through two shared parents is listed once.
        out.clear();
        for (auto p : s_.adjacency.parents_of(u))
            for (auto w : s_.adjacency.children_of(p))
                if (w != u && s_.state_of[static_cast<std::size_t>(w)] >= 0 &&
                    s_.sibling_mark[static_cast<std::size_t>(w)] != stamp) {
                    s_.sibling_mark[static_cast<std::size_t>(w)] = stamp;
                    out.push_back(w);
                }
        std::sort(out.begin(), out.end());
    }

    void emit_dag_relations() {
        const auto state = [&](std::int64_t i) { return s_.state_of[static_cast<std::size_t>(i)]; };
        // Each edge with both ends encoded gives one parent instance, with the edge's second node
        // first.
        if (rels_.parent >= 0)
            for (const auto& [a, b] : dag_.edges())
                if (state(a) >= 0 && state(b) >= 0) emit_pair_instance(s_.instances, rels_.parent, state(b), state(a));
        if (rels_.sibling < 0 && rels_.cousin < 0) return;
        // Marks are reset once per DAG. Each u then gets a new stamp, so a mark counts only for
        // the u that set it.
        s_.sibling_mark.assign(nodes_.size(), 0);
        s_.cousin_mark.assign(nodes_.size(), 0);
        thread_local std::vector<std::int64_t> cousins;
        std::uint32_t stamp = 0;
        for (auto u : s_.encoded) {
            ++stamp;
            // Siblings are computed even when only cousins are wanted, because a sibling is never
            // a cousin. Each pair is emitted from both ends, since the loop visits u and w alike.
            siblings(u, stamp, s_.pairs);
            if (rels_.sibling >= 0)
                for (auto w : s_.pairs) emit_pair_instance(s_.instances, rels_.sibling, state(u), state(w));
            if (rels_.cousin < 0) continue;
            cousins.clear();
            const auto depth = nodes_[static_cast<std::size_t>(u)].depth;
            // A cousin is a child of another child of a grandparent, at u's depth, encoded, and
            // neither u nor a sibling. The cousin mark drops duplicates reached by several paths,
            // and sorting fixes the order.
            for (auto pu : s_.adjacency.parents_of(u))
                for (auto grand : s_.adjacency.parents_of(pu))
                    for (auto aunt : s_.adjacency.children_of(grand)) {
                        if (aunt == pu) continue;
                        for (auto w : s_.adjacency.children_of(aunt)) {
                            const auto k = static_cast<std::size_t>(w);
                            if (w == u || state(w) < 0 || nodes_[k].depth != depth || s_.sibling_mark[k] == stamp ||
                                s_.cousin_mark[k] == stamp)
                                continue;
                            s_.cousin_mark[k] = stamp;
                            cousins.push_back(w);
                        }
                    }
            std::sort(cousins.begin(), cousins.end());
            for (auto w : cousins) emit_pair_instance(s_.instances, rels_.cousin, state(u), state(w));
        }
    }

    void emit_state_target_links() {
        // Links every root anchor to every state target, using the root's anchor count, which the
        // horizon layout keeps unchanged.
        if (!v_.include_zarn_edges || !v_.zarn_target_on[static_cast<std::size_t>(TargetSource::states)]) return;
        const auto anchors = s_.root.nodes.anchors;
        for (std::int64_t a = 0; a < anchors; ++a)
            for (const auto& t : s_.targets)
                if (t.source == TargetSource::states)
                    emit_pair_instance(s_.instances, v_.zarn_tn_rel, s_.nodes.anchors_begin + a, t.node);
    }

    const SemanticVocabulary& v_;
    const HorizonRelations& rels_;
    const SemanticHorizonOptions& o_;
    bool encode_actions_;
    const SemanticTransitionDAG& dag_;
    const std::vector<SemanticTransitionDAG::Node>& nodes_;
    HorizonScratch& s_;
};

}  // namespace

// A new collector is made per call. All results live in out, which the caller can reuse across
// DAGs.
void collect_horizon(const SemanticVocabulary& vocab, const HorizonRelations& relations,
                     const HorizonEncodeOptions& options, const SemanticTransitionDAG& dag, HorizonScratch& out) {
    HorizonCollector(vocab, relations, options, dag, out).run();
}

// For example, a node with no display name and candidate id 7 reads "candidate:7".
std::string horizon_state_text(const SemanticTransitionDAG::Node& node) {
    if (node.display_name) return *node.display_name;
    if (node.candidate_id) return fmt::format("candidate:{}", *node.candidate_id);
    return fmt::format("node:{}", node.index);
}

std::string horizon_target_text(const SemanticVocabulary& vocab, const SemanticTransitionDAG& dag,
                                const SemanticTarget& target) {
    // A state target's item is the DAG node index set by plan_nodes. Any other target is named
    // from the root state.
    if (target.source == TargetSource::states)
        return horizon_state_text(dag.nodes()[static_cast<std::size_t>(target.item)]);
    return semantic_target_text(vocab, dag.nodes()[0].state, target);
}

void horizon_node_names(const SemanticVocabulary& vocab, const SemanticTransitionDAG& dag, const HorizonScratch& s,
                        std::vector<std::string>& out) {
    // Names come out in the root's layout, so the state names are inserted at states_begin to push
    // the history and target names to their horizon positions.
    semantic_state_node_names(vocab, dag.nodes()[0].state, s.root, out);
    const auto at = out.begin() + s.nodes.states_begin;
    std::vector<std::string> states;
    states.reserve(s.encoded.size());
    for (auto i : s.encoded) states.push_back(horizon_state_text(dag.nodes()[static_cast<std::size_t>(i)]));
    out.insert(at, std::make_move_iterator(states.begin()), std::make_move_iterator(states.end()));
}

void horizon_role_features(const SemanticVocabulary& vocab, const HorizonNodes& nodes, std::vector<float>& out) {
    // Each node gets one one-hot row of kNumSlotRoles. With anchors_begin 3, states_begin 5,
    // history_begin 7 and targets_begin 8, node 6 is a state and node 8 onward are targets.
    out.assign(static_cast<std::size_t>(nodes.total) * kNumSlotRoles, 0.0f);
    for (std::int64_t i = 0; i < nodes.total; ++i) {
        SlotRole role = SlotRole::target;
        if (i < nodes.anchors_begin) role = SlotRole::object;
        else if (i < nodes.states_begin) role = vocab.anchor_role;
        else if (i < nodes.history_begin) role = SlotRole::state;
        else if (i < nodes.targets_begin) role = SlotRole::history;
        out[static_cast<std::size_t>(i) * kNumSlotRoles + static_cast<std::size_t>(role)] = 1.0f;
    }
}

std::array<I64Field, 5> horizon_state_fields(std::string_view state_node_type) {
    using namespace semantic_fields;
    // The count field is stacked per graph, and the four per-state columns are concatenated. Only
    // the index column carries the state node type. write_horizon_state_rows addresses these
    // fields by position, so their order matters.
    return {i64_field(kNumStates, GraphFieldMode::STACK), i64_field(kStateIndex, GraphFieldMode::CAT, state_node_type),
            i64_field(kStateDagIndex, GraphFieldMode::CAT), i64_field(kStateDepth, GraphFieldMode::CAT),
            i64_field(kStateCandidateId, GraphFieldMode::CAT)};
}

void stage_horizon_state_rows(const SemanticTransitionDAG& dag, const HorizonScratch& s, std::int64_t first_node,
                              HorizonStateRows& out) {
    out.index.clear();
    out.dag_index.clear();
    out.depth.clear();
    out.candidate_id.clear();
    for (auto i : s.encoded) {
        const auto& node = dag.nodes()[static_cast<std::size_t>(i)];
        // Indices are relative to first_node. The engine passes the object count, so with 3
        // objects a state at graph node 5 is stored as 2. A missing candidate id becomes -1.
        out.index.push_back(s.state_of[static_cast<std::size_t>(i)] - first_node);
        out.dag_index.push_back(i);
        out.depth.push_back(node.depth);
        out.candidate_id.push_back(node.candidate_id.value_or(-1));
    }
}

void write_horizon_state_rows(BatchBuilder& builder, std::span<const I64Field, 5> fields, const HorizonStateRows& rows) {
    // Fields are registered before they are set. fields[0] receives the row count, and the rest
    // receive the four columns in horizon_state_fields order.
    register_i64_fields(builder, fields);
    set_i64_field(builder, fields[0].key, static_cast<std::int64_t>(rows.index.size()));
    set_i64_field(builder, fields[1].key, rows.index);
    set_i64_field(builder, fields[2].key, rows.dag_index);
    set_i64_field(builder, fields[3].key, rows.depth);
    set_i64_field(builder, fields[4].key, rows.candidate_id);
}

}  // namespace vantrel
