#pragma once
// Errors caught by a binding and raised again behind a prefix that says where they happened.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

// str() of the Python exception, or its type's name when that fails.
std::string python_error_text(const nb::python_error& e);

// The message of any caught exception: python_error_text for a Python error, else what().
std::string error_text(const std::exception& e);

// The result of `step`; any exception it raises becomes std::invalid_argument(prefix + text).
template <class Step>
decltype(auto) with_error_prefix(std::string_view prefix, Step&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string(prefix) + error_text(e));
    }
}

}  // namespace vantrel
