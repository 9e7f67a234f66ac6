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

// Filled in by the colour, transition-DAG and hypergraph families.
void register_semantic_color_encoder(nb::module_&) {}
void register_semantic_transition_dag(nb::module_&) {}
void register_semantic_hgraph_encoders(nb::module_&) {}

}  // namespace vantrel
