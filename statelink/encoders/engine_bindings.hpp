#pragma once
// What the engine bindings of the Mimir-side families share: the four constructors, and the
// relation tables and finalisation of the two flat engines.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "mimir_arguments.hpp"
#include "vantrel/batch_encoding_support.hpp"

namespace vantrel {

namespace nb = nanobind;

// (domain), (domain, config), then the same with the domain held by pymimir's shared pointer:
// every object the shared forms take, the reference forms take first, so a call from Python
// selects a reference form. Positional only; the configuration is copied.
template <class Engine, class Config, class... Extra>
void def_engine_inits(nb::class_<Engine, Extra...>& cls) {
    cls.def("__init__", [](Engine* self, DomainArgument domain) { new (self) Engine(*domain); });
    cls.def("__init__",
            [](Engine* self, DomainArgument domain, const Config& config) { new (self) Engine(*domain, config); });
    cls.def("__init__", [](Engine* self, SharedDomainArgument domain) { new (self) Engine(domain.domain); });
    cls.def("__init__", [](Engine* self, SharedDomainArgument domain, const Config& config) {
        new (self) Engine(domain.domain, config);
    });
}

// The eight relation tables (a new list per read) and finalize_batch_encoding of a flat engine.
template <class Engine>
void def_flat_tables(nb::class_<Engine>& cls) {
    cls.def_prop_ro("relation_names", [](const Engine& e) { return e.get_relation_names(); });
    cls.def_prop_ro("relation_arities", [](const Engine& e) { return e.get_relation_arities(); });
    cls.def_prop_ro("relation_sources", [](const Engine& e) { return e.get_relation_sources(); });
    cls.def_prop_ro("relation_logical_arities", [](const Engine& e) { return e.get_relation_logical_arities(); });
    cls.def_prop_ro("relation_encoded_arities", [](const Engine& e) { return e.get_relation_encoded_arities(); });
    cls.def_prop_ro("relation_slot_roles", [](const Engine& e) { return e.get_relation_slot_roles(); });
    cls.def_prop_ro("relation_slot_role_offsets", [](const Engine& e) { return e.get_relation_slot_role_offsets(); });
    cls.def_prop_ro("slot_role_names", [](const Engine& e) { return e.get_slot_role_names(); });
    cls.def(
        "finalize_batch_encoding",
        [](const Engine& e, nb::handle_t<BatchEncodingRecord> encoding) {
            e.finalize_batch_encoding(batch_encoding_native(encoding, "finalize_batch_encoding"));
            // Attributes changed: a tensor cache built before would show the old ones.
            drop_batch_encoding_tensor_cache(encoding);
        },
        nb::arg("encoding"));
}

}  // namespace vantrel
