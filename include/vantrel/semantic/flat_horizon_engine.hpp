#pragma once
// The planner-independent flat horizon encoder: a SemanticTransitionDAG becomes one graph of
// kind "flat" in the layout of flat_layout.hpp, with the nodes and instances of
// horizon_encoding.hpp (state nodes have role state) and the per-graph state fields of the
// horizon engines. The graph is validated again at every encode.
//
// Snapshot and concurrency as in the flat-relation engine; the relation table never changes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/transition_dag.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticFlatHorizonEngineName = "SemanticFlatHorizonEncoderEngine";

class SemanticFlatHorizonEncoderEngine {
public:
    SemanticFlatHorizonEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                     std::vector<SemanticActionSpec> actions,
                                     SemanticFlatHorizonEncoderConfig config = {});
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticFlatHorizonEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                     SemanticFlatHorizonEncoderConfig config,
                                     const char* engine_name = kSemanticFlatHorizonEngineName);
    SemanticFlatHorizonEncoderEngine(SemanticFlatHorizonEncoderEngine&&) noexcept;
    SemanticFlatHorizonEncoderEngine& operator=(SemanticFlatHorizonEncoderEngine&&) noexcept;
    SemanticFlatHorizonEncoderEngine(const SemanticFlatHorizonEncoderEngine&) = delete;
    SemanticFlatHorizonEncoderEngine& operator=(const SemanticFlatHorizonEncoderEngine&) = delete;
    ~SemanticFlatHorizonEncoderEngine();

    const SemanticFlatHorizonEncoderConfig& get_config() const;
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
    BatchBuilder::BatchEncoding encode(const SemanticTransitionDAG& dag) const;
    // Writes the graph into the builder's open graph; sets no graph kind and does not close
    // the graph. A refused graph leaves the builder unchanged.
    void encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const;
    // One graph per DAG, in order, finalised.
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticTransitionDAG>& dags) const;
    // The same over records held elsewhere (the items of a Python sequence), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticTransitionDAG> dags) const;
    // As the flat-relation engine's: adds the relation tables, idempotent.
    void finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const;

private:
    struct Impl;
    const Impl& impl() const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
