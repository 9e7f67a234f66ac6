#pragma once
// The pieces of the Mimir-side encoder families' registration steps (registration_steps.cpp),
// each registering one class or a few that belong together. A step calls its pieces in the
// order the module's start-up fixes.

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

// Colour family.
void register_color_config(nb::module_& m);  // ColorEncoderConfig
void register_color_engine(nb::module_& m);  // ColorEncoderEngine
void register_color_stream(nb::module_& m);  // ColorStreamEncoder

// Hypergraph family.
void register_hgraph_config(nb::module_& m);  // HGraphEncoderConfig
void register_relation_dict(nb::module_& m);  // RelationDict
void register_hgraph_engine(nb::module_& m);   // HGraphEncoderEngine
void register_hgraph_streams(nb::module_& m);  // HGraphMutableStreamEncoder, HGraphStreamEncoder

// Flat-relation family.
void register_flat_relation_engine(nb::module_& m);   // FlatRelationEncoderEngine
void register_flat_relation_streams(nb::module_& m);  // FlatRelationMutableStreamEncoder, FlatRelationStreamEncoder

// Successor family.
void register_successor_config(nb::module_& m);   // SuccessorEncoderMode, SuccessorEncoderConfig
void register_successor_engine(nb::module_& m);   // SuccessorHGraphEncoderEngine
void register_transition_stream(nb::module_& m);  // TransitionStreamEncoder

// Horizon families.
void register_horizon_config(nb::module_& m);       // HorizonEncoderMode, FlatHorizonEncoderMode, HorizonEncoderConfig
void register_horizon_engine(nb::module_& m);       // HorizonHGraphEncoderEngine
void register_horizon_stream(nb::module_& m);       // HorizonStreamEncoder
void register_flat_horizon_config(nb::module_& m);  // FlatHorizonEncoderConfig
void register_flat_horizon_engine(nb::module_& m);  // FlatHorizonEncoderEngine
void register_flat_horizon_stream(nb::module_& m);  // FlatHorizonStreamEncoder

}  // namespace vantrel
