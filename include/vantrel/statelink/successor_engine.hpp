#pragma once
// The successor hypergraph encoder of Mimir states (graph kind "hetero"): a state with one
// successor of its problem and its goals, over the landed SemanticSuccessorHGraphEncoderEngine.
// The current state is translated with its goals, the successor with its objects and facts:
// the Semantic engine gives the same graph for the two records. Whether the successor is
// reachable by one action is not checked.
//
// As a HGraphEncoderEngine (hgraph_family_engine.hpp) it encodes single states with the
// hypergraph options of its configuration; its relation dictionary and
// update_relations are the successor table's, which that hypergraph part never sees.
//
// Snapshot and threads as in the hypergraph engine. Mimir is read with the interpreter lock
// held; what was read is translated and encoded without it (the builder forms, the streams).

#include <memory>

#include "vantrel/batch_builder.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/successor_engine.hpp"
#include "vantrel/statelink/hgraph_family_engine.hpp"

namespace vantrel {

inline constexpr const char* kSuccessorEngineName = "SuccessorHGraphEncoderEngine";

class SuccessorHGraphEncoderEngine
    : public HGraphFamilyEngine<SuccessorEncoderConfig, SemanticSuccessorHGraphEncoderEngine> {
public:
    using Mode = SuccessorEncoderMode;

    explicit SuccessorHGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit SuccessorHGraphEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                          Config config = {});
    SuccessorHGraphEncoderEngine(SuccessorHGraphEncoderEngine&&) noexcept;
    SuccessorHGraphEncoderEngine& operator=(SuccessorHGraphEncoderEngine&&) noexcept;
    ~SuccessorHGraphEncoderEngine() override;

    // The transition's graph into the builder's open graph; the caller sets the graph kind
    // and closes the graph. A refused transition leaves the builder unchanged.
    void encode(const mimir::search::State& current, const mimir::search::State& successor, const GoalInputs& goals,
                BatchBuilder& builder) const;
    // The finished batch, one graph per state and its successor.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(
        const batch_input::parsed::SuccessorBatchInputs& bundle) const;

    // The two halves of every encode of a transition: reading the states and goals, which
    // needs the interpreter lock, and their records, which touch neither Python nor Mimir.
    void read_pair(const mimir::search::State& current, const mimir::search::State& successor,
                   const GoalInputs& goals, MimirPairReading& out) const;
    [[nodiscard]] SemanticTransitionPair to_semantic_pair(const MimirPairReading& reading) const {
        return translator().to_semantic_pair(reading);
    }
    [[nodiscard]] const SemanticSuccessorHGraphEncoderEngine& semantic_successor_engine() const noexcept {
        return family_engine();
    }
};

}  // namespace vantrel
