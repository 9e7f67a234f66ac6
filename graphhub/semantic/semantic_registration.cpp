// Registration steps of the Semantic encoders.

#include <vector>

#include <nanobind/stl/vector.h>

#include "capsule_functions.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/registration.hpp"
#include "vantrel/semantic/color_engine.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/semantic/successor_engine.hpp"

namespace vantrel {

// Registers the flat relation encoder: enums, config, input records, engine and argument types. It
// then adds the capsule functions for the config, a single input, a vector of inputs and the
// engine, each tied to a capsule name constant from `capsule_bridge`.
void register_semantic_flat_relation_encoder(nb::module_& m) {
    register_config_enums(m);
    register_flat_relation_config(m);
    register_semantic_records(m);
    register_flat_relation_engine(m);
    register_flat_relation_args(m);
    // The config gets a capsule maker; the next three calls only consume capsules of their own
    // kind.
    def_config_capsule<FlatRelationEncoderConfig>(m, "_flat_relation_config_capsule", capsule_bridge::config_name);
    def_capsule_consumer<SemanticFlatRelationInput>(m, "_consume_semantic_flat_input_capsule",
                                                    capsule_bridge::input_name);
    // Batches of inputs get a separate consumer keyed by their own capsule name, apart from the
    // single-input one.
    def_capsule_consumer<std::vector<SemanticFlatRelationInput>>(m, "_consume_semantic_flat_inputs_capsule",
                                                                 capsule_bridge::inputs_name);
    def_capsule_consumer<SemanticFlatRelationEncoderEngine>(m, "_consume_semantic_flat_engine_capsule",
                                                            capsule_bridge::engine_name);
}

// The color encoder registers its config and engine, then one pair of capsule functions: a config
// capsule and an engine consumer.
void register_semantic_color_encoder(nb::module_& m) {
    register_color_config(m);
    register_color_engine(m);
    def_engine_capsule_functions<SemanticColorEncoderConfig, SemanticColorEncoderEngine>(
        m, "_semantic_color_config_capsule", capsule_bridge::color_config_name,
        "_consume_semantic_color_engine_capsule", capsule_bridge::color_engine_name);
}

// Kept as its own step so the transition graph can be registered apart from any encoder.
void register_semantic_transition_dag(nb::module_& m) { register_transition_dag(m); }

// The root policy is registered before the four config and engine pairs. Then each encoder family
// gets a config capsule function and an engine-consuming function.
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
    def_engine_capsule_functions<SemanticHGraphEncoderConfig, SemanticHGraphEncoderEngine>(
        m, "_semantic_hgraph_config_capsule", capsule_bridge::hgraph_config_name,
        "_consume_semantic_hgraph_engine_capsule", capsule_bridge::hgraph_engine_name);
    def_engine_capsule_functions<SemanticSuccessorHGraphEncoderConfig, SemanticSuccessorHGraphEncoderEngine>(
        m, "_semantic_successor_hgraph_config_capsule", capsule_bridge::successor_hgraph_config_name,
        "_consume_semantic_successor_hgraph_engine_capsule", capsule_bridge::successor_hgraph_engine_name);
    def_engine_capsule_functions<SemanticHorizonHGraphEncoderConfig, SemanticHorizonHGraphEncoderEngine>(
        m, "_semantic_horizon_hgraph_config_capsule", capsule_bridge::horizon_hgraph_config_name,
        "_consume_semantic_horizon_hgraph_engine_capsule", capsule_bridge::horizon_hgraph_engine_name);
    def_engine_capsule_functions<SemanticFlatHorizonEncoderConfig, SemanticFlatHorizonEncoderEngine>(
        m, "_semantic_flat_horizon_config_capsule", capsule_bridge::flat_horizon_config_name,
        "_consume_semantic_flat_horizon_engine_capsule", capsule_bridge::flat_horizon_engine_name);
}

}  // namespace vantrel
