#pragma once
// Registration steps of module _tasklink, run in order by the module's execution slot, and
// the parts of the adapter class's registration.

#include <nanobind/nanobind.h>

#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

namespace nb = nanobind;

using AdapterClass = nb::class_<SemanticPlanningTaskAdapter>;

void register_planning_task_adapter(nb::module_& m);

// Methods of _NativeSemanticPlanningTaskAdapter, in the order of registration.
void def_input_capsule_methods(AdapterClass& cls);
void def_engine_capsule_methods(AdapterClass& cls);

}  // namespace vantrel::pytyr
