// Entry of extension module _graphhub: multi-phase initialisation with an explicit,
// ordered list of registration steps.

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <Python.h>
#include <nanobind/nanobind.h>

#include "vantrel/registration.hpp"

namespace nb = nanobind;

namespace {

using RegistrationStep = void (*)(nb::module_&);

void register_map_view_base_step(nb::module_& m) { vantrel::register_map_view_base(m); }

// The order is part of the module's contract: later steps bind methods whose signatures
// name classes of earlier steps, and _statelink relies on all of them existing.
constexpr RegistrationStep kRegistrationSteps[] = {
    register_map_view_base_step,
    vantrel::register_schema,
    vantrel::register_batch_encoding,
    vantrel::register_semantic_flat_relation_encoder,
    vantrel::register_semantic_color_encoder,
    vantrel::register_semantic_transition_dag,
    vantrel::register_semantic_hgraph_encoders,
};

#if defined(VANTREL_FAULT_INJECTION)
// Test builds only: VANTREL_TEST_FAIL_REGISTRATION=<step>:python|std makes that step fail.
void maybe_inject_fault(std::size_t step) {
    const char* spec = std::getenv("VANTREL_TEST_FAIL_REGISTRATION");
    if (spec == nullptr) return;
    const char* colon = std::strchr(spec, ':');
    if (colon == nullptr || static_cast<std::size_t>(std::atoi(spec)) != step) return;
    if (std::strcmp(colon + 1, "python") == 0) {
        PyErr_SetString(PyExc_KeyError, "injected registration fault");
        throw nb::python_error();
    }
    throw std::runtime_error("injected registration fault");
}
#else
void maybe_inject_fault(std::size_t) {}
#endif

int graphhub_exec(PyObject* module) {
    nb::detail::init(NB_DOMAIN_STR);
    nb::set_leak_warnings(false);
    try {
        auto m = nb::borrow<nb::module_>(module);
        std::size_t step = 0;
        for (RegistrationStep register_step : kRegistrationSteps) {
            maybe_inject_fault(++step);
            register_step(m);
        }
        return 0;
    } catch (nb::python_error& e) {
        e.restore();
        nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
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
