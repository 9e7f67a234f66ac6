#pragma once
// Mimir's objects as Semantic input records: a domain's reader (the Mimir world reads) and the
// conversion of its readings into records (here, beside the records). The Mimir-side engines
// hold one each and hand its records to the landed Semantic engines, so that every layout,
// relation name and validation rule is the Semantic engines' own.
//
// Compiled with the Semantic records, never in the Mimir world. Mimir is read under the
// interpreter lock only (see mimir_reading.hpp); the records made are the caller's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/transition_dag.hpp"
#include "vantrel/statelink/mimir_reading.hpp"

namespace vantrel {

// The record of a reading: the problem's objects and static atoms, the state's facts, the
// goals, subgoal layers, actions and history read. `out` keeps its storage where it can.
void to_semantic_input(const MimirStateReading& reading, const std::shared_ptr<const SemanticTaskContext>& context,
                       std::optional<std::int64_t> history_max_steps, SemanticFlatRelationInput& out);

// The record of a state's objects and facts alone (a node below a horizon's root): the
// problem's objects and static atoms, then `facts`. `out` keeps its storage where it can.
void to_semantic_facts(const std::shared_ptr<const MimirProblemTables>& problem, const GroundTuples& facts,
                       const std::shared_ptr<const SemanticTaskContext>& context, SemanticFlatRelationInput& out);

// The Semantic graph of a graph reading: node i is the reading's node i, node 0 carries the
// root's full record, every other node its objects and facts only.
SemanticTransitionDAG to_semantic_dag(const MimirDagReading& reading,
                                      const std::shared_ptr<const SemanticTaskContext>& context);

// The graphs of one horizon batch: `entries[i]` is entry i's graph, held in `graphs` (a graph
// that every entry shares, once).
struct TranslatedDags {
    std::vector<SemanticTransitionDAG> graphs;
    std::vector<const SemanticTransitionDAG*> entries;
};

// A state with one successor: the current state's full record and the successor's objects and
// facts.
struct SemanticTransitionPair {
    SemanticFlatRelationInput current;
    SemanticFlatRelationInput successor;
};

// The pairs of one successor batch: entry i pairs `currents[i]` with `successors[i]` (a
// successor that every state shares, at every entry). The records live in storage this thread
// reuses for every batch of pairs it translates: they are valid until its next one.
struct TranslatedPairs {
    RecordPointers<SemanticFlatRelationInput> currents;
    RecordPointers<SemanticFlatRelationInput> successors;
};

class MimirInputTranslator {
public:
    // Reads the domain's vocabulary and makes the task context of the engine's Semantic engine.
    // `max_goal_level` is the highest goal level read (0 for the colour engines), fixed here
    // like everything else an engine encodes from.
    MimirInputTranslator(const mimir::formalism::DomainImpl& domain, const char* engine_name,
                         std::uint64_t max_goal_level);

    [[nodiscard]] const char* engine_name() const noexcept { return engine_name_; }
    [[nodiscard]] const std::shared_ptr<const SemanticTaskContext>& context() const noexcept { return context_; }
    [[nodiscard]] const MimirDomainReader& reader() const noexcept { return reader_; }

    // The record of one state; the request's max_goal_level is the translator's.
    [[nodiscard]] SemanticFlatRelationInput translate(const mimir::search::State& state, MimirStateRequest request,
                                                      std::optional<std::int64_t> history_max_steps = {}) const;

    // One record per state of a bundle, in order, for an encode_batch of the Semantic engine.
    // The records live in storage this thread reuses for every batch it translates (a batch of
    // large states is megabytes of records, which would otherwise be allocated, faulted in and
    // freed on every call): they are valid until the thread's next translate_batch.
    [[nodiscard]] RecordPointers<SemanticFlatRelationInput> translate_batch(
        const batch_input::parsed::HGraphBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const;
    [[nodiscard]] RecordPointers<SemanticFlatRelationInput> translate_batch(
        const batch_input::parsed::FlatBatchInputs& bundle, std::optional<std::int64_t> history_max_steps) const;
    [[nodiscard]] RecordPointers<SemanticFlatRelationInput> translate_batch(
        const batch_input::parsed::ColorBatchInputs& bundle) const;

    // A root and the DAG rooted at it (null: the root alone), with the request's goals on the
    // root (see MimirDomainReader::read_dag), and its Semantic graph. Only the reading needs
    // the interpreter lock: the graph is made of the reading alone.
    void read_dag(const mimir::search::State& root, const TransitionDAG* dag, MimirStateRequest request,
                  MimirDagReading& out) const;
    [[nodiscard]] SemanticTransitionDAG to_semantic_dag(const MimirDagReading& reading) const;
    [[nodiscard]] TranslatedDags translate_batch(const batch_input::parsed::HorizonBatchInputs& bundle) const;

    // A current state with the request's goals and a successor of its problem, and their
    // records; as for graphs, only the reading needs the lock.
    void read_pair(const mimir::search::State& current, const mimir::search::State& successor,
                   MimirStateRequest request, MimirPairReading& out) const;
    [[nodiscard]] SemanticTransitionPair to_semantic_pair(const MimirPairReading& reading) const;
    [[nodiscard]] TranslatedPairs translate_batch(const batch_input::parsed::SuccessorBatchInputs& bundle) const;

private:
    const char* engine_name_;
    MimirDomainReader reader_;
    std::shared_ptr<const SemanticTaskContext> context_;
    std::uint64_t max_goal_level_;
};

}  // namespace vantrel
