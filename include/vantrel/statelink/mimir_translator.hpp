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
#include "vantrel/statelink/mimir_reading.hpp"

namespace vantrel {

// The record of a reading: the problem's objects and static atoms, the state's facts, the
// goals, subgoal layers, actions and history read. `out` keeps its storage where it can.
void to_semantic_input(const MimirStateReading& reading, const std::shared_ptr<const SemanticTaskContext>& context,
                       std::optional<std::int64_t> history_max_steps, SemanticFlatRelationInput& out);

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

private:
    const char* engine_name_;
    MimirDomainReader reader_;
    std::shared_ptr<const SemanticTaskContext> context_;
    std::uint64_t max_goal_level_;
};

}  // namespace vantrel
