#pragma once
// The Python class of a configuration record, as every module binds its configurations: a
// constructor without arguments for the defaults and one from keywords only, applied by the
// record's apply_config_kwarg overload (config_kwargs.hpp). The caller adds the properties.

#include <utility>

#include <nanobind/nanobind.h>

#include "vantrel/semantic/config_kwargs.hpp"

namespace vantrel {

// `name` is the class name and the one that "Unknown {} kwarg '{}'" quotes. The keyword form
// builds its record aside, so a refused keyword leaves no object.
template <class Config, class... Bases>
nb::class_<Config, Bases...> config_class(nb::handle scope, const char* name) {
    nb::class_<Config, Bases...> cls(scope, name);
    cls.def(nb::init<>());
    cls.def("__init__", [name](Config* self, nb::kwargs kwargs) {
        Config config;
        apply_config_kwargs(config, kwargs, name);
        new (self) Config(std::move(config));
    });
    return cls;
}

}  // namespace vantrel
