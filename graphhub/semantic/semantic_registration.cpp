// Registration steps of the Semantic encoders.

#include "semantic_bindings.hpp"
#include "vantrel/registration.hpp"

namespace vantrel {

void register_semantic_flat_relation_encoder(nb::module_& m) {
    register_config_enums(m);
    register_flat_relation_config(m);
    register_semantic_records(m);
    register_flat_relation_engine(m);
}

// Filled in by the colour family.
void register_semantic_color_encoder(nb::module_&) {}

void register_semantic_transition_dag(nb::module_& m) { register_transition_dag(m); }

void register_semantic_hgraph_encoders(nb::module_& m) {
    register_root_policy(m);
    register_hgraph_config(m);
    register_hgraph_engine(m);
    register_horizon_config(m);
    register_horizon_engine(m);
    register_flat_horizon_config(m);
    register_flat_horizon_engine(m);
    register_successor_config(m);
    register_successor_engine(m);
}

}  // namespace vantrel
