#pragma once
// The planner-independent hypergraph encoder: one state becomes one hypergraph of kind
// "hetero" in the layout of hetero_layout.hpp, with the relations of the shared vocabulary
// (facts, goal variants, history, actions, targets, ZARN links).
//
// The engine compiles its vocabulary once, at construction, and encodes from that snapshot:
// later changes to the objects returned by get_config(), get_predicates() and get_actions()
// do not change what it encodes. update_relations merges relations into the table (see
// merge_relations) and is the one change an engine takes after construction. Const methods
// may run concurrently with each other and with update_relations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/hetero_layout.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/semantic/hgraph_engine_base.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr const char* kSemanticHGraphEngineName = "SemanticHGraphEncoderEngine";

// The vocabulary options of a hypergraph configuration; refuses option texts that cannot
// become names.
VocabularyOptions hgraph_vocabulary_options(const SemanticHGraphEncoderConfig& config, std::string engine_name);
// The layout options of a hypergraph configuration.
HeteroLayoutOptions hgraph_layout_options(const SemanticHGraphEncoderConfig& config, std::string family_flag);

class SemanticHGraphEncoderEngine : public HGraphEngineBase<SemanticHGraphEncoderConfig> {
public:
    SemanticHGraphEncoderEngine(std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
                                SemanticHGraphEncoderConfig config = SemanticHGraphEncoderConfig{});
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticHGraphEncoderEngine(std::shared_ptr<const SemanticTaskContext> context, SemanticHGraphEncoderConfig config,
                                const char* engine_name = kSemanticHGraphEngineName);
    SemanticHGraphEncoderEngine(SemanticHGraphEncoderEngine&&) noexcept;
    SemanticHGraphEncoderEngine& operator=(SemanticHGraphEncoderEngine&&) noexcept;
    ~SemanticHGraphEncoderEngine();

    // One graph of kind "hetero".
    BatchBuilder::BatchEncoding encode(const SemanticFlatRelationInput& input) const;
    // Writes the input's graph into the builder's open graph; sets no graph kind and does not
    // close the graph. A refused input leaves the builder unchanged.
    void encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const;
    // One graph per input, in order, all from the table current when the call began.
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticFlatRelationInput>& inputs) const;
    // The same over records held elsewhere (the items of a Python sequence), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticFlatRelationInput> inputs) const;
};

}  // namespace vantrel
