#pragma once
// The text options of the configuration classes as Python properties, in every module that
// binds configurations. A text option becomes a node type or (part of) a relation name, and a
// saved record reads such names only up to a NUL character: a batch written with one would not
// load again. So a written text holding a NUL is refused here, where it enters, with
// ValueError "<class>.<option> must not contain a NUL character", and the option keeps its
// value. Any other text is stored whole; a value that is not a str is the binding layer's
// TypeError, as for every other property.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

// `self` names the class the caller sees, a derived one included.
inline void refuse_nul_in_config_text(nb::handle self, const char* option, std::string_view text) {
    if (!holds_nul(text)) return;
    nb::str class_name(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))).attr("__name__"));
    throw nb::value_error(
        fmt::format("{}.{} must not contain a NUL character", class_name.c_str(), option).c_str());
}

// Defines the read-write property `name` over the text member `field` (of Config or a base).
template <class Config, class... Extra, class Owner>
void def_config_text(nb::class_<Config, Extra...>& cls, const char* name, std::string Owner::*field) {
    cls.def_prop_rw(
        name, [field](const Config& c) -> const std::string& { return c.*field; },
        [field, name](nb::pointer_and_handle<Config> self, std::string value) {
            refuse_nul_in_config_text(self.h, name, value);
            self.p->*field = std::move(value);
        });
}

}  // namespace vantrel
