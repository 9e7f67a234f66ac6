// Registration steps of the Mimir-side encoder families, each registering its classes in
// their fixed order (every class after its Python base class, RelationDict before the engines
// that hand it out).

#include "../registration.hpp"
#include "engine_registration.hpp"

namespace vantrel {

void register_relation_formatter(nb::module_&) {}

void register_color_encoder(nb::module_& m) {
    register_color_engine(m);
    register_color_stream(m);
}

void register_hgraph_encoder(nb::module_& m) {
    register_hgraph_engine(m);
    register_hgraph_streams(m);
}

void register_flat_relation_encoder(nb::module_& m) {
    register_flat_relation_engine(m);
    register_flat_relation_streams(m);
}

void register_successor_encoder(nb::module_&) {}
void register_horizon_encoders(nb::module_&) {}

}  // namespace vantrel
