#pragma once
// The Python shape tests every argument parser of _statelink uses, and the rule for which
// Python errors a parser may replace by its own message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nanobind/nanobind.h>

namespace vantrel::batch_input {

namespace nb = nanobind;

// repr(type(obj)), as in "<class 'int'>": the type text of every message naming a refused object.
std::string python_type_repr(nb::handle obj);

// str, bytes, bytearray or a subclass: never read as a collection of elements.
bool is_string(nb::handle obj) noexcept;

// The sequence protocol holds and the object is no string.
bool is_non_string_sequence(nb::handle obj) noexcept;

// A tuple (or subclass) of exactly two elements whose first is an int (bool included).
bool is_dt_pair(nb::handle obj) noexcept;

// An error a parser may replace by its own message: an Exception other than MemoryError.
// Interrupts, exits and MemoryError always reach the caller.
bool is_replaceable(const nb::python_error& error);

// Whether iter(obj) succeeds; the iterator is dropped. A replaceable error of the attempt is
// cleared, any other is thrown.
bool is_iterable(nb::handle obj);

// list(obj); an error raised while iterating passes through unchanged.
nb::list to_list(nb::handle obj);

// TypeError and ValueError with a composed message.
inline nb::builtin_exception type_error(const std::string& message) { return nb::type_error(message.c_str()); }
inline nb::builtin_exception value_error(const std::string& message) { return nb::value_error(message.c_str()); }

// Raises TypeError(message) whose cause and context are `cause`.
[[noreturn]] void raise_type_error_from(nb::python_error& cause, const std::string& message);

// " entry at index {i}" for the value of state i of a separate parameter, "" for a shared value.
std::string entry_prefix(std::optional<std::size_t> entry_index);

}  // namespace vantrel::batch_input
