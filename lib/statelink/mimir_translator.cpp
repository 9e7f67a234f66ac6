/*
 * Turns planner state readings into flat relation input records, one at a time or in batches.
 * Batch calls refill thread-local pools of records in place, and each pooled record remembers
 * which problem tables and parts generation it last held. Unchanged objects, static atoms, goals,
 * actions, subgoal layers and history are therefore not rewritten. The reader passes each reading
 * with its entry index to a sink, which fills that record and appends its pointer. The returned
 * pointers refer to the thread's pool, which the next batch call on that thread refills.
 */
#include "vantrel/statelink/mimir_translator.hpp"

#include <cstddef>
#include <utility>

#include "vantrel/semantic/planning_tuple_records.hpp"

namespace vantrel {

namespace {

// These overloads let assign_tuples reach the argument list of each item type by the same call.
SemanticArguments& item_arguments(SemanticAtom& atom) { return atom.arguments; }
SemanticArguments& item_arguments(SemanticLiteral& literal) { return literal.atom.arguments; }
SemanticArguments& item_arguments(SemanticGroundAction& action) { return action.arguments; }

// Tuples written over the atoms `out` holds from `first` on: a reused record keeps the storage of
// its atoms (their arguments fit in place), so a refill allocates nothing.
template <class Item, class Fill>
void assign_tuples(const GroundTuples& tuples, std::vector<Item>& out, std::size_t first, Fill&& fill) {
    // Entries below `first` (static atoms) survive, and any surplus from a longer earlier fill is
    // dropped. For example, 3 static atoms and 5 facts give a size of 8.
    out.resize(first + tuples.size());
    for (std::size_t i = 0; i < tuples.size(); ++i) {
        const auto objects = tuples.objects(i);
        Item& item = out[first + i];
        fill(item, tuples.head(i));
        item_arguments(item).assign(objects.begin(), objects.end());
    }
}

void assign_atoms(const GroundTuples& tuples, std::vector<SemanticAtom>& out, std::size_t first) {
    assign_tuples(tuples, out, first, [](SemanticAtom& atom, std::int64_t head) { atom.predicate = head; });
}

void assign_literals(const GroundLiterals& literals, std::vector<SemanticLiteral>& out) {
    std::size_t i = 0;
    // The counter stays in step with the tuple index because `fill` runs once per tuple, in order,
    // so `positive` needs at least as many entries as there are atoms.
    assign_tuples(literals.atoms, out, 0, [&](SemanticLiteral& literal, std::int64_t head) {
        literal.atom.predicate = head;
        literal.positive = literals.positive[i++];
    });
}

void assign_actions(const GroundTuples& tuples, std::vector<SemanticGroundAction>& out) {
    assign_tuples(tuples, out, 0, [](SemanticGroundAction& action, std::int64_t head) { action.action = head; });
}

// A record filled batch after batch, with what it holds already: the objects and static atoms
// of a problem (the same for every state of it) and the parts of one reading.
struct PooledRecord {
    SemanticFlatRelationInput record;
    // These are the tables whose objects and static atoms the record currently holds; null means
    // none.
    std::shared_ptr<const MimirProblemTables> problem;
    // The value 0 marks a record whose goals, actions, subgoal layers and history have never been
    // filled.
    std::uint64_t parts_generation = 0;
};

struct RecordPool {
    std::vector<PooledRecord> records;
    std::vector<const SemanticFlatRelationInput*> pointers;
};

// A pool's records for `n` entries, none of them taken yet.
void prepare_pool(RecordPool& pool, std::size_t n) {
    // The pool never shrinks, so records past `n` keep their storage for later, larger batches.
    if (pool.records.size() < n) pool.records.resize(n);
    // Only this batch's records are listed, in the order the sink receives them.
    pool.pointers.clear();
}

// What a problem gives every record of its states: its objects, and its static atoms ahead of
// the facts.
void assign_problem(const MimirProblemTables& problem, SemanticFlatRelationInput& out) {
    out.objects = problem.objects;
    // Static atoms occupy positions 0 to k-1, and fill writes the state's facts after them.
    assign_atoms(problem.static_atoms, out.state_facts, 0);
}

void fill(const MimirStateReading& reading, const std::shared_ptr<const SemanticTaskContext>& context,
          std::optional<std::int64_t> history_max_steps, PooledRecord& pooled) {
    SemanticFlatRelationInput& out = pooled.record;
    const MimirProblemTables& problem = *reading.problem;
    // Comparing first avoids touching the reference count when the context is unchanged.
    if (out.task_context != context) out.task_context = context;
    // Matching pointers mean the same tables object, so the copy of objects and static atoms is
    // skipped.
    if (pooled.problem != reading.problem) {
        assign_problem(problem, out);
        pooled.problem = reading.problem;
    }
    // Facts differ from state to state, so they are rewritten every time, starting after the
    // static atoms.
    assign_atoms(reading.facts, out.state_facts, problem.static_atoms.size());
    // A generation of 0 never counts as a match, so such a reading always refills. A record at
    // generation 7 skips the refill for another reading at 7 but refills for 8.
    if (pooled.parts_generation == 0 || pooled.parts_generation != reading.parts_generation) {
        assign_literals(reading.goals, out.goals);
        assign_actions(reading.actions, out.actions);
        // Resizing drops layers left over from a reading that had more of them.
        out.subgoal_layers.resize(reading.subgoal_layers.size());
        for (std::size_t j = 0; j < reading.subgoal_layers.size(); ++j)
            assign_literals(reading.subgoal_layers[j], out.subgoal_layers[j]);
        out.history.resize(reading.history.size());
        for (std::size_t j = 0; j < reading.history.size(); ++j) {
            out.history[j].dt = reading.history[j].dt;
            assign_literals(reading.history[j].literals, out.history[j].literals);
        }
        pooled.parts_generation = reading.parts_generation;
    }
    out.implicit_goals = false;
    out.history_max_steps = history_max_steps;
}

// The reader hands the readings over one at a time; each is turned into its record at once.
auto pool_sink(RecordPool& pool, const std::shared_ptr<const SemanticTaskContext>& context,
               std::optional<std::int64_t> history_max_steps) {
    // Pool and context are captured by reference, so the sink may be called only while both live,
    // as it is within read_batch.
    return [&pool, &context, history_max_steps](std::size_t i, const MimirStateReading& reading) {
        fill(reading, context, history_max_steps, pool.records[i]);
        pool.pointers.push_back(&pool.records[i].record);
    };
}

RecordPointers<SemanticFlatRelationInput> pointers_of(const RecordPool& pool) {
    return RecordPointers<SemanticFlatRelationInput>(pool.pointers.data(), pool.pointers.size());
}

template <class Bundle, class... Limits>
RecordPointers<SemanticFlatRelationInput> translate_bundle(const MimirDomainReader& reader,
                                                           const std::shared_ptr<const SemanticTaskContext>& context,
                                                           const Bundle& bundle,
                                                           std::optional<std::int64_t> history_max_steps,
                                                           Limits... limits) {
    // Each thread gets its own pool, so concurrent batches on different threads never share
    // records.
    thread_local RecordPool pool;
    prepare_pool(pool, batch_size(bundle));
    reader.read_batch(bundle, limits..., pool_sink(pool, context, history_max_steps));
    return pointers_of(pool);
}

}  // namespace

void to_semantic_input(const MimirStateReading& reading, const std::shared_ptr<const SemanticTaskContext>& context,
                       std::optional<std::int64_t> history_max_steps, SemanticFlatRelationInput& out) {
    // A null problem and generation 0 force every part to be rewritten, while the moved-in record
    // lends its vectors' storage.
    PooledRecord pooled{std::move(out), nullptr, 0};
    fill(reading, context, history_max_steps, pooled);
    out = std::move(pooled.record);
}

// Only the context, objects, static atoms and facts are set; other fields of `out` keep what they
// held.
void to_semantic_facts(const std::shared_ptr<const MimirProblemTables>& problem, const GroundTuples& facts,
                       const std::shared_ptr<const SemanticTaskContext>& context, SemanticFlatRelationInput& out) {
    out.task_context = context;
    assign_problem(*problem, out);
    assign_atoms(facts, out.state_facts, problem->static_atoms.size());
}

// context_ is built from reader_'s vocabulary, so reader_ must be declared before context_ to be
// initialized first.
MimirInputTranslator::MimirInputTranslator(const mimir::formalism::DomainImpl& domain, const char* engine_name,
                                           std::uint64_t max_goal_level)
    : engine_name_(engine_name),
      reader_(domain, engine_name),
      context_(make_semantic_task_context(to_predicate_specs(reader_.vocabulary().predicates),
                                          to_action_specs(reader_.vocabulary().actions))),
      max_goal_level_(max_goal_level) {}

SemanticFlatRelationInput MimirInputTranslator::translate(const mimir::search::State& state, MimirStateRequest request,
                                                          std::optional<std::int64_t> history_max_steps) const {
    // One reading per thread, reused: its storage stays with the thread.
    thread_local MimirStateReading reading;
    // The translator's own goal level replaces whatever the caller put in the request.
    request.max_goal_level = max_goal_level_;
    reader_.read(state, request, reading);
    // The result is a new record each call; only the reading's storage is reused across calls.
    SemanticFlatRelationInput out;
    to_semantic_input(reading, context_, history_max_steps, out);
    return out;
}

RecordPointers<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::HGraphBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const {
    return translate_bundle(reader_, context_, bundle, history_max_steps, max_goal_level_);
}

RecordPointers<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::FlatBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const {
    return translate_bundle(reader_, context_, bundle, history_max_steps, max_goal_level_);
}

RecordPointers<SemanticFlatRelationInput> MimirInputTranslator::translate_batch(
    const batch_input::parsed::ColorBatchInputs& bundle) const {
    // Colour batches are read with no history limit and no goal level passed on.
    return translate_bundle(reader_, context_, bundle, std::nullopt);
}

TranslatedPairs MimirInputTranslator::translate_batch(const batch_input::parsed::SuccessorBatchInputs& bundle) const {
    thread_local RecordPool currents;
    thread_local RecordPool successors;
    const std::size_t n = batch_size(bundle);
    prepare_pool(currents, n);
    prepare_pool(successors, n);
    // Each pair of sinks fills matching indexes in the two pools, currents and successors.
    reader_.read_batch(bundle, max_goal_level_, pool_sink(currents, context_, std::nullopt),
                       pool_sink(successors, context_, std::nullopt));
    // A shared successor was read once, as entry 0's.
    while (successors.pointers.size() < n) successors.pointers.push_back(successors.pointers.front());
    // After padding, a batch of 4 with one successor read yields successor pointers p0, p0, p0,
    // p0. With n of 0 the loop never runs, so front() is not reached.
    return {pointers_of(currents), pointers_of(successors)};
}

}  // namespace vantrel
