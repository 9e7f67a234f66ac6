#pragma once
// The rule of every binding that takes `self` as a plain object: it must be an initialised
// instance of the bound class (or of a Python subclass) that holds its native object.

#include <stdexcept>
#include <string>

#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

// The native object behind `self`, or nullptr.
template <class T>
T* native_instance_ptr(nb::handle self) noexcept {
    if (!self.is_valid() || !nb::isinstance<T>(self) || !nb::inst_ready(self)) return nullptr;
    return nb::inst_ptr<T>(self);
}

// The native object behind `self`, or std::invalid_argument(message).
template <class T>
T& native_instance(nb::handle self, const char* message) {
    if (T* native = native_instance_ptr<T>(self)) return *native;
    throw std::invalid_argument(message);
}

template <class T>
T& native_instance(nb::handle self, const std::string& message) {
    return native_instance<T>(self, message.c_str());
}

}  // namespace vantrel
