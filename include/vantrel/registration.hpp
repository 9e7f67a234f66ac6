#pragma once
// Registration steps of module _graphhub, called in this order by the module's exec function.

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

nb::handle register_map_view_base(nb::module_& m);
void register_schema(nb::module_& m);
void register_batch_builder(nb::module_& m);
void register_batch_encoding_views(nb::module_& m);
void register_batch_encoding(nb::module_& m);
void register_semantic_flat_relation_encoder(nb::module_& m);
void register_semantic_color_encoder(nb::module_& m);
void register_semantic_transition_dag(nb::module_& m);
void register_semantic_hgraph_encoders(nb::module_& m);

}  // namespace vantrel
