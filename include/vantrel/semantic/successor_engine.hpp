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
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/hgraph_engine_base.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/successor_config.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticSuccessorEngineName = "SemanticSuccessorHGraphEncoderEngine";

class SemanticSuccessorHGraphEncoderEngine : public HGraphEngineBase<SemanticSuccessorHGraphEncoderConfig> {
public:
    SemanticSuccessorHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                         std::vector<SemanticActionSpec> actions,
                                         SemanticSuccessorHGraphEncoderConfig config = {});
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticSuccessorHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context,
                                         SemanticSuccessorHGraphEncoderConfig config,
                                         const char* engine_name = kSemanticSuccessorEngineName);
    SemanticSuccessorHGraphEncoderEngine(SemanticSuccessorHGraphEncoderEngine&&) noexcept;
    SemanticSuccessorHGraphEncoderEngine& operator=(SemanticSuccessorHGraphEncoderEngine&&) noexcept;
    ~SemanticSuccessorHGraphEncoderEngine();

    BatchBuilder::BatchEncoding encode(const SemanticFlatRelationInput& current,
                                       const SemanticFlatRelationInput& successor) const;
    void encode(const SemanticFlatRelationInput& current, const SemanticFlatRelationInput& successor,
                BatchBuilder& builder) const;
    // Pairs the i-th current state with the i-th successor; std::invalid_argument, before
    // anything is encoded, when the lists differ in length.
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticFlatRelationInput>& currents,
                                             const std::vector<SemanticFlatRelationInput>& successors) const;
    // The same over records held elsewhere (the items of Python sequences), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticFlatRelationInput> currents,
                                             RecordPointers<SemanticFlatRelationInput> successors) const;

    // The ids of the successor's relations, defined by the library.
    struct Relations;

private:
    std::unique_ptr<const Relations> relations_;
};

}  // namespace vantrel
