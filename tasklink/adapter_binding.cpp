// Class _NativeSemanticPlanningTaskAdapter over vantrel::pytyr::SemanticPlanningTaskAdapter.
// Its capsule methods live in input_capsules_binding.cpp and engine_capsules_binding.cpp.

#include <new>

#include <nanobind/nanobind.h>
#include <tyr/formalism/planning/planning_task.hpp>
#include <tyr/planning/ground/task.hpp>
#include <tyr/planning/lifted/task.hpp>

#include "registration.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

using namespace nb::literals;

void register_planning_task_adapter(nb::module_& m) {
    // The planning tasks of pytyr.planning hold the states and ground actions the adapter
    // reads; the parse results of pytyr.formalism.planning are accepted as well.
    AdapterClass cls(m, "_NativeSemanticPlanningTaskAdapter");
    cls.def(
        "__init__",
        [](SemanticPlanningTaskAdapter* self, const tp::Task<tyr::LiftedTag>& task) {
            new (self) SemanticPlanningTaskAdapter(task.get_formalism_task());
        },
        "task"_a);
    cls.def(
        "__init__",
        [](SemanticPlanningTaskAdapter* self, const tp::Task<tyr::GroundTag>& task) {
            new (self) SemanticPlanningTaskAdapter(task.get_formalism_task());
        },
        "task"_a);
    cls.def(nb::init<const tfp::PlanningTask<tyr::LiftedTag>&>(), "task"_a);
    cls.def(nb::init<const tfp::PlanningTask<tyr::GroundTag>&>(), "task"_a);
    def_input_capsule_methods(cls);
    def_engine_capsule_methods(cls);
}

}  // namespace vantrel::pytyr
