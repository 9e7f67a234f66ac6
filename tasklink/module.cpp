// Entry of extension module _tasklink: multi-phase initialisation in nanobind's default
// domain, which pytyr's extension registers its classes in.

#include <Python.h>
#include <nanobind/nanobind.h>

#include "registration.hpp"
#include "vantrel/module_startup.hpp"

namespace nb = nanobind;

namespace {

// Registers Tyr's classes (tasks, states, ground actions), which the adapter's methods take.
void import_pytyr(nb::module_&) { nb::module_::import_("pytyr._pytyr"); }

constexpr vantrel::startup::RegistrationStep kRegistrationSteps[] = {
    import_pytyr,
    vantrel::pytyr::register_planning_task_adapter,
};

int tasklink_exec(PyObject* module) {
    // No domain name: the default registry of nanobind's shared backend, where pytyr's
    // states, tasks and ground actions are registered.
    if (!nb::register_module(module)) return -1;
    auto m = nb::borrow<nb::module_>(module);
    nb::set_leak_warnings(false);
    return vantrel::startup::guarded_startup([&] {
        // Test builds: VANTREL_TEST_FAIL_TASKLINK_REGISTRATION=<step>:python|std makes that step fail.
        vantrel::startup::run_registration_steps(m, kRegistrationSteps, "VANTREL_TEST_FAIL_TASKLINK_REGISTRATION");
    });
}

PyModuleDef_Slot tasklink_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(tasklink_exec)},
#if !defined(Py_LIMITED_API) || Py_LIMITED_API + 0 >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef tasklink_module = {
    PyModuleDef_HEAD_INIT, "_tasklink", nullptr, 0, nullptr, tasklink_slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" NB_EXPORT PyObject* PyInit__tasklink() { return PyModuleDef_Init(&tasklink_module); }
