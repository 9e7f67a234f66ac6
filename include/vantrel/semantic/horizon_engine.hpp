#pragma once
// The planner-independent horizon hypergraph encoder: a SemanticTransitionDAG (a root state
// and the states reached from it) becomes one hypergraph of kind "hetero" in the layout of
// hetero_layout.hpp, with the nodes and instances of horizon_encoding.hpp; state nodes are
// nodes of the symbol type, with role state. The graph is validated again at every encode,
// since node views can change it after construction.
//
// Snapshot, update_relations and concurrency as in the hypergraph engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/transition_dag.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticHorizonEngineName = "SemanticHorizonHGraphEncoderEngine";

class SemanticHorizonHGraphEncoderEngine {
public:
    SemanticHorizonHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                       std::vector<SemanticActionSpec> actions,
                                       SemanticHorizonHGraphEncoderConfig config = {});
    SemanticHorizonHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                       SemanticHorizonHGraphEncoderConfig config);
    SemanticHorizonHGraphEncoderEngine(SemanticHorizonHGraphEncoderEngine&&) noexcept;
    SemanticHorizonHGraphEncoderEngine& operator=(SemanticHorizonHGraphEncoderEngine&&) noexcept;
    SemanticHorizonHGraphEncoderEngine(const SemanticHorizonHGraphEncoderEngine&) = delete;
    SemanticHorizonHGraphEncoderEngine& operator=(const SemanticHorizonHGraphEncoderEngine&) = delete;
    ~SemanticHorizonHGraphEncoderEngine();

    const SemanticHorizonHGraphEncoderConfig& get_config() const;
    const std::vector<SemanticPredicateSpec>& get_predicates() const;
    const std::vector<SemanticActionSpec>& get_actions() const;
    const std::map<std::string, std::int32_t>& get_relation_arities() const;
    void update_relations(std::map<std::string, std::int32_t> relations);
    const std::shared_ptr<const SemanticTaskContext>& task_context() const;
    std::shared_ptr<const SemanticVocabulary> vocabulary() const;

    BatchBuilder::BatchEncoding encode(const SemanticTransitionDAG& dag) const;
    void encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const;
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticTransitionDAG>& dags) const;

private:
    struct Impl;
    const Impl& impl() const;
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
