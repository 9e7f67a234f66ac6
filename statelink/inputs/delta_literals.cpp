/*
 * Reads the delta_literals argument of a transition into native ground literals. None yields no
 * list. Any other sequence except str and bytes is read by index, and each entry goes through the
 * package's to_advanced_literal accessor, whose result must be a native ground literal. The
 * accessor is looked up once and then kept.
 */
#include "delta_literals.hpp"

#include <atomic>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "encoder_types.hpp"
#include "python_checks.hpp"
#include "vantrel/python_cache.hpp"

namespace vantrel {

namespace {

using batch_input::python_type_repr;

// Looked up in vantrel.encoders.types on first call and kept in the static cell through
// py::cached, the same way the encoder_types helpers keep theirs.
nb::handle to_advanced_literal() {
    static std::atomic<PyObject*> cell{nullptr};
    return py::cached(cell, [] { return nb::getattr(batch_input::encoder_types_module(), "to_advanced_literal"); });
}

// The literal the accessor makes of `entry`, or nothing when it raises or returns something
// else. Interrupts and MemoryError of the accessor pass on.
std::optional<GroundLiteralVariant> advanced_literal(nb::handle accessor, nb::handle entry) {
    // The C call gives a new reference, or null when the accessor raised. In that case the pending
    // error is fetched into python_error so that is_replaceable can sort it.
    PyObject* result = PyObject_CallOneArg(accessor.ptr(), entry.ptr());
    if (result == nullptr) {
        nb::python_error error;
        if (!batch_input::is_replaceable(error)) throw error;
        return std::nullopt;
    }
    // steal takes over the new reference, so the result is released after ground_literal has read
    // it. A result that is no ground literal yields nothing.
    return mimir_objects::ground_literal(nb::steal(result));
}

}  // namespace

std::optional<std::vector<GroundLiteralVariant>> parse_delta_literals(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    PyObject* o = value.ptr();
    // str and bytes pass PySequence_Check. They are refused so that a string is never read as a
    // sequence of characters.
    if (!PySequence_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o)) {
        throw nb::type_error("delta_literals must be a sequence of ground literals or None");
    }
    const Py_ssize_t length = PySequence_Size(o);
    // PySequence_Size returns -1 with a Python error set when the length cannot be read.
    if (length < 0) throw nb::python_error();
    nb::handle accessor = to_advanced_literal();
    std::vector<GroundLiteralVariant> literals;
    literals.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
        // PySequence_GetItem returns a new reference, or null with an error set. steal owns it
        // either way.
        nb::object entry = nb::steal(PySequence_GetItem(o, i));
        if (!entry.is_valid()) throw nb::python_error();
        if (auto literal = advanced_literal(accessor, entry)) {
            literals.push_back(*literal);
            continue;
        }
        // Asked once more only to name what it returns.
        nb::object second = accessor(entry);
        throw batch_input::type_error(fmt::format(
            "delta_literals entry at index {} must be a ground literal. Got type: {}, after advanced accessor, got "
            "type: {}",
            i, python_type_repr(entry), python_type_repr(second)));
    }
    return literals;
}

}  // namespace vantrel
