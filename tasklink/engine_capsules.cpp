/*
 * Maps each EngineFamily to its Semantic engine type, its configuration type and the capsule names
 * used to check the configuration and label the engine, and then builds the engine capsule through
 * capsule_bridge with the adapter's task context. The switch is the only place where a family
 * meets its types, so adding a family means adding both an enumerator and a case here. The
 * function returns whatever capsule_bridge returns, null with a Python error included.
 */
#include "vantrel/tasklink/graphhub_world.hpp"

#include "engine_capsules.hpp"

#include <stdexcept>

#include "vantrel/capsule_bridge.hpp"
#include "vantrel/semantic/color_engine.hpp"
#include "vantrel/semantic/flat_horizon_engine.hpp"
#include "vantrel/semantic/flat_relation_engine.hpp"
#include "vantrel/semantic/hgraph_engine.hpp"
#include "vantrel/semantic/horizon_engine.hpp"
#include "vantrel/semantic/successor_engine.hpp"

namespace vantrel::pytyr {

namespace cb = capsule_bridge;

namespace {

// config_name is the name the configuration capsule must carry, and engine_name is the name given
// to the new engine capsule.
template <class Engine, class Config>
PyObject* make(const SemanticPlanningTaskAdapter& adapter, PyObject* config_capsule, const char* config_name,
               const char* engine_name) {
    return cb::make_engine_capsule<Engine, Config>(config_capsule, config_name, adapter.get_task_context(), engine_name);
}

}  // namespace

PyObject* make_engine_capsule(EngineFamily family, const SemanticPlanningTaskAdapter& adapter, PyObject* config_capsule) {
    switch (family) {
        // The flat relation family uses capsule_bridge's unprefixed names, while every other
        // family uses names carrying its own prefix.
        case EngineFamily::flat_relation:
            return make<SemanticFlatRelationEncoderEngine, FlatRelationEncoderConfig>(adapter, config_capsule,
                                                                                      cb::config_name, cb::engine_name);
        case EngineFamily::color:
            return make<SemanticColorEncoderEngine, SemanticColorEncoderConfig>(adapter, config_capsule,
                                                                                cb::color_config_name,
                                                                                cb::color_engine_name);
        case EngineFamily::hgraph:
            return make<SemanticHGraphEncoderEngine, SemanticHGraphEncoderConfig>(adapter, config_capsule,
                                                                                  cb::hgraph_config_name,
                                                                                  cb::hgraph_engine_name);
        case EngineFamily::successor_hgraph:
            return make<SemanticSuccessorHGraphEncoderEngine, SemanticSuccessorHGraphEncoderConfig>(
                adapter, config_capsule, cb::successor_hgraph_config_name, cb::successor_hgraph_engine_name);
        case EngineFamily::horizon_hgraph:
            return make<SemanticHorizonHGraphEncoderEngine, SemanticHorizonHGraphEncoderConfig>(
                adapter, config_capsule, cb::horizon_hgraph_config_name, cb::horizon_hgraph_engine_name);
        case EngineFamily::flat_horizon:
            return make<SemanticFlatHorizonEncoderEngine, SemanticFlatHorizonEncoderConfig>(
                adapter, config_capsule, cb::flat_horizon_config_name, cb::flat_horizon_engine_name);
    }
    // Only reached with a value outside the six enumerators, such as static_cast<EngineFamily>(6);
    // it throws rather than return null without a Python error set.
    throw std::logic_error("unknown Semantic engine family");
}

}  // namespace vantrel::pytyr
