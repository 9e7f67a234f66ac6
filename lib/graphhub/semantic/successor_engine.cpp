/*
 * Encodes a pair of states, current and successor, as one heterogeneous graph. The current state
 * is encoded in full. Successor relations are then added to it: in full mode each successor fact
 * appears under a suffixed relation, and in delta mode only added and deleted facts appear.
 * Optional goal-satisfaction instances compare each goal literal before and after. The relation
 * ids are fixed when the engine is built and kept in Relations, and each pair is collected into
 * per-thread scratch and written out before the next pair overwrites it.
 */
#include "vantrel/semantic/successor_engine.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/semantic/fact_set.hpp"
#include "vantrel/semantic/hetero_batch_writer.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/instance_emission.hpp"
#include "vantrel/semantic/naming.hpp"
#include "vantrel/semantic/state_encoding.hpp"
#include "vantrel/semantic/validation.hpp"

namespace vantrel {

// Ids of the successor's relations; -1 where a variant is not encoded.
struct SemanticSuccessorHGraphEncoderEngine::Relations {
    bool delta_mode = false;
    std::vector<std::int32_t> fact;   // [p], full mode
    std::vector<std::int32_t> delta;  // [deleted * P + p], delta mode
    // The goal index is ((level * kNumGoalDerivations + d) * 2 + negative) * P + p.
    std::vector<std::int32_t> goal;   // indexed as SemanticVocabulary::goal_rel; empty when off
};

namespace {

using SuccessorRelations = SemanticSuccessorHGraphEncoderEngine::Relations;

// A predicate for which predicate_slots yields nothing gets no relation, and its entry stays -1.
SuccessorRelations add_successor_relations(VocabularyBuilder& builder, const SemanticSuccessorHGraphEncoderConfig& c) {
    const SemanticVocabulary& v = builder.peek();
    const auto& predicates = v.context->predicates;
    const std::size_t P = predicates.size();
    const std::string& suffix = c.successor_suffix;
    SuccessorRelations out;
    out.fact.assign(P, -1);
    // Both tables are sized whatever the mode, so lookups in the unused table just return -1.
    out.delta.assign(2 * P, -1);
    out.delta_mode = c.successor_mode == SemanticSuccessorMode::delta;
    if (!out.delta_mode) {
        for (std::size_t p = 0; p < P; ++p)
            if (auto roles = builder.predicate_slots(p))
                out.fact[p] = builder.add_relation(
                    naming::format_predicate(predicates[p].name, std::nullopt, std::nullopt, std::nullopt, suffix),
                    RelationSource::states, predicates[p].arity, *roles);
    } else {
        // Added facts go in row 0 under the positive polarity tag and deleted facts in row 1. For
        // example, with P = 4, a deleted predicate 2 uses index 6.
        for (bool added : {true, false})
            for (std::size_t p = 0; p < P; ++p)
                if (auto roles = builder.predicate_slots(p))
                    out.delta[(added ? 0 : 1) * P + p] = builder.add_relation(
                        naming::format_predicate(predicates[p].name, std::nullopt, std::nullopt, added, suffix),
                        RelationSource::states, predicates[p].arity, *roles);
    }
    if (!c.include_successor_goal_satisfaction) return out;
    // L counts the top-level goals as level 0 plus every subgoal level.
    const auto L = static_cast<std::size_t>(v.max_goal_level) + 1;
    out.goal.assign(L * kNumGoalDerivations * 2 * P, -1);
    // Without support literals only positive literals get relations, and their names carry no
    // polarity tag.
    const std::vector<bool> polarities = v.support_literals ? std::vector<bool>{true, false} : std::vector<bool>{true};
    for (std::size_t level = 0; level < L; ++level)
        for (std::size_t d = 1; d < kNumGoalDerivations; ++d) {  // the plain variant is the current goal's
            if (!v.derivation_on[d]) continue;
            for (bool positive : polarities)
                for (std::size_t p = 0; p < P; ++p)
                    if (auto roles = builder.predicate_slots(p))
                        out.goal[((level * kNumGoalDerivations + d) * 2 + (positive ? 0 : 1)) * P + p] =
                            builder.add_relation(
                                naming::goal_relation_name(predicates[p].name, static_cast<std::int64_t>(level),
                                                           static_cast<GoalDerivation>(d),
                                                           v.support_literals ? std::optional(positive) : std::nullopt,
                                                           suffix),
                                level == 0 ? RelationSource::goals : RelationSource::subgoals, predicates[p].arity,
                                *roles);
        }
    return out;
}

struct SuccessorScratch {
    SemanticStateScratch state;
    SemanticFactSet successor_facts;
};

SuccessorScratch& scratch() {
    // Each thread reuses one scratch, so a returned state stays valid only until the same thread
    // collects another pair.
    thread_local SuccessorScratch s;
    return s;
}

class SuccessorEmitter {
public:
    SuccessorEmitter(const SemanticVocabulary& v, const SuccessorRelations& rels, const SemanticFlatRelationInput& current,
                     const SemanticFlatRelationInput& successor, SuccessorScratch& s)
        : v_(v), rels_(rels), current_(current), successor_(successor), s_(s) {}

    void emit() {
        // These instances are appended after those collect_semantic_state already wrote for the
        // current state.
        const auto& now = s_.successor_facts;
        const auto& before = s_.state.facts;
        if (!rels_.delta_mode) {
            for (auto i : now.unique()) {
                const auto& atom = successor_.state_facts[i];
                atom_instance(rels_.fact[static_cast<std::size_t>(atom.predicate)], atom);
            }
        } else {
            for (auto i : now.unique()) {
                const auto& atom = successor_.state_facts[i];
                // In delta mode a fact is added when it is in the successor but not the current
                // state. Deleted facts, found the other way round, use row P + p.
                if (!before.contains(atom)) atom_instance(rels_.delta[static_cast<std::size_t>(atom.predicate)], atom);
            }
            const std::size_t P = v_.num_predicates();
            for (auto i : before.unique()) {
                const auto& atom = current_.state_facts[i];
                if (!now.contains(atom)) atom_instance(rels_.delta[P + static_cast<std::size_t>(atom.predicate)], atom);
            }
        }
        // An empty goal table means successor goal satisfaction was turned off at construction.
        if (rels_.goal.empty()) return;
        goal_instances(current_.goals, 0);
        // Subgoal layers are capped as in the current-state encoding, so both encodings cover the
        // same levels.
        const auto layers = std::min(current_.subgoal_layers.size(), static_cast<std::size_t>(v_.max_goal_level));
        for (std::size_t k = 0; k < layers; ++k)
            goal_instances(current_.subgoal_layers[k], static_cast<std::int64_t>(k) + 1);
    }

private:
    void atom_instance(std::int32_t rel, const SemanticAtom& atom) {
        if (rel < 0) return;
        const auto anchor = v_.predicate_anchor[static_cast<std::size_t>(atom.predicate)];
        // Successor atoms reuse the current state's node ids; zero-argument atoms attach to their
        // predicate's anchor.
        emit_atom_instance(s_.state.instances, rel, {}, atom.arguments, s_.state.nodes.anchors_begin + anchor);
    }

    void goal_instances(const std::vector<SemanticLiteral>& literals, std::int64_t level) {
        const std::size_t P = v_.num_predicates();
        for (const auto& l : literals) {
            // now and before are the literal's truth after and before the step;
            // goal_derivation_holds chooses among the non-plain derivations from this pair.
            const bool now = s_.successor_facts.contains(l.atom) == l.positive;
            const bool before = s_.state.facts.contains(l.atom) == l.positive;
            for (std::size_t d = 1; d < kNumGoalDerivations; ++d) {
                if (!goal_derivation_holds(static_cast<GoalDerivation>(d), now, before)) continue;
                const auto index = ((static_cast<std::size_t>(level) * kNumGoalDerivations + d) * 2 +
                                    (l.positive ? 0 : 1)) * P + static_cast<std::size_t>(l.atom.predicate);
                atom_instance(rels_.goal[index], l.atom);
            }
        }
    }

    const SemanticVocabulary& v_;
    const SuccessorRelations& rels_;
    const SemanticFlatRelationInput& current_;
    const SemanticFlatRelationInput& successor_;
    SuccessorScratch& s_;
};

// Collects the pair into the thread's scratch, whose state it returns.
const SemanticStateScratch& collect_pair(const HeteroLayout& layout, const SuccessorRelations& relations,
                                         const SemanticFlatRelationInput& current,
                                         const SemanticFlatRelationInput& successor) {
    const SemanticVocabulary& vocab = *layout.vocab;
    SuccessorScratch& s = scratch();
    // The current state is fully validated and encoded first. The successor only needs valid
    // facts, and its errors are prefixed with "successor.".
    collect_semantic_state(vocab, current, s.state);
    // Objects must match exactly and in order, because successor atoms are emitted against the
    // current state's object nodes.
    if (successor.objects != current.objects)
        throw std::invalid_argument(
            fmt::format("{}: successor objects differ from current objects", vocab.engine_name));
    const SemanticInputParts facts_only{true, false, false, false, false};
    validate_semantic_input(vocab, successor, facts_only, "successor.");
    s.successor_facts.assign(successor.state_facts);
    SuccessorEmitter(vocab, relations, current, successor, s).emit();
    return s.state;
}

BatchBuilder::BatchEncoding encode_pairs(const HeteroLayout& layout, const SuccessorRelations& relations,
                                         RecordPointers<SemanticFlatRelationInput> currents,
                                         RecordPointers<SemanticFlatRelationInput> successors) {
    HeteroBatchWriter writer(layout, currents.size());
    for (std::size_t i = 0; i < currents.size(); ++i)
        write_hetero_state(layout, *currents[i], collect_pair(layout, relations, *currents[i], *successors[i]), writer);
    return writer.finish();
}

}  // namespace

SemanticSuccessorHGraphEncoderEngine::SemanticSuccessorHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                                                           std::vector<SemanticActionSpec> actions,
                                                                           SemanticSuccessorHGraphEncoderConfig config)
    : SemanticSuccessorHGraphEncoderEngine(make_semantic_task_context(std::move(predicates), std::move(actions)),
                                           std::move(config)) {}

SemanticSuccessorHGraphEncoderEngine::SemanticSuccessorHGraphEncoderEngine(
    std::shared_ptr<const SemanticTaskContext> context, SemanticSuccessorHGraphEncoderConfig config,
    const char* engine_name)
    : HGraphEngineBase(engine_name) {
    // The suffix is checked before any relation is built from it.
    check_relation_name_option(engine_name, "successor_suffix", config.successor_suffix);
    VocabularyBuilder builder(require(context), hgraph_vocabulary_options(config, engine_name));
    // Core relations are added first, so the successor relations get ids after them.
    builder.add_core_relations();
    // Successor ids must be taken before finish, which consumes the builder.
    relations_ = std::make_unique<const Relations>(add_successor_relations(builder, config));
    auto layout =
        make_hetero_layout(std::move(builder).finish(), hgraph_layout_options(config, "semantic_successor_hgraph"));
    init(std::move(layout), std::move(context), std::move(config));
}

SemanticSuccessorHGraphEncoderEngine::SemanticSuccessorHGraphEncoderEngine(
    SemanticSuccessorHGraphEncoderEngine&&) noexcept = default;
SemanticSuccessorHGraphEncoderEngine& SemanticSuccessorHGraphEncoderEngine::operator=(
    SemanticSuccessorHGraphEncoderEngine&&) noexcept = default;
SemanticSuccessorHGraphEncoderEngine::~SemanticSuccessorHGraphEncoderEngine() = default;

void SemanticSuccessorHGraphEncoderEngine::encode(const SemanticFlatRelationInput& current,
                                                  const SemanticFlatRelationInput& successor,
                                                  BatchBuilder& builder) const {
    const auto layout = shared().table.current();  // refuses a moved-from engine first
    HeteroSlots slots;
    // This writes into the caller's builder through a local slot set instead of returning a new
    // encoding.
    write_hetero_state(*layout, current, collect_pair(*layout, *relations_, current, successor), slots, builder, true);
}

BatchBuilder::BatchEncoding SemanticSuccessorHGraphEncoderEngine::encode(
    const SemanticFlatRelationInput& current, const SemanticFlatRelationInput& successor) const {
    const auto layout = shared().table.current();
    // The array holds current then successor, viewed as two one-element ranges.
    const SemanticFlatRelationInput* one[2] = {&current, &successor};
    return encode_pairs(*layout, *relations_, RecordPointers<SemanticFlatRelationInput>(one, 1),
                        RecordPointers<SemanticFlatRelationInput>(one + 1, 1));
}

BatchBuilder::BatchEncoding SemanticSuccessorHGraphEncoderEngine::encode_batch(
    const std::vector<SemanticFlatRelationInput>& currents,
    const std::vector<SemanticFlatRelationInput>& successors) const {
    return encode_batch(record_pointers(currents), record_pointers(successors));
}

BatchBuilder::BatchEncoding SemanticSuccessorHGraphEncoderEngine::encode_batch(
    RecordPointers<SemanticFlatRelationInput> currents, RecordPointers<SemanticFlatRelationInput> successors) const {
    const auto layout = shared().table.current();
    // Mismatched lengths are refused before anything is encoded.
    if (currents.size() != successors.size())
        throw std::invalid_argument(fmt::format("{}: currents and successors differ in length ({} vs {})",
                                                layout->vocab->engine_name, currents.size(), successors.size()));
    return encode_pairs(*layout, *relations_, currents, successors);
}

}  // namespace vantrel
