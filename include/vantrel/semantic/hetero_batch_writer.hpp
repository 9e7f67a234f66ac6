#pragma once
// The builder of one encode or encode_batch call of the hypergraph, successor and horizon
// engines, which nobody else sees. The first graph registers the fields and the flag, later
// ones only write through handles; a state's names can be built straight onto the end of the
// builder's name lists, and storage is reserved for the whole batch from the sizes of the
// graphs written so far.

#include <array>
#include <cstddef>
#include <cstdint>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/hetero_layout.hpp"

namespace vantrel {

class HeteroBatchWriter {
public:
    // The state whose names a graph staged without names gets.
    struct StateNames {
        const SemanticFlatRelationInput& input;
        const SemanticStateScratch& state;
    };

    HeteroBatchWriter(const HeteroLayout& layout, std::size_t graphs);
    // Writes the staged graph into the open graph (its names and target names are moved out).
    // With `names`, the state's names are built straight into the builder's name lists instead.
    void write(HeteroGraph& graph, const StateNames* names = nullptr);
    // The builder holding the open graph, for what an engine writes besides the layout.
    BatchBuilder& builder() { return builder_; }
    // Closes the open graph.
    void next_graph();
    // The batch.
    BatchBuilder::BatchEncoding finish() { return builder_.build_and_reset(); }

private:
    enum Quantity : std::size_t { kObjects, kSymbols, kTargets, kEdges, kObjectNames, kQuantities };
    void reserve_ahead();

    const HeteroLayout& layout_;
    std::size_t graphs_;
    std::size_t written_ = 0;
    HeteroSlots slots_;
    std::array<std::size_t, 3> target_slots_{};
    bool reserved_per_graph_ = false;
    std::array<std::size_t, kQuantities> used_{};
    std::array<std::size_t, kQuantities> reserved_{};
    BatchBuilder builder_;
};

}  // namespace vantrel
