#include "vantrel/statelink/mimir_translator.hpp"

#include <cstddef>
#include <utility>

#include "vantrel/semantic/planning_tuple_records.hpp"

namespace vantrel {

namespace {

void assign_literals(const GroundLiterals& literals, std::vector<SemanticLiteral>& out) {
    out.clear();
    out.reserve(literals.atoms.size());
    for (std::size_t i = 0; i < literals.atoms.size(); ++i)
        out.push_back({{literals.atoms.head(i), arguments_of(literals.atoms, i)}, literals.positive[i]});
}

std::shared_ptr<const SemanticTaskContext> context_of(const MimirVocabulary& vocabulary) {
    std::vector<SemanticPredicateSpec> predicates;
    predicates.reserve(vocabulary.predicates.size());
    for (const PredicateEntry& p : vocabulary.predicates)
        predicates.push_back({static_cast<SemanticPredicateCategory>(p.category), p.name, p.arity});
    std::vector<SemanticActionSpec> actions;
    actions.reserve(vocabulary.actions.size());
    for (const ActionEntry& a : vocabulary.actions) actions.push_back({a.name, a.arity});
    return make_semantic_task_context(std::move(predicates), std::move(actions));
}

// The reader hands the readings over one at a time; each is turned into its record at once.
template <class Bundle, class... Limits>
std::vector<SemanticFlatRelationInput> translate_bundle(const MimirDomainReader& reader,
                                                        const std::shared_ptr<const SemanticTaskContext>& context,
                                                        const Bundle& bundle,
                                                        std::optional<std::int64_t> history_max_steps,
                                                        Limits... limits) {
    std::vector<SemanticFlatRelationInput> records(batch_size(bundle));
    reader.read_batch(bundle, limits..., [&](std::size_t i, const MimirStateReading& reading) {
        to_semantic_input(reading, context, history_max_steps, records[i]);
    });
    return records;
}

// A problem's static atoms as Semantic atoms, converted once per thread and problem (every
// record of a problem starts with them); valid until the thread asks for another problem's.
const std::vector<SemanticAtom>& semantic_static_atoms(const std::shared_ptr<const MimirProblemTables>& problem) {
    // The cache holds its problem's tables: a new problem's cannot take their address.
    thread_local std::shared_ptr<const MimirProblemTables> cached;
    thread_local std::vector<SemanticAtom> atoms;
    if (cached != problem) {
        atoms.clear();
        append_atoms(problem->static_atoms, atoms);
        cached = problem;
    }
    return atoms;
}

}  // namespace

void assign_state_facts(const std::shared_ptr<const MimirProblemTables>& problem, const GroundTuples& facts,
                        std::vector<SemanticAtom>& out) {
    const auto& statics = semantic_static_atoms(problem);
    out.clear();
    out.reserve(statics.size() + facts.size());
    out.insert(out.end(), statics.begin(), statics.end());
    append_atoms(facts, out);
}

void to_semantic_input(const MimirStateReading& reading, const std::shared_ptr<const SemanticTaskContext>& context,
                       std::optional<std::int64_t> history_max_steps, SemanticFlatRelationInput& out) {
    out.task_context = context;
    out.objects = reading.problem->objects;
    assign_state_facts(reading.problem, reading.facts, out.state_facts);
    assign_literals(reading.goals, out.goals);
    out.implicit_goals = false;
    out.actions.clear();
    out.actions.reserve(reading.actions.size());
    for (std::size_t i = 0; i < reading.actions.size(); ++i)
        out.actions.push_back({reading.actions.head(i), arguments_of(reading.actions, i)});
    out.subgoal_layers.resize(reading.subgoal_layers.size());
    for (std::size_t j = 0; j < reading.subgoal_layers.size(); ++j)
        assign_literals(reading.subgoal_layers[j], out.subgoal_layers[j]);
    out.history.resize(reading.history.size());
    for (std::size_t j = 0; j < reading.history.size(); ++j) {
        out.history[j].dt = reading.history[j].dt;
        assign_literals(reading.history[j].literals, out.history[j].literals);
    }
    out.history_max_steps = history_max_steps;
}

MimirInputTranslator::MimirInputTranslator(const mimir::formalism::DomainImpl& domain, const char* engine_name,
                                           std::uint64_t max_goal_level)
    : engine_name_(engine_name),
      reader_(domain, engine_name),
      context_(context_of(reader_.vocabulary())),
      max_goal_level_(max_goal_level) {}

SemanticFlatRelationInput MimirInputTranslator::translate(const mimir::search::State& state, MimirStateRequest request,
                                                          std::optional<std::int64_t> history_max_steps) const {
    // One reading per thread, reused: its storage stays with the thread.
    thread_local MimirStateReading reading;
    request.max_goal_level = max_goal_level_;
    reader_.read(state, request, reading);
    SemanticFlatRelationInput out;
    to_semantic_input(reading, context_, history_max_steps, out);
    return out;
}

std::vector<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::HGraphBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const {
    return translate_bundle(reader_, context_, bundle, history_max_steps, max_goal_level_);
}

std::vector<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::FlatBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const {
    return translate_bundle(reader_, context_, bundle, history_max_steps, max_goal_level_);
}

std::vector<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::ColorBatchInputs& bundle) const {
    return translate_bundle(reader_, context_, bundle, std::nullopt);
}

}  // namespace vantrel
