#pragma once
// Options of the planner-independent colour encoder.

namespace vantrel {

struct SemanticColorEncoderConfig {
    // Each edge carries the one-hot position of the argument it stands for.
    bool edge_features = false;
    // One node per predicate, linked to every atom node of that predicate.
    bool enable_global_predicate_nodes = false;
    // Node names and object names are written.
    bool export_node_names = true;
};

}  // namespace vantrel
