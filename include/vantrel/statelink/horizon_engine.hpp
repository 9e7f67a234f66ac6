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
// Snapshot, threads and Mimir reads as in the hypergraph engine: translate with the
// interpreter lock held, encode the translation without it.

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

    // What every encode of a graph reads; `dag` null: the one-node graph of the root.
    [[nodiscard]] SemanticTransitionDAG translate_dag(const mimir::search::State& root, const TransitionDAG* dag,
                                                      const GoalInputs& goals) const;
    [[nodiscard]] const SemanticHorizonHGraphEncoderEngine& semantic_horizon_engine() const noexcept {
        return family_engine();
    }
};

}  // namespace vantrel
