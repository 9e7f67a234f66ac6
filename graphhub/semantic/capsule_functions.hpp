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

// The two functions of an engine family: `config_function` for its configuration, then
// `consumer` for its engine capsules.
template <class Config, class Engine>
void def_engine_capsule_functions(nb::module_& m, const char* config_function, const char* config_name,
                                  const char* consumer, const char* engine_name) {
    def_config_capsule<Config>(m, config_function, config_name);
    def_capsule_consumer<Engine>(m, consumer, engine_name);
}

}  // namespace vantrel
