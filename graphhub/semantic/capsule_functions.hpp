#pragma once
// The module functions of the capsule protocol, one line each per carried type: configuration
// capsules handed to _tasklink, and the consumers that take inputs and engines over from it.

#include <nanobind/nanobind.h>

#include "vantrel/capsule_bridge.hpp"

namespace vantrel {

namespace nb = nanobind;

// `function(config)`: a new capsule named `capsule_name` owning a copy of the configuration;
// later changes to the Python object do not reach it.
template <class Config>
void def_config_capsule(nb::module_& m, const char* function, const char* capsule_name) {
    m.def(
        function,
        [capsule_name](const Config& config) {
            PyObject* capsule = capsule_bridge::make_owned_capsule(Config(config), capsule_name);
            if (capsule == nullptr) throw nb::python_error();
            return nb::steal(capsule);
        },
        nb::arg("config"));
}

// `function(capsule)`: the T carried by a capsule named `capsule_name`, moved into a new Python
// object (a std::vector becomes a list of new objects, in order); the capsule is spent. Any
// other object, or a spent capsule, raises ValueError and is left as it was.
template <class T>
void def_capsule_consumer(nb::module_& m, const char* function, const char* capsule_name) {
    m.def(
        function, [capsule_name](nb::handle capsule) { return capsule_bridge::take_owned<T>(capsule.ptr(), capsule_name); },
        nb::arg("capsule").none());
}

}  // namespace vantrel
