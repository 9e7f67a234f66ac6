#pragma once
// The flat horizon encoder of Mimir states (graph kind "flat"): a root state with the states a
// search reached from it (a TransitionDAG rooted at it) and its goals, over the landed
// SemanticFlatHorizonEncoderEngine, whose relation tables it shows. The graph is translated
// into a SemanticTransitionDAG (see MimirDomainReader::read_dag): the Semantic engine gives
// the same graph for it.
//
// Its configuration has no target or anchor sources: it makes no target nodes (the Semantic
// defaults). Snapshot and threads as in the flat-relation engine. Mimir is read with the
// interpreter lock held; what was read is translated and encoded without it (the builder
// forms, the stream).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/statelink/encoder_configs.hpp"
#include "vantrel/statelink/flat_tables.hpp"
#include "vantrel/statelink/mimir_translator.hpp"
#include "vantrel/statelink/relation_dict.hpp"

namespace vantrel {

inline constexpr const char* kFlatHorizonEngineName = "FlatHorizonEncoderEngine";

class FlatHorizonEncoderEngine : public FlatRelationTables<FlatHorizonEncoderEngine> {
public:
    using Config = FlatHorizonEncoderConfig;
    using Mode = FlatHorizonEncoderMode;

    explicit FlatHorizonEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit FlatHorizonEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                      Config config = {});

    [[nodiscard]] const Config& get_config() const noexcept { return config_; }
    [[nodiscard]] Config& mutable_config() noexcept { return config_; }
    [[nodiscard]] const RelationDict& get_relation_dict() const noexcept { return relation_dict_; }

    // The graph of `root` and `dag` into the builder's open graph; the caller sets the graph
    // kind, closes the graph and finalises what it builds. A refused graph leaves the builder
    // unchanged.
    void encode(const mimir::search::State& root, const TransitionDAG& dag, const GoalInputs& goals,
                BatchBuilder& builder) const;
    // The finished and finalised batch, one graph per root.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(const batch_input::parsed::HorizonBatchInputs& bundle) const;
    // Adds the relation tables to a built "flat" encoding; idempotent. std::invalid_argument
    // for another graph kind or another engine's table.
    void finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const;

    // The two halves of every encode of a graph: reading the root, its DAG (null: the root
    // alone) and its goals, which needs the interpreter lock, and the Semantic graph of the
    // reading, which touches neither Python nor Mimir.
    void read_dag(const mimir::search::State& root, const TransitionDAG* dag, const GoalInputs& goals,
                  MimirDagReading& out) const;
    [[nodiscard]] SemanticTransitionDAG to_semantic_dag(const MimirDagReading& reading) const;
    [[nodiscard]] const SemanticFlatHorizonEncoderEngine& semantic_engine() const noexcept { return engine_; }

private:
    Config config_;
    MimirInputTranslator translator_;
    SemanticFlatHorizonEncoderEngine engine_;
    RelationDict relation_dict_;
};

}  // namespace vantrel
