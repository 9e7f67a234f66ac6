/*
 * Converts compact tuple-style records into the semantic input structure the encoder reads. State
 * facts and ground actions go through one template that stores the index in the right field. Goal
 * literals and every subgoal layer and history entry go through the literal converter. Object
 * names are moved in, and all other data is copied.
 */
#include "vantrel/semantic/records.hpp"

#include <type_traits>
#include <utility>

namespace vantrel {

namespace {

// Built in place: the arguments are copied once, straight into the stored record.
template <class Record>
void append_atom_like(std::vector<Record>& out, std::int64_t index, const SemanticArguments& arguments) {
    // The record is default-constructed in place, then filled through the reference; the reference
    // is used before any further push could move it.
    Record& record = out.emplace_back();
    // Ground actions keep their index in the action field; every other record keeps it in the
    // predicate field.
    if constexpr (std::is_same_v<Record, SemanticGroundAction>)
        record.action = index;
    else
        record.predicate = index;
    record.arguments = arguments;
}

std::vector<SemanticLiteral> literals_from_compact(const std::vector<CompactLiteral>& compact) {
    std::vector<SemanticLiteral> out;
    out.reserve(compact.size());
    // Each compact literal unpacks as predicate, arguments, polarity, in that order.
    for (const auto& [predicate, arguments, positive] : compact) {
        SemanticLiteral& literal = out.emplace_back();
        literal.atom.predicate = predicate;
        literal.atom.arguments = arguments;
        literal.positive = positive;
    }
    return out;
}

}  // namespace

SemanticFlatRelationInput semantic_flat_relation_input_from_compact(
    std::vector<std::string> objects, const std::vector<CompactAtom>& state_facts,
    const std::vector<CompactLiteral>& goals, const std::vector<CompactAtom>& actions,
    const std::vector<std::vector<CompactLiteral>>& subgoal_layers,
    const std::vector<CompactHistoryEntry>& history, std::optional<std::int64_t> history_max_steps) {
    SemanticFlatRelationInput input;
    // Only the object names are moved; the caller's vector is left in a moved-from state.
    input.objects = std::move(objects);
    input.state_facts.reserve(state_facts.size());
    for (const auto& [predicate, arguments] : state_facts) append_atom_like(input.state_facts, predicate, arguments);
    input.goals = literals_from_compact(goals);
    input.actions.reserve(actions.size());
    for (const auto& [action, arguments] : actions) append_atom_like(input.actions, action, arguments);
    input.subgoal_layers.reserve(subgoal_layers.size());
    // Layers keep their order, so layer k here is still layer k of the input.
    for (const auto& layer : subgoal_layers) input.subgoal_layers.push_back(literals_from_compact(layer));
    input.history.reserve(history.size());
    // The step offset dt is copied unchanged, and the literals are converted one by one.
    for (const auto& [dt, literals] : history) input.history.push_back(SemanticHistoryEntry{dt, literals_from_compact(literals)});
    input.history_max_steps = history_max_steps;
    return input;
}

}  // namespace vantrel
