#pragma once
// Transitions converted ahead of their registration, so that a batch of them is either
// converted completely before the graph changes or not registered at all.

#include <cstdint>
#include <optional>
#include <vector>

#include "vantrel/transition_dag.hpp"

namespace vantrel {

struct TransitionRecord {
    mimir::search::State parent;
    mimir::search::State child;
    std::optional<GroundActionPtr> action;
    std::optional<std::int64_t> candidate_id;
    std::optional<DeltaLiterals> delta_literals;
};

// Registers the records in order, then recomputes the depths once; nothing for no records.
// A record the graph refuses ends the loop: the records before it stay registered (with correct
// depths, which the graph keeps at every registration).
void register_transition_records(TransitionDAG& dag, const std::vector<TransitionRecord>& records);

}  // namespace vantrel
