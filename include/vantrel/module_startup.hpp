#pragma once
// Start-up of the extension modules: ordered registration steps run under one guard that
// turns every failure into an ImportError for the importer.

#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>

#include <Python.h>
#include <nanobind/nanobind.h>

namespace vantrel::startup {

namespace nb = nanobind;

using RegistrationStep = void (*)(nb::module_&);

#if defined(VANTREL_FAULT_INJECTION)
// Test builds only: <fault_variable>=<step>:python|std makes registration step <step>
// (counted from 1) fail with a Python KeyError or a std::runtime_error.
inline void maybe_inject_fault(const char* fault_variable, std::size_t step) {
    const char* spec = std::getenv(fault_variable);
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
inline void maybe_inject_fault(const char*, std::size_t) {}
#endif

// Runs the steps in order on the module. Completed steps are not undone when a later one fails.
inline void run_registration_steps(nb::module_& m, std::span<const RegistrationStep> steps,
                                   const char* fault_variable) {
    std::size_t step = 0;
    for (RegistrationStep register_step : steps) {
        maybe_inject_fault(fault_variable, ++step);
        register_step(m);
    }
}

// Runs `body` and reports its failure as the importer sees it: a Python error becomes
// ImportError "Encountered an error while initializing the extension." whose cause and context
// are that error; any other std::exception becomes an ImportError with its own text.
// Returns the execution slot's result: 0, or -1 with the ImportError set.
template <class Body>
int guarded_startup(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (nb::python_error& e) {
        e.restore();
        nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

}  // namespace vantrel::startup
