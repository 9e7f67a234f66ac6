#pragma once
// The planner-independent horizon hypergraph encoder: a SemanticTransitionDAG (a root state
// and the states reached from it) becomes one hypergraph of kind "hetero" in the layout of
// hetero_layout.hpp, with the nodes and instances of horizon_encoding.hpp; state nodes are
// nodes of the symbol type, with role state. The graph is validated again at every encode,
// since node views can change it after construction.
//
// Snapshot, update_relations and concurrency as in the hypergraph engine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/hgraph_engine_base.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/transition_dag.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticHorizonEngineName = "SemanticHorizonHGraphEncoderEngine";

class SemanticHorizonHGraphEncoderEngine : public HGraphEngineBase<SemanticHorizonHGraphEncoderConfig> {
public:
    SemanticHorizonHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                       std::vector<SemanticActionSpec> actions,
                                       SemanticHorizonHGraphEncoderConfig config = {});
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticHorizonHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                       SemanticHorizonHGraphEncoderConfig config,
                                       const char* engine_name = kSemanticHorizonEngineName);
    SemanticHorizonHGraphEncoderEngine(SemanticHorizonHGraphEncoderEngine&&) noexcept;
    SemanticHorizonHGraphEncoderEngine& operator=(SemanticHorizonHGraphEncoderEngine&&) noexcept;
    ~SemanticHorizonHGraphEncoderEngine();

    BatchBuilder::BatchEncoding encode(const SemanticTransitionDAG& dag) const;
    void encode(const SemanticTransitionDAG& dag, BatchBuilder& builder) const;
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticTransitionDAG>& dags) const;
    // The same over records held elsewhere (the items of a Python sequence), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticTransitionDAG> dags) const;

    // The horizon's own relation ids and switches, defined by the library.
    struct Parts;

private:
    std::unique_ptr<const Parts> parts_;
};

}  // namespace vantrel
