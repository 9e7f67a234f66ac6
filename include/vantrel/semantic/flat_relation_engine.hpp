#pragma once
// The planner-independent flat-relation encoder. An engine compiles its vocabulary once, at
// construction, and encodes from that snapshot: later changes to the objects returned by
// get_config(), get_predicates() and get_actions() do not change what it encodes.
//
// The engine holds a shared, immutable snapshot and per-thread scratch only, so const
// methods may run concurrently on one engine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticFlatRelationEngineName = "SemanticFlatRelationEncoderEngine";

// The vocabulary options of a flat-relation configuration.
VocabularyOptions flat_relation_vocabulary_options(const FlatRelationEncoderConfig& config, std::string engine_name);
// The compiled vocabulary of a flat-relation engine: the one factory for engines made from
// Python records and from a Tyr task context alike.
std::shared_ptr<const SemanticVocabulary> compile_flat_relation_vocabulary(
    std::shared_ptr<const SemanticTaskContext> context, const FlatRelationEncoderConfig& config,
    std::string engine_name = kSemanticFlatRelationEngineName);

class SemanticFlatRelationEncoderEngine {
public:
    SemanticFlatRelationEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                      std::vector<SemanticActionSpec> actions,
                                      FlatRelationEncoderConfig config = FlatRelationEncoderConfig{});
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticFlatRelationEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                      FlatRelationEncoderConfig config,
                                      const char* engine_name = kSemanticFlatRelationEngineName);
    SemanticFlatRelationEncoderEngine(SemanticFlatRelationEncoderEngine&&) noexcept;
    SemanticFlatRelationEncoderEngine& operator=(SemanticFlatRelationEncoderEngine&&) noexcept;
    SemanticFlatRelationEncoderEngine(const SemanticFlatRelationEncoderEngine&) = delete;
    SemanticFlatRelationEncoderEngine& operator=(const SemanticFlatRelationEncoderEngine&) = delete;
    ~SemanticFlatRelationEncoderEngine();

    const FlatRelationEncoderConfig& get_config() const;
    const std::vector<SemanticPredicateSpec>& get_predicates() const;
    const std::vector<SemanticActionSpec>& get_actions() const;
    const std::vector<std::string>& get_relation_names() const;
    const std::vector<std::int64_t>& get_relation_arities() const;
    const std::vector<std::string>& get_relation_sources() const;
    const std::vector<std::int64_t>& get_relation_logical_arities() const;
    const std::vector<std::int64_t>& get_relation_encoded_arities() const;
    const std::vector<std::int64_t>& get_relation_slot_roles() const;
    const std::vector<std::int64_t>& get_relation_slot_role_offsets() const;
    const std::vector<std::string>& get_slot_role_names() const;
    const std::shared_ptr<const SemanticTaskContext>& task_context() const;
    const std::shared_ptr<const SemanticVocabulary>& vocabulary() const;

    // One graph of kind "flat", finalised.
    BatchBuilder::BatchEncoding encode(const SemanticFlatRelationInput& input) const;
    // Writes the input's graph into the builder's open graph; sets no graph kind and does not
    // close the graph. Invalid input leaves the builder unchanged.
    void encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const;
    // One graph per input, in order, finalised.
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticFlatRelationInput>& inputs) const;
    // The same over records held elsewhere (the items of a Python sequence), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticFlatRelationInput> inputs) const;
    void finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const;

    // What an encode reads: the compiled vocabulary and the layout switches, fixed at construction.
    struct Snapshot;

private:
    struct Impl;
    const Impl& impl() const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
