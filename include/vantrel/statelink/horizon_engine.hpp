#pragma once
// The horizon hypergraph encoder of Mimir states (graph kind "hetero"): a root state with the
// states a search reached from it (a TransitionDAG rooted at it) and its goals, over the
// landed SemanticHorizonHGraphEncoderEngine. The graph is translated into a
// SemanticTransitionDAG (see MimirDomainReader::read_dag): the Semantic engine gives the same
// graph for it.
//
// As a HGraphEncoderEngine (hgraph_family_engine.hpp) it encodes single states with the
// hypergraph options of its configuration; its relation dictionary and
// update_relations are the horizon table's, which that hypergraph part never sees.
//
// Snapshot and threads as in the hypergraph engine. Mimir is read with the interpreter lock
// held; what was read is translated and encoded without it (the builder forms, the streams).

#include <memory>

#include "vantrel/batch_builder.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/statelink/hgraph_family_engine.hpp"

namespace vantrel {

inline constexpr const char* kHorizonEngineName = "HorizonHGraphEncoderEngine";

class HorizonHGraphEncoderEngine
    : public HGraphFamilyEngine<HorizonEncoderConfig, SemanticHorizonHGraphEncoderEngine> {
public:
    using Mode = HorizonEncoderMode;

    explicit HorizonHGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit HorizonHGraphEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                        Config config = {});
    HorizonHGraphEncoderEngine(HorizonHGraphEncoderEngine&&) noexcept;
    HorizonHGraphEncoderEngine& operator=(HorizonHGraphEncoderEngine&&) noexcept;
    ~HorizonHGraphEncoderEngine() override;

    // The graph of `root` and `dag` into the builder's open graph; the caller sets the graph
    // kind and closes the graph. A refused graph leaves the builder unchanged.
    void encode(const mimir::search::State& root, const TransitionDAG& dag, const GoalInputs& goals,
                BatchBuilder& builder) const;
    // The finished batch, one graph per root.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(const batch_input::parsed::HorizonBatchInputs& bundle) const;

    // The two halves of every encode of a graph: reading the root, its DAG (null: the root
    // alone) and its goals, which needs the interpreter lock, and the Semantic graph of the
    // reading, which touches neither Python nor Mimir.
    void read_dag(const mimir::search::State& root, const TransitionDAG* dag, const GoalInputs& goals,
                  MimirDagReading& out) const;
    [[nodiscard]] SemanticTransitionDAG to_semantic_dag(const MimirDagReading& reading) const;
    [[nodiscard]] const SemanticHorizonHGraphEncoderEngine& semantic_horizon_engine() const noexcept {
        return family_engine();
    }
};

}  // namespace vantrel
