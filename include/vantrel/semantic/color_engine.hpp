#pragma once
// The planner-independent colour encoder: homogeneous graphs of objects and atoms coloured
// by predicate and goal status (see color_layout.hpp), graph kind "homo".
//
// The engine compiles its colour table once, at construction, and encodes from that
// immutable snapshot: later changes to the objects returned by get_config() and
// get_predicates() do not change what it encodes, and const methods may run concurrently.
// Copies share the snapshot; a move leaves the source empty, and every method of an empty
// engine throws std::logic_error. The engine reads predicates only: it has no action specs,
// leaves ground actions unchecked, and takes inputs of any task with the same predicates.
//
// Copy, move and destruction are inline (a shared pointer followed by plain data), so a
// module that only moves engines needs nothing of the library for them.

#include <cstdint>
#include <memory>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"

namespace vantrel {

inline constexpr const char* kSemanticColorEngineName = "SemanticColorEncoderEngine";

class SemanticColorEncoderEngine {
public:
    explicit SemanticColorEncoderEngine(std::vector<SemanticPredicateSpec> predicates,
                                        SemanticColorEncoderConfig config = SemanticColorEncoderConfig{});
    // The context's predicates are the engine's; its actions are not read.
    // `engine_name` prefixes the messages of refused inputs and options (a front end names
    // itself there); it must outlive the engine (a string literal).
    SemanticColorEncoderEngine(std::shared_ptr<const SemanticTaskContext> context, SemanticColorEncoderConfig config,
                               const char* engine_name = kSemanticColorEngineName);

    SemanticColorEncoderEngine(const SemanticColorEncoderEngine&) = default;
    SemanticColorEncoderEngine& operator=(const SemanticColorEncoderEngine&) = default;
    SemanticColorEncoderEngine(SemanticColorEncoderEngine&&) noexcept = default;
    SemanticColorEncoderEngine& operator=(SemanticColorEncoderEngine&&) noexcept = default;
    ~SemanticColorEncoderEngine() = default;

    const SemanticColorEncoderConfig& get_config() const;
    const std::vector<SemanticPredicateSpec>& get_predicates() const;
    const std::shared_ptr<const SemanticTaskContext>& task_context() const;
    // Width of the one-hot node colours: 1 + 5 P, plus P with predicate nodes.
    std::int64_t num_colors() const;

    // One graph of kind "homo".
    BatchBuilder::BatchEncoding encode(const SemanticFlatRelationInput& input) const;
    // Writes the input's graph into the builder's open graph; sets no graph kind and does not
    // close the graph. Invalid input leaves the builder unchanged.
    void encode(const SemanticFlatRelationInput& input, BatchBuilder& builder) const;
    // One graph per input, in order, kind "homo".
    BatchBuilder::BatchEncoding encode_batch(const std::vector<SemanticFlatRelationInput>& inputs) const;
    // The same over records held elsewhere (the items of a Python sequence), read in place.
    BatchBuilder::BatchEncoding encode_batch(RecordPointers<SemanticFlatRelationInput> inputs) const;

    // What an encode reads: the task, the validation vocabulary and the colour layout.
    struct Snapshot;

private:
    const Snapshot& snapshot() const;

    std::shared_ptr<const Snapshot> snapshot_;
    SemanticColorEncoderConfig config_;
    std::vector<SemanticPredicateSpec> predicates_;
};

// Modules that move engines between each other compile the inline members against this
// layout (see capsule_layouts.hpp).
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI && __SIZEOF_POINTER__ == 8
static_assert(sizeof(SemanticColorEncoderEngine) == 48 && alignof(SemanticColorEncoderEngine) == 8);
#endif

}  // namespace vantrel
