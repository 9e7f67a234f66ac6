/*
 * Implements the shape tests and error helpers the argument parsers share, written directly
 * against the CPython API. Each failing CPython call is turned into a thrown nb::python_error that
 * carries the pending exception.
 */
#include "python_checks.hpp"

#include <fmt/format.h>

namespace vantrel::batch_input {

std::string python_type_repr(nb::handle obj) {
    // PyObject_Repr returns a new reference, which steal takes over; an invalid result means an
    // exception is pending.
    nb::object text = nb::steal(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))));
    if (!text.is_valid()) throw nb::python_error();
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 == nullptr) throw nb::python_error();
    // The UTF-8 buffer belongs to text, so it is copied into the string before text is released.
    return std::string(utf8, static_cast<std::size_t>(size));
}

bool is_string(nb::handle obj) noexcept {
    PyObject* o = obj.ptr();
    return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o);
}

bool is_non_string_sequence(nb::handle obj) noexcept { return PySequence_Check(obj.ptr()) && !is_string(obj); }

bool is_dt_pair(nb::handle obj) noexcept {
    PyObject* o = obj.ptr();
    return PyTuple_Check(o) && PyTuple_GET_SIZE(o) == 2 && PyLong_Check(PyTuple_GET_ITEM(o, 0));
}

bool is_replaceable(const nb::python_error& error) {
    return error.matches(PyExc_Exception) && !error.matches(PyExc_MemoryError);
}

bool is_iterable(nb::handle obj) {
    PyObject* iterator = PyObject_GetIter(obj.ptr());
    if (iterator != nullptr) {
        Py_DECREF(iterator);
        return true;
    }
    // An attempt that succeeds is cleared of nothing, since the iterator holds no error; only a
    // failed attempt reaches here.
    nb::python_error error;  // takes the pending error
    if (!is_replaceable(error)) throw error;
    return false;
}

nb::list to_list(nb::handle obj) {
    PyObject* list = PySequence_List(obj.ptr());
    if (list == nullptr) throw nb::python_error();
    return nb::steal<nb::list>(list);
}

void raise_type_error_from(nb::python_error& cause, const std::string& message) {
    cause.restore();
    // Restoring the cause first lets chain_error attach it to the new TypeError, which is then
    // thrown.
    nb::chain_error(PyExc_TypeError, "%s", message.c_str());
    throw nb::python_error();
}

std::string entry_prefix(std::optional<std::size_t> entry_index) {
    return entry_index ? fmt::format(" entry at index {}", *entry_index) : std::string();
}

}  // namespace vantrel::batch_input
