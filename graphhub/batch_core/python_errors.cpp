/*
 * Turns a caught exception into message text: for a Python error, str() of its exception value, or
 * that value's type name when str() or UTF-8 encoding fails; otherwise what().
 */
#include "vantrel/python_errors.hpp"

namespace vantrel {

std::string python_error_text(const nb::python_error& e) {
    PyObject* text = PyObject_Str(e.value().ptr());
    if (text == nullptr) {
        // The failure is cleared so no Python error stays pending while the type-name fallback is
        // returned.
        PyErr_Clear();
        return Py_TYPE(e.value().ptr())->tp_name;
    }
    nb::object owned = nb::steal(text);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return Py_TYPE(e.value().ptr())->tp_name;
    }
    return std::string(data, static_cast<std::size_t>(size));
}

std::string error_text(const std::exception& e) {
    if (const auto* python = dynamic_cast<const nb::python_error*>(&e)) return python_error_text(*python);
    return e.what();
}

}  // namespace vantrel
