// RelationDict: a read-only mapping of relation names to arities with the options the names
// were formed under, and its key iterator. Engines hand out their own dictionary as a live
// view, so nothing here holds on to the dictionary's map between two calls.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/stl/map.h>
#include <nanobind/stl/set.h>
#include <nanobind/stl/string.h>

#include "encoder_registration.hpp"
#include "vantrel/statelink/relation_dict.hpp"

namespace vantrel {

namespace {

// The `arity` argument of the constructors. nanobind's map caster reads every item of a
// mapping's items() as a 2-tuple without checking it, which a mapping yielding anything else
// turns into reads of foreign memory; this one checks each item and refuses the argument
// instead, so that the overload fails like any other refused conversion.
struct ArityArgument {
    std::map<std::string, std::int32_t> names;
};

// An argument of the overloaded constructors that is read once. nanobind offers the arguments
// of an overloaded function twice, first without implicit conversions and then with them; a
// caster that read a one-shot iterable (or a mapping whose items() has effects) in the first
// offer would leave the second what remains. This one refuses the first offer unread and
// converts in the second, with implicit conversions, as the arguments' own rules want.
template <class T>
struct ReadOnce {
    T value;
};

}  // namespace

}  // namespace vantrel

namespace nanobind::detail {

template <>
struct type_caster<vantrel::ArityArgument> {
    NB_TYPE_CASTER(vantrel::ArityArgument, io_name(NB_TYPING_MAPPING, NB_TYPING_DICT) + const_name("[str, int]"))

    bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
        value.names.clear();
        object items = steal(PyMapping_Items(src.ptr()));
        if (!items.is_valid()) {
            PyErr_Clear();
            return false;
        }
        make_caster<std::int32_t> arity;
        // PyMapping_Items gives a new list of its own, which nothing else can change.
        for (Py_ssize_t i = 0, n = PyList_GET_SIZE(items.ptr()); i < n; ++i) {
            PyObject* item = PyList_GET_ITEM(items.ptr(), i);
            if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) return false;
            PyObject* key = PyTuple_GET_ITEM(item, 0);
            if (!PyUnicode_Check(key)) return false;
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(key, &size);
            if (text == nullptr) {
                PyErr_Clear();
                return false;
            }
            if (!arity.from_python(PyTuple_GET_ITEM(item, 1), flags, cleanup)) return false;
            value.names.try_emplace(std::string(text, static_cast<std::size_t>(size)), arity.value);
        }
        return true;
    }
};

template <class T>
struct type_caster<vantrel::ReadOnce<T>> {
    NB_TYPE_CASTER(vantrel::ReadOnce<T>, make_caster<T>::Name)

    bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
        if ((flags & static_cast<uint8_t>(cast_flags::convert)) == 0) return false;
        make_caster<T> caster;
        // A Python error raised while reading is cleared by the inner caster, which fails.
        if (!caster.from_python(src, flags, cleanup)) return false;
        value.value = std::move(caster.value);
        return true;
    }
};

}  // namespace nanobind::detail

namespace vantrel {

namespace {

// Walks the names in map order. It keeps the dictionary's Python object alive (and with it
// the engine a dictionary may live in) and remembers only the last name it gave: an engine's
// update_relations may replace the map between two steps, so every step looks its successor
// up afresh instead of resuming from an iterator into a map that may be gone.
struct RelationDictKeyIterator {
    nb::object owner;
    const RelationDict* dict = nullptr;
    std::string last;
    enum class Position : std::uint8_t { before_first, after_last_given, exhausted } position = Position::before_first;
};

nb::str next_name(RelationDictKeyIterator& it) {
    if (it.position != RelationDictKeyIterator::Position::exhausted) {
        const auto& names = it.dict->arity;
        auto next = it.position == RelationDictKeyIterator::Position::before_first ? names.begin()
                                                                                  : names.upper_bound(it.last);
        if (next != names.end()) {
            it.last = next->first;
            it.position = RelationDictKeyIterator::Position::after_last_given;
            return nb::str(it.last.data(), it.last.size());
        }
        it.position = RelationDictKeyIterator::Position::exhausted;
    }
    throw nb::stop_iteration();
}

// The iterator class is made on the first iteration and kept as an attribute of RelationDict.
nb::object key_iterator(nb::handle_t<RelationDict> self) {
    if (!nb::type<RelationDictKeyIterator>().is_valid()) {
        nb::class_<RelationDictKeyIterator>(nb::type<RelationDict>(), "RelationDictKeyIterator")
            .def("__iter__", [](nb::handle it) { return nb::borrow(it); })
            .def("__next__", &next_name);
    }
    RelationDictKeyIterator it;
    it.owner = nb::borrow(self);
    it.dict = &nb::cast<const RelationDict&>(self);
    return nb::cast(std::move(it), nb::rv_policy::move);
}

nb::typed<nb::list, nb::str> names_list(const RelationDict& d) {
    nb::list out;
    for (const auto& [name, arity] : d.arity) out.append(nb::str(name.data(), name.size()));
    return nb::typed<nb::list, nb::str>(std::move(out));
}

nb::typed<nb::list, int> arities_list(const RelationDict& d) {
    nb::list out;
    for (const auto& [name, arity] : d.arity) out.append(arity);
    return nb::typed<nb::list, int>(std::move(out));
}

nb::typed<nb::list, nb::tuple> items_list(const RelationDict& d) {
    nb::list out;
    for (const auto& [name, arity] : d.arity) out.append(nb::make_tuple(nb::str(name.data(), name.size()), arity));
    return nb::typed<nb::list, nb::tuple>(std::move(out));
}

}  // namespace

void register_relation_dict(nb::module_& m) {
    using D = RelationDict;
    nb::class_<D>(m, "RelationDict")
        .def(nb::init<>())
        .def(
            "__init__",
            [](D* self, ReadOnce<ArityArgument> arity) {
                D* d = new (self) D();
                d->arity = std::move(arity.value.names);
            },
            nb::arg("arity"))
        .def(
            "__init__",
            [](D* self, ReadOnce<ArityArgument> arity, std::int32_t max_goal_level, bool support_literals,
               ReadOnce<std::set<GoalDerivation>> goal_derivations) {
                new (self) D{std::move(arity.value.names), max_goal_level, support_literals,
                             std::move(goal_derivations.value)};
            },
            nb::arg("arity"), nb::arg("max_goal_level"), nb::arg("support_literals"), nb::arg("goal_derivations"))
        .def_prop_ro("arity", [](const D& d) { return d.arity; })
        .def_prop_ro("max_goal_level", [](const D& d) { return d.max_goal_level; })
        .def_prop_ro("support_literals", [](const D& d) { return d.support_literals; })
        .def_prop_ro("goal_derivations", [](const D& d) { return d.goal_derivations; })
        .def("__len__", [](const D& d) { return d.arity.size(); })
        .def("__bool__", [](const D& d) { return !d.arity.empty(); })
        .def("__contains__", [](const D& d, const std::string& key) { return d.arity.contains(key); })
        .def(
            "__contains__", [](const D&, nb::handle) { return false; }, nb::arg().none())
        .def("__getitem__",
             [](const D& d, const std::string& key) {
                 auto it = d.arity.find(key);
                 if (it == d.arity.end()) throw nb::key_error("");
                 return it->second;
             })
        .def("__iter__", &key_iterator)
        .def("keys", &names_list)
        .def("values", &arities_list)
        .def("items", &items_list)
        .def(
            "get",
            [](const D& d, const std::string& key, nb::object default_value) -> nb::object {
                auto it = d.arity.find(key);
                return it == d.arity.end() ? default_value : nb::int_(it->second);
            },
            nb::arg("key"), nb::arg("default_value") = nb::none())
        .def("__reduce__", [](const D& d) {
            return nb::make_tuple(nb::type<D>(),
                                  nb::make_tuple(d.arity, d.max_goal_level, d.support_literals, d.goal_derivations));
        });
}

}  // namespace vantrel
