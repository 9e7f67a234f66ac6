// Registration steps of the Mimir-side encoder families. They keep their place in the module's
// start-up order and register nothing until their families are built.

#include "../registration.hpp"

namespace vantrel {

void register_relation_formatter(nb::module_&) {}
void register_color_encoder(nb::module_&) {}
void register_hgraph_encoder(nb::module_&) {}
void register_flat_relation_encoder(nb::module_&) {}
void register_successor_encoder(nb::module_&) {}
void register_horizon_encoders(nb::module_&) {}

}  // namespace vantrel
