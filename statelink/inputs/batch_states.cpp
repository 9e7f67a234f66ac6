/*
 * Reads a batch's state argument, either a lone native state or an iterable of states, into
 * StateEntry records that keep each Python object beside its Mimir state. parse_states takes a
 * lone state as a batch of one and rejects strings and state adapters with TypeError. Errors that
 * the iterator itself raises become the argument's own TypeError wherever is_replaceable allows
 * it. parse_state_objects keeps only the Python objects, in iteration order.
 */
#include "batch_states.hpp"

#include <new>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "encoder_types.hpp"
#include "python_checks.hpp"
#include "state_entry.hpp"

namespace vantrel::batch_input {

namespace {

constexpr const char* kStateAdapterMessage =
    "Batch parsing does not support state adapters; pass native advanced states";

// The length of a non-string sequence, or -1 for any other object.
Py_ssize_t sequence_length(nb::handle obj) {
    // The -1 lets a caller tell a non-sequence apart from an empty sequence, which gives 0.
    if (!is_non_string_sequence(obj)) return -1;
    const Py_ssize_t length = PySequence_Size(obj.ptr());
    if (length < 0) throw nb::python_error();
    return length;
}

// Reserving is only a hint: a failing size or a failing allocation is ignored and cleared, and
// push_back still grows the vector as needed.
void reserve_for_sequence(std::vector<parsed::StateEntry>& entries, nb::handle states) {
    const Py_ssize_t length = PySequence_Size(states.ptr());
    if (length < 0) {
        PyErr_Clear();
        return;
    }
    try {
        entries.reserve(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

}  // namespace

bool is_single_state(nb::handle obj) noexcept {
    return !is_non_string_sequence(obj) && mimir_objects::state(obj) != nullptr;
}

std::string states_argument_message(std::string_view name) {
    if (name == "states") return "encode_batch expects a state or an iterable of states";
    if (name == "successors") return "successors must be a state or an iterable of states";
    return fmt::format("{} must be a state or an iterable of states", name);
}

parsed::StateEntry parse_state_entry(nb::handle obj, std::string_view name, std::size_t position) {
    // The entry holds its own reference to the Python object together with the state that was read
    // from it.
    if (const mimir::search::State* state = mimir_objects::state(obj)) return {nb::borrow(obj), *state};
    if (is_state_adapter(obj)) throw nb::type_error(kStateAdapterMessage);
    throw type_error(fmt::format("{} entry at index {} has invalid type: {}", name, position, python_type_repr(obj)));
}

std::vector<parsed::StateEntry> parse_states(nb::handle states, std::string_view name) {
    const Py_ssize_t length = sequence_length(states);
    // An empty sequence is an empty batch, returned before any other check.
    if (length == 0) return {};
    const bool is_sequence = length > 0;
    // A lone state is recognised only when the object is not a sequence, so a sequence of states
    // is iterated instead.
    if (is_single_state(states)) return {parse_state_entry(states, name, 0)};
    if (is_string(states)) throw type_error(states_argument_message(name));

    nb::object iterator = nb::steal(PyObject_GetIter(states.ptr()));
    if (!iterator.is_valid()) {
        nb::python_error error;
        if (!is_replaceable(error)) throw error;
        if (is_state_adapter(states)) throw nb::type_error(kStateAdapterMessage);
        throw type_error(states_argument_message(name));
    }

    std::vector<parsed::StateEntry> entries;
    // Only sequences have a size to reserve for; generators and other iterators grow the vector
    // one entry at a time.
    if (is_sequence) reserve_for_sequence(entries, states);
    try {
        std::size_t position = 0;
        while (PyObject* raw = PyIter_Next(iterator.ptr())) {
            nb::object item = nb::steal(raw);
            entries.push_back(parse_state_entry(item, name, position++));
        }
        // PyIter_Next returns null both when iteration ends and when it fails; only a pending
        // error tells the two apart.
        if (PyErr_Occurred()) throw nb::python_error();
    } catch (nb::python_error& error) {
        // The iterator's own errors, and those of the adapter resolver, become the argument's
        // TypeError; the parsers' own TypeErrors, interrupts and MemoryError pass on.
        if (!is_replaceable(error)) throw;
        raise_type_error_from(error, states_argument_message(name));
    }
    return entries;
}

nb::list parse_state_objects(nb::handle states, std::string_view name) {
    nb::list objects;
    for (parsed::StateEntry& entry : parse_states(states, name)) objects.append(entry.object);
    return objects;
}

}  // namespace vantrel::batch_input
