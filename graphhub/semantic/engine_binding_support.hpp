#pragma once
// Members that the Semantic engine classes bind alike: the configuration as a reference into
// the engine, the spec lists as views, the encode methods, and the relation-arity
// table of the hypergraph family with its update_relations.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/map.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "record_refs.hpp"
#include "record_views.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/record_pointers.hpp"
#include "vantrel/semantic/records.hpp"

namespace vantrel {

namespace nb = nanobind;

// The relations argument of update_relations: the items of a mapping, each a str and an int
// that fits 32 signed bits (the first of repeated names wins); TypeError otherwise, before
// the engine is called.
std::map<std::string, std::int32_t> relation_arities_argument(nb::handle relations);

// `config` and `predicates` of an engine that reads no actions. The engine encodes from the
// snapshot it compiled at construction, so writes through them do not change what it encodes.
template <class Engine, class Config>
void def_engine_config_and_predicates(nb::class_<Engine>& cls) {
    cls.def_prop_ro(
        "config", [](const Engine& e) -> const Config& { return e.get_config(); }, nb::rv_policy::reference_internal);
    cls.def_prop_ro("predicates", [](nb::handle_t<Engine> self) {
        return nb::typed<nb::list, SemanticPredicateSpec>(
            element_views(nb::cast<const Engine&>(self).get_predicates(), self));
    });
}

// `config`, `predicates` and `actions`.
template <class Engine, class Config>
void def_engine_specs(nb::class_<Engine>& cls) {
    def_engine_config_and_predicates<Engine, Config>(cls);
    cls.def_prop_ro("actions", [](nb::handle_t<Engine> self) {
        return nb::typed<nb::list, SemanticActionSpec>(element_views(nb::cast<const Engine&>(self).get_actions(), self));
    });
}

// `encode(item)` returns a new BatchEncoding; `encode(item, builder)` writes into the caller's
// builder and returns None.
template <class Engine, class Item = SemanticFlatRelationInput>
void def_encode_methods(nb::class_<Engine>& cls, const char* item = "input") {
    cls.def(
        "encode", [](const Engine& e, const Item& x) { return e.encode(x); }, nb::arg(item));
    cls.def(
        "encode", [](const Engine& e, const Item& x, BatchBuilder& builder) { e.encode(x, builder); }, nb::arg(item),
        nb::arg("builder"));
}

// `encode_batch(items)` hands the engine the addresses of the items, read in place, and returns
// one BatchEncoding.
template <class Engine, class Item = SemanticFlatRelationInput>
void def_encode_batch_method(nb::class_<Engine>& cls, const char* items = "inputs") {
    cls.def(
        "encode_batch",
        [](const Engine& e, const RecordRefs<Item>& xs) { return e.encode_batch(RecordPointers<Item>(xs.items)); },
        nb::arg(items));
}

template <class Engine>
void def_relation_arities(nb::class_<Engine>& cls) {
    cls.def_prop_ro("relation_arities", [](const Engine& e) { return e.get_relation_arities(); });
    cls.def(
        "update_relations",
        [](Engine& e, nb::typed<nb::mapping, nb::str, int> relations) {
            e.update_relations(relation_arities_argument(relations));
        },
        nb::arg("relations"));
}

}  // namespace vantrel
