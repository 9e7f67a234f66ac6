#pragma once
// The interpreter embedded by the Python-facing native tests.

#include <Python.h>
#include <dlpack/dlpack.h>
#include <nanobind/nanobind.h>

namespace vantrel_test {

namespace nb = nanobind;

bool importable(const char* module);
nb::object py_eval(const char* expression);

// Hands a taken-over record to the environment, which calls its deleter on a fresh thread
// after the interpreter has been finalised.
void release_after_finalize(DLManagedTensor* tensor);

}  // namespace vantrel_test
