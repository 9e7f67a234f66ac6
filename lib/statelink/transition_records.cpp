/*
 * Registers the records in order, then finalizes depths once rather than after each record; an
 * empty list leaves the graph untouched.
 */
#include "vantrel/transition_records.hpp"

namespace vantrel {

void register_transition_records(TransitionDAG& dag, const std::vector<TransitionRecord>& records) {
    if (records.empty()) return;
    for (const TransitionRecord& record : records) {
        dag.register_transition_impl(record.parent, record.child, record.action, record.candidate_id,
                                     record.delta_literals, false, false);
    }
    dag.finalize_depths();
}

}  // namespace vantrel
