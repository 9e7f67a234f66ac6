#pragma once
// The flat-relation encoder of Mimir states (graph kind "flat"), over the landed
// SemanticFlatRelationEncoderEngine: it translates Mimir's states, goals, actions and
// histories into Semantic records, so both give one graph for one state, and shows that
// engine's relation tables.
//
// Snapshot: the engine encodes from what it compiled when it was made; writes through
// mutable_config() are stored and read back only. Mimir is read under the interpreter lock only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/batch_input.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/statelink/flat_tables.hpp"
#include "vantrel/statelink/mimir_translator.hpp"
#include "vantrel/statelink/relation_dict.hpp"

namespace vantrel {

inline constexpr const char* kFlatRelationEngineName = "FlatRelationEncoderEngine";

class FlatRelationEncoderEngine : public FlatRelationTables<FlatRelationEncoderEngine> {
public:
    using Config = FlatRelationEncoderConfig;
    using History = std::span<const batch_input::HistoryItem>;
    using Actions = std::span<const GroundActionPtr>;
    using State = mimir::search::State;

    explicit FlatRelationEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit FlatRelationEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                       Config config = {});

    [[nodiscard]] const Config& get_config() const noexcept { return config_; }
    [[nodiscard]] Config& mutable_config() noexcept { return config_; }
    [[nodiscard]] const RelationDict& get_relation_dict() const noexcept { return relation_dict_; }

    // One state's graph into the builder's open graph; the caller sets the graph kind, closes
    // the graph and finalises what it builds. A refused state leaves the builder unchanged.
    void encode(const State& state, BatchBuilder& builder) const;
    void encode(const State& state, Actions actions, BatchBuilder& builder) const;
    void encode(const State& state, const GoalInputs& goals, BatchBuilder& builder) const;
    void encode(const State& state, const GoalInputs& goals, Actions actions, BatchBuilder& builder) const;
    void encode(const State& state, const GoalInputs& goals, Actions actions, History history,
                std::optional<int> history_max_steps, BatchBuilder& builder) const;
    // The finished and finalised batch, one graph per state.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(const batch_input::parsed::FlatBatchInputs& bundle,
                                                           std::optional<int> history_max_steps = {}) const;
    // Adds the relation tables to a built "flat" encoding; idempotent. std::invalid_argument
    // for another graph kind or another engine's table.
    void finalize_batch_encoding(BatchBuilder::BatchEncoding& encoding) const;

    [[nodiscard]] SemanticFlatRelationInput translate(const State& state, const MimirStateRequest& request,
                                                      std::optional<std::int64_t> history_max_steps = {}) const;
    [[nodiscard]] const SemanticFlatRelationEncoderEngine& semantic_engine() const noexcept { return engine_; }

private:
    Config config_;
    MimirInputTranslator translator_;
    SemanticFlatRelationEncoderEngine engine_;
    RelationDict relation_dict_;
};

}  // namespace vantrel
