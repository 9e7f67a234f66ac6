#pragma once
// The capsule that a capsule method returns to Python.

#include <Python.h>
#include <nanobind/nanobind.h>

namespace vantrel::pytyr {

// Takes over a new capsule; nullptr means the Python error that its making set.
inline nanobind::object capsule_result(PyObject* capsule) {
    if (capsule == nullptr) throw nanobind::python_error();
    return nanobind::steal(capsule);
}

}  // namespace vantrel::pytyr
