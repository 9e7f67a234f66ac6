// Entry of extension module _tasklink: multi-phase initialisation in nanobind's default
// domain, which pytyr's extension registers its classes in.

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <Python.h>
#include <nanobind/nanobind.h>

#include "registration.hpp"

namespace nb = nanobind;

namespace {

#if defined(VANTREL_FAULT_INJECTION)
// Test builds only: VANTREL_TEST_FAIL_REGISTRATION=<step>:python|std makes that step fail.
void maybe_inject_fault(int step) {
    const char* spec = std::getenv("VANTREL_TEST_FAIL_REGISTRATION");
    if (spec == nullptr) return;
    const char* colon = std::strchr(spec, ':');
    if (colon == nullptr || std::atoi(spec) != step) return;
    if (std::strcmp(colon + 1, "python") == 0) {
        PyErr_SetString(PyExc_KeyError, "injected registration fault");
        throw nb::python_error();
    }
    throw std::runtime_error("injected registration fault");
}
#else
void maybe_inject_fault(int) {}
#endif

int tasklink_exec(PyObject* module) {
    // No domain name: the default registry of nanobind's shared backend, where pytyr's
    // states, tasks and ground actions are registered.
    if (!nb::register_module(module)) return -1;
    auto m = nb::borrow<nb::module_>(module);
    nb::set_leak_warnings(false);
    try {
        maybe_inject_fault(1);
        nb::module_::import_("pytyr._pytyr");
        maybe_inject_fault(2);
        vantrel::pytyr::register_planning_task_adapter(m);
        return 0;
    } catch (nb::python_error& e) {
        e.restore();
        nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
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
