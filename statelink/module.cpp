// Entry of extension module _statelink: multi-phase initialisation that joins the type registry
// shared with _graphhub and pymimir, makes sure _graphhub's classes are registered first and
// then runs the module's registration steps in their fixed order.

#include <Python.h>
#include <nanobind/nanobind.h>

#include "registration.hpp"
#include "vantrel/module_startup.hpp"

namespace nb = nanobind;

namespace {

// Each family's classes come after the Python base classes they derive from.
constexpr vantrel::startup::RegistrationStep kRegistrationSteps[] = {
    vantrel::register_goal_inputs,
    vantrel::register_relation_formatter,
    vantrel::register_color_encoder,
    vantrel::register_hgraph_encoder,
    vantrel::register_flat_relation_encoder,
    vantrel::register_successor_encoder,
    vantrel::register_transition_dag,
    vantrel::register_horizon_encoders,
};

int statelink_exec(PyObject* module) {
    // The registry is found by domain and ABI tag: pymimir's own extension uses the same.
    if (vantrel::startup::guarded_startup([] { nb::detail::init(NB_DOMAIN_STR); }) != 0) return -1;
    auto m = nb::borrow<nb::module_>(module);
    nb::set_leak_warnings(false);
    return vantrel::startup::guarded_startup([&] {
        nb::module_::import_("vantrel._graphhub");
        // Test builds: VANTREL_TEST_FAIL_STATELINK_REGISTRATION=<step>:python|std makes that step fail.
        vantrel::startup::run_registration_steps(m, kRegistrationSteps, "VANTREL_TEST_FAIL_STATELINK_REGISTRATION");
    });
}

PyModuleDef_Slot statelink_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(statelink_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef statelink_module = {
    PyModuleDef_HEAD_INIT, "_statelink", nullptr, 0, nullptr, statelink_slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" NB_EXPORT PyObject* PyInit__statelink() { return PyModuleDef_Init(&statelink_module); }
