#pragma once
// The hypergraph encoder of Mimir states (graph kind "hetero"), over the landed
// SemanticHGraphEncoderEngine: it translates Mimir's states, goals, actions and histories into
// Semantic records, so both give one graph for one state. It is the base of the horizon and
// successor engines, whose relation tables it shows through the one RelationDict of the
// hierarchy.
//
// Snapshot: the engine encodes from what it compiled when it was made. Writes through
// mutable_config() are stored and read back, and change nothing it encodes.
// update_relations merges relations into the engine's table, also while other threads encode
// (an encode keeps the table it started with). Mimir is read under the interpreter lock only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vantrel/batch_builder.hpp"
#include "vantrel/batch_input.hpp"
#include "vantrel/goal_inputs.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/statelink/encoder_configs.hpp"
#include "vantrel/statelink/mimir_translator.hpp"
#include "vantrel/statelink/relation_dict.hpp"

namespace vantrel {

inline constexpr const char* kHGraphEngineName = "HGraphEncoderEngine";

class HGraphEncoderEngine {
public:
    using Config = HGraphEncoderConfig;
    using History = std::span<const batch_input::HistoryItem>;

    explicit HGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config = {});
    explicit HGraphEncoderEngine(const std::shared_ptr<const mimir::formalism::DomainImpl>& domain,
                                 Config config = {});
    HGraphEncoderEngine(HGraphEncoderEngine&&) noexcept;
    HGraphEncoderEngine& operator=(HGraphEncoderEngine&&) noexcept;
    virtual ~HGraphEncoderEngine();

    [[nodiscard]] const Config& get_config() const noexcept { return config_; }
    [[nodiscard]] Config& mutable_config() noexcept { return config_; }
    [[nodiscard]] const RelationDict& get_relation_dict() const noexcept { return relation_dict_; }

    // Merges the dictionary's arities into the relation table of the engine's family (a known
    // name with another arity is refused before anything changes) and refreshes
    // get_relation_dict(); the dictionary's other members are ignored.
    void update_relations(RelationDict relations);

    // One state's graph into the builder's open graph; the caller sets the graph kind and
    // closes the graph. A refused state leaves the builder unchanged.
    void encode_state_impl(const mimir::search::State& state, BatchBuilder& builder) const;
    void encode_impl(const mimir::search::State& state, const GoalInputs& goals,
                     std::span<const GroundActionPtr> actions, BatchBuilder& builder) const;
    void encode_impl_core(const mimir::search::State& state, const GoalInputs& goals,
                          std::span<const GroundActionPtr> actions, History history,
                          std::optional<int> history_max_steps, BatchBuilder& builder) const;
    // The finished batch, one graph per state; the step limit holds for every state.
    [[nodiscard]] BatchBuilder::BatchEncoding encode_batch(const batch_input::parsed::HGraphBatchInputs& bundle,
                                                           std::optional<int> history_max_steps = {}) const;

    // The record every encode of a state reads.
    [[nodiscard]] SemanticFlatRelationInput translate(const mimir::search::State& state,
                                                      const MimirStateRequest& request,
                                                      std::optional<std::int64_t> history_max_steps = {}) const;
    [[nodiscard]] const SemanticHGraphEncoderEngine& semantic_engine() const noexcept { return engine_; }
    [[nodiscard]] const MimirInputTranslator& translator() const noexcept { return translator_; }

protected:
    // For the horizon and successor engines: a hypergraph engine of their base options, with
    // their name in its messages.
    HGraphEncoderEngine(const mimir::formalism::DomainImpl& domain, Config config, const char* engine_name);

    // The family's table after merging `relations` into it: the hypergraph engine's own here;
    // the horizon and successor engines merge into theirs.
    virtual const std::map<std::string, std::int32_t>& merge_relations(std::map<std::string, std::int32_t> relations);
    // Fills the dictionary from a table, with the options of `config`.
    void set_relation_dict(const std::map<std::string, std::int32_t>& arities);

private:
    Config config_;
    MimirInputTranslator translator_;
    SemanticHGraphEncoderEngine engine_;
    RelationDict relation_dict_;
};

}  // namespace vantrel
