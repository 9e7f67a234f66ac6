// The six engine factories of _NativeSemanticPlanningTaskAdapter.

#include <utility>

#include <nanobind/nanobind.h>

#include "capsule_result.hpp"
#include "engine_capsules.hpp"
#include "registration.hpp"

namespace vantrel::pytyr {

namespace {

constexpr std::pair<const char*, EngineFamily> kFactories[] = {
    {"_make_engine_capsule", EngineFamily::flat_relation},
    {"_make_color_engine_capsule", EngineFamily::color},
    {"_make_hgraph_engine_capsule", EngineFamily::hgraph},
    {"_make_successor_hgraph_engine_capsule", EngineFamily::successor_hgraph},
    {"_make_horizon_hgraph_engine_capsule", EngineFamily::horizon_hgraph},
    {"_make_flat_horizon_engine_capsule", EngineFamily::flat_horizon},
};

}  // namespace

void def_engine_capsule_methods(AdapterClass& cls) {
    for (const auto& [name, family] : kFactories) {
        // Any object is taken, None too: the capsule lookup refuses what is no configuration
        // capsule of the family, with CPython's ValueError.
        cls.def(
            name,
            [family](const SemanticPlanningTaskAdapter& self, nb::handle config_capsule) {
                return capsule_result(make_engine_capsule(family, self, config_capsule.ptr()));
            },
            nb::arg("config_capsule").none());
    }
}

}  // namespace vantrel::pytyr
