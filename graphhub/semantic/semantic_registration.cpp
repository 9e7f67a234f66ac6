// Registration steps of the Semantic encoders. They register nothing until the Semantic
// records, configurations and engines are built.

#include "vantrel/registration.hpp"

namespace vantrel {

void register_semantic_flat_relation_encoder(nb::module_&) {}
void register_semantic_color_encoder(nb::module_&) {}
void register_semantic_transition_dag(nb::module_&) {}
void register_semantic_hgraph_encoders(nb::module_&) {}

}  // namespace vantrel
