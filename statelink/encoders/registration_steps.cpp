// Registration steps of the Mimir-side encoder families, in the module's start-up order. Each
// family's classes come after the Python base classes they derive from, and RelationDict before
// the engines that hand it out. The relation formatter's step lives with the formatter
// (relation_formatter_binding.cpp), which is compiled with Mimir's complete types.

#include "../registration.hpp"
#include "encoder_registration.hpp"

namespace vantrel {

void register_color_encoder(nb::module_& m) {
    register_color_config(m);
    register_color_engine(m);
    register_color_stream(m);
}

void register_hgraph_encoder(nb::module_& m) {
    register_hgraph_config(m);
    register_relation_dict(m);
    register_hgraph_engine(m);
    register_hgraph_streams(m);
}

void register_flat_relation_encoder(nb::module_& m) {
    register_flat_relation_engine(m);
    register_flat_relation_streams(m);
}

void register_successor_encoder(nb::module_& m) {
    register_successor_config(m);
    register_successor_engine(m);
    register_transition_stream(m);
}

void register_horizon_encoders(nb::module_& m) {
    register_horizon_config(m);
    register_horizon_engine(m);
    register_horizon_stream(m);
    register_flat_horizon_config(m);
    register_flat_horizon_engine(m);
    register_flat_horizon_stream(m);
}

}  // namespace vantrel
