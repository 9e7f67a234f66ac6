#pragma once
// Registration steps of module _tasklink, called in order by the module's exec function.

#include <nanobind/nanobind.h>

namespace vantrel::pytyr {

namespace nb = nanobind;

void register_planning_task_adapter(nb::module_& m);

}  // namespace vantrel::pytyr
