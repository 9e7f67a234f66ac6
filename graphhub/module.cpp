// Entry of extension module _graphhub: multi-phase initialisation with an explicit,
// ordered list of registration steps.

#include <Python.h>
#include <nanobind/nanobind.h>

#include "vantrel/module_startup.hpp"
#include "vantrel/registration.hpp"

namespace nb = nanobind;

namespace {

void register_map_view_base_step(nb::module_& m) { vantrel::register_map_view_base(m); }

// The order is part of the module's contract: later steps bind methods whose signatures
// name classes of earlier steps, and _statelink relies on all of them existing.
constexpr vantrel::startup::RegistrationStep kRegistrationSteps[] = {
    register_map_view_base_step,
    vantrel::register_schema,
    vantrel::register_batch_encoding,
    vantrel::register_semantic_flat_relation_encoder,
    vantrel::register_semantic_color_encoder,
    vantrel::register_semantic_transition_dag,
    vantrel::register_semantic_hgraph_encoders,
};

int graphhub_exec(PyObject* module) {
    nb::detail::init(NB_DOMAIN_STR);
    nb::set_leak_warnings(false);
    return vantrel::startup::guarded_startup([&] {
        auto m = nb::borrow<nb::module_>(module);
        // Test builds: VANTREL_TEST_FAIL_REGISTRATION=<step>:python|std makes that step fail.
        vantrel::startup::run_registration_steps(m, kRegistrationSteps, "VANTREL_TEST_FAIL_REGISTRATION");
    });
}

PyModuleDef_Slot graphhub_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(graphhub_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef graphhub_module = {
    PyModuleDef_HEAD_INIT, "_graphhub", nullptr, 0, nullptr, graphhub_slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" NB_EXPORT PyObject* PyInit__graphhub() { return PyModuleDef_Init(&graphhub_module); }
