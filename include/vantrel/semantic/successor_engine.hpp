#pragma once
// The planner-independent successor hypergraph encoder: a state and one successor of it
// become one hypergraph of kind "hetero". The current state is encoded as by the hypergraph
// engine; the successor adds relations named with the configured suffix: its facts
// ("on[suc]"), or the facts the transition added and deleted ("[+]on[suc]", "[-]on[suc]"),
// and optionally the current goals evaluated in the successor ("on[suc][g][sat]", with the
// added_* variants relative to the current state). Goals and actions come from the current
// state; the successor must have the same objects.
//
// Snapshot, update_relations and concurrency as in the hypergraph engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/successor_config.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticSuccessorEngineName = "SemanticSuccessorHGraphEncoderEngine";

class SemanticSuccessorHGraphEncoderEngine {
public:
    SemanticSuccessorHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                         std::vector<SemanticActionSpec> actions,
                                         SemanticSuccessorHGraphEncoderConfig config = {});
    SemanticSuccessorHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                         SemanticSuccessorHGraphEncoderConfig config);
    SemanticSuccessorHGraphEncoderEngine(SemanticSuccessorHGraphEncoderEngine&&) noexcept;
    SemanticSuccessorHGraphEncoderEngine& operator=(SemanticSuccessorHGraphEncoderEngine&&) noexcept;
    SemanticSuccessorHGraphEncoderEngine(const SemanticSuccessorHGraphEncoderEngine&) = delete;
    SemanticSuccessorHGraphEncoderEngine& operator=(const SemanticSuccessorHGraphEncoderEngine&) = delete;
    ~SemanticSuccessorHGraphEncoderEngine();

    const SemanticSuccessorHGraphEncoderConfig& get_config() const;
    const std::vector<SemanticPredicateSpec>& get_predicates() const;
    const std::vector<SemanticActionSpec>& get_actions() const;
    const std::map<std::string, std::int32_t>& get_relation_arities() const;
    void update_relations(std::map<std::string, std::int32_t> relations);
    const std::shared_ptr<const SemanticTaskContext>& task_context() const;
    std::shared_ptr<const SemanticVocabulary> vocabulary() const;

    BatchBuilder::BatchEncoding encode(const SemanticFlatRelationInput& current,
                                       const SemanticFlatRelationInput& successor) const;
    void encode(const SemanticFlatRelationInput& current, const SemanticFlatRelationInput& successor,
                BatchBuilder& builder) const;
    // Pairs the i-th current state with the i-th successor; std::invalid_argument, before
    // anything is encoded, when the lists differ in length.
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticFlatRelationInput>& currents,
                                             const std::vector<SemanticFlatRelationInput>& successors) const;

private:
    struct Impl;
    const Impl& impl() const;
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
