#pragma once
// The eight relation tables of a flat engine (the Semantic ones and the Mimir-side ones alike)
// as read-only properties, each read as a new list.

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

namespace vantrel {

namespace nb = nanobind;

template <class Engine, class... Extra>
void def_flat_relation_tables(nb::class_<Engine, Extra...>& cls) {
    cls.def_prop_ro("relation_names", [](const Engine& e) { return e.get_relation_names(); });
    cls.def_prop_ro("relation_arities", [](const Engine& e) { return e.get_relation_arities(); });
    cls.def_prop_ro("relation_sources", [](const Engine& e) { return e.get_relation_sources(); });
    cls.def_prop_ro("relation_logical_arities", [](const Engine& e) { return e.get_relation_logical_arities(); });
    cls.def_prop_ro("relation_encoded_arities", [](const Engine& e) { return e.get_relation_encoded_arities(); });
    cls.def_prop_ro("relation_slot_roles", [](const Engine& e) { return e.get_relation_slot_roles(); });
    cls.def_prop_ro("relation_slot_role_offsets", [](const Engine& e) { return e.get_relation_slot_role_offsets(); });
    cls.def_prop_ro("slot_role_names", [](const Engine& e) { return e.get_slot_role_names(); });
}

}  // namespace vantrel
