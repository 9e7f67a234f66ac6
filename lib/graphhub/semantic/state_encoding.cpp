/*
 * Encodes one state as graph nodes plus relation instances in a reusable scratch. StateEmitter
 * first plans the node layout: objects, then anchors, then kept history entries, then target
 * nodes. It then appends instances for facts, goals and subgoals, history, actions, targets and
 * zarn edges. collect_semantic_state resets the scratch and runs both phases in that order. The
 * node-name and role-feature functions read the resulting layout, so their output lines up with
 * the node ids.
 */
#include "vantrel/semantic/state_encoding.hpp"

#include <algorithm>
#include <array>

#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/validation.hpp"

namespace vantrel {

namespace {

// plan must run before emit, because emit reads the node offsets and target list that plan writes
// into the scratch.
class StateEmitter {
public:
    StateEmitter(const SemanticVocabulary& v, const SemanticFlatRelationInput& in, SemanticStateScratch& s)
        : v_(v), in_(in), s_(s), n_(s.nodes) {}

    void plan() {
        // An entry is kept when there is no step limit or its dt is within it; kept_history holds
        // input indices in input order.
        for (std::size_t i = 0; i < in_.history.size(); ++i)
            if (!in_.history_max_steps || in_.history[i].dt <= *in_.history_max_steps)
                s_.kept_history.push_back(static_cast<std::int64_t>(i));
        n_.objects = static_cast<std::int64_t>(in_.objects.size());
        // For example, 3 objects, 2 anchors and 2 kept entries put anchors at nodes 3-4, history
        // at 5-6, and targets from node 7.
        n_.anchors_begin = n_.objects;
        n_.anchors = v_.num_anchors;
        n_.history_begin = n_.anchors_begin + n_.anchors;
        n_.history = static_cast<std::int64_t>(s_.kept_history.size());
        n_.targets_begin = n_.history_begin + n_.history;
        plan_targets();
        n_.total = n_.targets_begin + n_.targets;
    }

    void emit() {
        emit_facts();
        emit_goal_like();
        emit_history();
        emit_actions();
        emit_targets();
        emit_zarn();
    }

private:
    bool target_on(TargetSource source) const { return v_.target_on[static_cast<std::size_t>(source)]; }
    std::size_t goal_layers() const {
        // Subgoal layers beyond max_goal_level are ignored, both when planning targets and when
        // emitting goals.
        return std::min(in_.subgoal_layers.size(), static_cast<std::size_t>(v_.max_goal_level));
    }

    void plan_targets() {
        auto& targets = s_.targets;
        // New target nodes are numbered consecutively in this order: actions, goals, subgoal
        // layers, then the single state target.
        std::int64_t next = n_.targets_begin;
        if (target_on(TargetSource::actions))
            for (std::size_t i = 0; i < in_.actions.size(); ++i)
                if (v_.target_action_rel[static_cast<std::size_t>(in_.actions[i].action)] >= 0)
                    targets.push_back({TargetSource::actions, next++, static_cast<std::int64_t>(i), 0, nullptr});
        const auto literal_targets = [&](TargetSource source, const std::vector<SemanticLiteral>& literals,
                                         std::int64_t level) {
            for (std::size_t j = 0; j < literals.size(); ++j) {
                const auto& l = literals[j];
                // A literal becomes a target only when the vocabulary has a target relation for
                // its level, polarity and predicate. The stored pointer refers into the input, so
                // the input must outlive the scratch's use.
                if (v_.target_goal(level, l.positive, l.atom.predicate) >= 0)
                    targets.push_back({source, next++, static_cast<std::int64_t>(j), level, &l});
            }
        };
        if (target_on(TargetSource::goals)) literal_targets(TargetSource::goals, in_.goals, 0);
        if (target_on(TargetSource::subgoals))
            for (std::size_t layer = 0; layer < goal_layers(); ++layer)
                literal_targets(TargetSource::subgoals, in_.subgoal_layers[layer], static_cast<std::int64_t>(layer) + 1);
        if (v_.target_state_rel >= 0) targets.push_back({TargetSource::states, next++, 0, 0, nullptr});
        // The count is taken before history targets are added, because those reuse existing
        // history nodes and add no new nodes.
        n_.targets = next - n_.targets_begin;
        if (target_on(TargetSource::history))
            for (std::size_t k = 0; k < s_.kept_history.size(); ++k)
                targets.push_back(
                    {TargetSource::history, n_.history_begin + static_cast<std::int64_t>(k), s_.kept_history[k], 0, nullptr});
    }

    void push(std::int32_t rel) { s_.instances.relations.push_back(rel); }
    // Instances are stored flat, with one relation id per instance and all arguments in one list;
    // each instance's argument count follows from its relation.
    void arg(std::int64_t node) { s_.instances.args.push_back(node); }
    void args(const SemanticArguments& a) {
        for (const std::int64_t* p = a.data(), *end = p + a.size(); p != end; ++p) s_.instances.args.push_back(*p);
    }

    // A relation over the atom's objects, or over its anchor when it has none.
    void plain(std::int32_t rel, const SemanticArguments& a, std::int64_t anchor) {
        push(rel);
        if (a.empty())
            arg(n_.anchors_begin + anchor);
        else
            args(a);
    }

    void emit_facts() {
        // unique() yields each distinct fact once, so duplicate state facts produce a single
        // instance; predicates without a state relation are skipped.
        for (auto i : s_.facts.unique()) {
            const auto& atom = in_.state_facts[i];
            const auto rel = v_.state_rel[static_cast<std::size_t>(atom.predicate)];
            if (rel >= 0) plain(rel, atom.arguments, v_.predicate_anchor[static_cast<std::size_t>(atom.predicate)]);
        }
    }

    void emit_goal_like() {
        // A single state has no predecessor, so the added_* variants never apply.
        std::array<GoalDerivation, 3> active{};
        std::size_t count = 0;
        for (auto d : {GoalDerivation::plain, GoalDerivation::satisfied, GoalDerivation::unsatisfied})
            if (v_.derivation_on[static_cast<std::size_t>(d)]) active[count++] = d;
        const auto literals = [&](const std::vector<SemanticLiteral>& list, std::int64_t level) {
            for (const auto& l : list) {
                // A literal holds when a positive literal's atom is present, or a negative
                // literal's atom is absent.
                const bool holds = s_.facts.contains(l.atom) == l.positive;
                const auto p = static_cast<std::size_t>(l.atom.predicate);
                for (std::size_t k = 0; k < count; ++k) {
                    const auto d = active[k];
                    // Plain instances are emitted whether or not the literal holds. Satisfied ones
                    // are emitted only when it holds, and unsatisfied ones only when it does not.
                    if ((d == GoalDerivation::satisfied && !holds) || (d == GoalDerivation::unsatisfied && holds))
                        continue;
                    const auto rel = v_.goal(level, d, l.positive, l.atom.predicate);
                    if (rel >= 0) plain(rel, l.atom.arguments, v_.predicate_anchor[p]);
                }
            }
        };
        literals(in_.goals, 0);
        // Subgoal layer k is encoded at level k + 1; level 0 is reserved for the top-level goals.
        for (std::size_t layer = 0; layer < goal_layers(); ++layer)
            literals(in_.subgoal_layers[layer], static_cast<std::int64_t>(layer) + 1);
    }

    void emit_history() {
        for (std::size_t k = 0; k < s_.kept_history.size(); ++k) {
            const auto node = n_.history_begin + static_cast<std::int64_t>(k);
            for (const auto& l : in_.history[static_cast<std::size_t>(s_.kept_history[k])].literals) {
                const auto rel = v_.history(l.positive, l.atom.predicate);
                if (rel < 0) continue;
                push(rel);
                // The history node comes first, followed by the literal's own arguments.
                arg(node);
                args(l.atom.arguments);
            }
        }
        // Consecutive kept history nodes are chained in kept order; with fewer than two kept
        // entries no link is emitted.
        for (std::int64_t k = 1; k < n_.history; ++k) {
            push(v_.history_link_rel);
            arg(n_.history_begin + k - 1);
            arg(n_.history_begin + k);
        }
    }

    void emit_actions() {
        for (const auto& ga : in_.actions) {
            const auto a = static_cast<std::size_t>(ga.action);
            if (v_.action_rel[a] >= 0) plain(v_.action_rel[a], ga.arguments, v_.action_anchor[a]);
        }
    }

    void emit_targets() {
        for (const auto& t : s_.targets) {
            switch (t.source) {
                case TargetSource::actions: {
                    const auto& ga = in_.actions[static_cast<std::size_t>(t.item)];
                    // Action and literal targets emit the target node followed by the item's
                    // arguments.
                    push(v_.target_action_rel[static_cast<std::size_t>(ga.action)]);
                    arg(t.node);
                    args(ga.arguments);
                    break;
                }
                case TargetSource::goals:
                case TargetSource::subgoals:
                    push(v_.target_goal(t.level, t.literal->positive, t.literal->atom.predicate));
                    arg(t.node);
                    args(t.literal->atom.arguments);
                    break;
                case TargetSource::states:
                    // The state target gets one instance per object, so n objects give n
                    // instances.
                    for (std::int64_t o = 0; o < n_.objects; ++o) {
                        push(v_.target_state_rel);
                        arg(t.node);
                        arg(o);
                    }
                    break;
                case TargetSource::history:
                    break;  // the history node is the target; its literals are already linked
            }
        }
    }

    // Zarn edges run from each anchor to each object, from each anchor to every target whose
    // source is enabled (history targets included), and between every ordered pair of distinct
    // anchors. For example, 2 anchors and 3 objects give 6 anchor-object and 2 anchor-anchor
    // instances.
    void emit_zarn() {
        if (!v_.include_zarn_edges) return;
        for (std::int64_t a = 0; a < n_.anchors; ++a)
            for (std::int64_t o = 0; o < n_.objects; ++o) {
                push(v_.zarn_nn_rel);
                arg(n_.anchors_begin + a);
                arg(o);
            }
        for (std::int64_t a = 0; a < n_.anchors; ++a)
            for (const auto& t : s_.targets)
                if (v_.zarn_target_on[static_cast<std::size_t>(t.source)]) {
                    push(v_.zarn_tn_rel);
                    arg(n_.anchors_begin + a);
                    arg(t.node);
                }
        for (std::int64_t a = 0; a < n_.anchors; ++a)
            for (std::int64_t b = 0; b < n_.anchors; ++b)
                if (a != b) {
                    push(v_.zarn_rr_rel);
                    arg(n_.anchors_begin + a);
                    arg(n_.anchors_begin + b);
                }
    }

    const SemanticVocabulary& v_;
    const SemanticFlatRelationInput& in_;
    SemanticStateScratch& s_;
    // This aliases s_.nodes, so plan writes the layout straight into the caller's scratch.
    SemanticStateNodes& n_;
};

}  // namespace

void collect_semantic_state(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                            SemanticStateScratch& out) {
    // Validation comes before any reset, so invalid input throws before the scratch is touched.
    validate_semantic_input(vocab, input);
    // Facts are loaded before emitting, because goal emission tests membership against them.
    out.facts.assign(input.state_facts);
    out.nodes = SemanticStateNodes{};
    out.kept_history.clear();
    out.targets.clear();
    out.instances.clear();
    StateEmitter emitter(vocab, input, out);
    emitter.plan();
    emitter.emit();
}

std::string semantic_target_text(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                 const SemanticTarget& target) {
    const auto& ctx = *vocab.context;
    switch (target.source) {
        case TargetSource::actions: {
            const auto& ga = input.actions[static_cast<std::size_t>(target.item)];
            return naming::format_action_text(ctx.actions[static_cast<std::size_t>(ga.action)].name,
                                              ga.arguments.size(), [&](std::size_t i) -> const std::string& {
                                                  return input.objects[static_cast<std::size_t>(ga.arguments[i])];
                                              });
        }
        case TargetSource::goals:
        case TargetSource::subgoals: {
            const auto& atom = target.literal->atom;
            return naming::format_literal_text(
                target.literal->positive, ctx.predicates[static_cast<std::size_t>(atom.predicate)].name,
                atom.arguments.size(),
                [&](std::size_t i) -> const std::string& {
                    return input.objects[static_cast<std::size_t>(atom.arguments[i])];
                },
                target.level);
        }
        case TargetSource::states: return std::string(naming::kStateTargetText);
        case TargetSource::history:
            // target.item indexes input.history, so the text matches the name given to that
            // history node.
            return std::string(naming::kHistoryNodePrefix) +
                   std::to_string(input.history[static_cast<std::size_t>(target.item)].dt);
    }
    // Only reached for a source value outside the listed cases; it yields an empty string.
    return {};
}

void semantic_state_node_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                               const SemanticStateScratch& state, std::vector<std::string>& out,
                               const std::vector<std::string>* target_texts) {
    out.clear();
    // Names are appended in node-id order, so the vector ends with one name per node.
    out.reserve(static_cast<std::size_t>(state.nodes.total));
    append_semantic_state_node_names(vocab, input, state, out, target_texts);
}

void append_semantic_state_node_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                      const SemanticStateScratch& state, std::vector<std::string>& out,
                                      const std::vector<std::string>* target_texts) {
    // Objects come first, matching node ids 0 up to the object count.
    out.insert(out.end(), input.objects.begin(), input.objects.end());
    append_semantic_state_symbol_names(vocab, input, state, out, target_texts);
}

void append_semantic_state_symbol_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                        const SemanticStateScratch& state, std::vector<std::string>& out,
                                        const std::vector<std::string>* target_texts) {
    out.insert(out.end(), vocab.anchor_names.begin(), vocab.anchor_names.end());
    for (auto i : state.kept_history) {
        auto& name = out.emplace_back(naming::kHistoryNodePrefix);
        name += std::to_string(input.history[static_cast<std::size_t>(i)].dt);
    }
    for (std::size_t k = 0; k < state.targets.size(); ++k) {
        const auto& t = state.targets[k];
        // History targets are skipped because their nodes were already named in the history loop
        // above.
        if (t.node < state.nodes.targets_begin) continue;
        // When given, target_texts is indexed by position in state.targets, history targets
        // included, so it must match that list in size and order.
        const std::string text = target_texts != nullptr ? std::string() : semantic_target_text(vocab, input, t);
        const std::string& body = target_texts != nullptr ? (*target_texts)[k] : text;
        auto& name = out.emplace_back();
        name.reserve(vocab.target_prefix.size() + body.size());
        name.append(vocab.target_prefix).append(body);
    }
}

void semantic_state_role_features(const SemanticVocabulary& vocab, const SemanticStateNodes& nodes,
                                  std::vector<float>& out) {
    // Each node gets a one-hot row of kNumSlotRoles floats, set at the role that nodes.role
    // reports for it.
    out.assign(static_cast<std::size_t>(nodes.total) * kNumSlotRoles, 0.0f);
    for (std::int64_t i = 0; i < nodes.total; ++i)
        out[static_cast<std::size_t>(i) * kNumSlotRoles + static_cast<std::size_t>(nodes.role(i, vocab.anchor_role))] =
            1.0f;
}

}  // namespace vantrel
