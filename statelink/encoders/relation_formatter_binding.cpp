// RelationFormatter: the text forms of Mimir's predicates, ground atoms, ground literals,
// action schemas, ground actions and objects, with the tags of polarity, goal level and goal
// satisfaction. The texts come from the naming functions the engines name their relations
// with, so that Python code can find a relation by its formatted name. Registration step 2 of
// the module's start-up.

#include <cstdint>
#include <optional>
#include <string>

#include <mimir/formalism/action.hpp>
#include <mimir/formalism/ground_action.hpp>
#include <mimir/formalism/ground_atom.hpp>
#include <mimir/formalism/ground_literal.hpp>
#include <mimir/formalism/object.hpp>
#include <mimir/formalism/predicate.hpp>
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "../registration.hpp"
#include "vantrel/semantic/naming.hpp"

namespace vantrel {

// Carries the static methods only: Python cannot make one.
struct RelationFormatter {};

namespace {

namespace mf = mimir::formalism;

// The names of a ground atom's or ground action's objects, by argument position.
auto object_names(const mf::ObjectList& objects) {
    // The lambda returns a reference to the name held by each object, without copying it. It
    // captures the list by reference, so it must be used while the atom or action that owns the
    // list is still alive, as every caller here does within one statement.
    return [&objects](std::size_t i) -> const std::string& { return objects[i]->get_name(); };
}

// This is a free function so it can serve both as the body of the typed overloads and, bound
// directly, as the overload that takes a plain name.
std::string predicate_text(const std::string& name, std::optional<std::int32_t> goal_level,
                           std::optional<GoalDerivation> satisfaction, std::optional<bool> polarity,
                           const std::string& suffix) {
    return naming::format_predicate(name, goal_level, satisfaction, polarity, suffix);
}

template <class Tag>
std::string atom_text(const mf::GroundAtomImpl<Tag>& atom, const std::string& suffix) {
    // An atom text carries no goal level, satisfaction or polarity tag: only the predicate name,
    // the suffix and the argument names.
    const std::string& name = atom.get_predicate()->get_name();
    const mf::ObjectList& objects = atom.get_objects();
    std::string out;
    // The whole text is reserved once, from the name, suffix and argument sizes, before
    // append_atom_text writes into it.
    out.reserve(2 + name.size() + suffix.size() + naming::argument_text_size(objects.size(), object_names(objects)));
    naming::append_atom_text(out, name, suffix, objects.size(), object_names(objects));
    return out;
}

// A literal always carries a polarity tag: the one asked for, or its own.
template <class Tag>
std::string literal_text(const mf::GroundLiteralImpl<Tag>& literal, std::optional<std::int32_t> goal_level,
                         std::optional<GoalDerivation> satisfaction, std::optional<bool> polarity,
                         const std::string& suffix) {
    const auto* atom = literal.get_atom();
    const mf::ObjectList& objects = atom->get_objects();
    // For example, a negative literal formatted with polarity None is tagged negative, and the
    // same literal with polarity True is tagged positive.
    return naming::format_literal_text(polarity.value_or(literal.get_polarity()), atom->get_predicate()->get_name(),
                                       objects.size(), object_names(objects), goal_level, satisfaction, suffix);
}

template <class Tag, class Cls>
void def_format_predicate(Cls& cls) {
    // Every tag's overload shares the Python name format_predicate. nanobind tries overloads in
    // the order they were registered and calls the first whose arguments convert, so each Mimir
    // predicate type reaches its own instantiation.
    cls.def_static(
        "format_predicate",
        [](const mf::PredicateImpl<Tag>& predicate, std::optional<std::int32_t> goal_level,
           std::optional<GoalDerivation> satisfaction, std::optional<bool> polarity, const std::string& suffix) {
            return predicate_text(predicate.get_name(), goal_level, satisfaction, polarity, suffix);
        },
        nb::arg("predicate"), nb::arg("goal_level") = nb::none(), nb::arg("satisfaction") = nb::none(),
        nb::arg("polarity") = nb::none(), nb::arg("suffix") = "");
}

template <class Tag, class Cls>
void def_format_atom(Cls& cls) {
    cls.def_static(
        "format_atom", [](const mf::GroundAtomImpl<Tag>& atom, const std::string& suffix) { return atom_text(atom, suffix); },
        nb::arg("atom"), nb::arg("suffix") = "");
}

template <class Tag, class Cls>
void def_format_literal(Cls& cls) {
    cls.def_static(
        "format_literal",
        [](const mf::GroundLiteralImpl<Tag>& literal, std::optional<std::int32_t> goal_level,
           std::optional<GoalDerivation> satisfaction, std::optional<bool> polarity, const std::string& suffix) {
            return literal_text(literal, goal_level, satisfaction, polarity, suffix);
        },
        nb::arg("literal"), nb::arg("goal_level") = nb::none(), nb::arg("satisfaction") = nb::none(),
        nb::arg("polarity") = nb::none(), nb::arg("suffix") = "");
}

}  // namespace

void register_relation_formatter(nb::module_& m) {
    // The class exposes only static methods, and all overloads of one name are added to this one
    // class object.
    nb::class_<RelationFormatter> cls(m, "RelationFormatter");
    def_format_predicate<mf::StaticTag>(cls);
    def_format_predicate<mf::FluentTag>(cls);
    def_format_predicate<mf::DerivedTag>(cls);
    // Its keyword defaults match those of the typed overloads, so a Python call differs only in
    // passing a str name instead of a predicate.
    cls.def_static("format_predicate", &predicate_text, nb::arg("name"), nb::arg("goal_level") = nb::none(),
                   nb::arg("satisfaction") = nb::none(), nb::arg("polarity") = nb::none(), nb::arg("suffix") = "");
    def_format_atom<mf::StaticTag>(cls);
    def_format_atom<mf::FluentTag>(cls);
    def_format_atom<mf::DerivedTag>(cls);
    // Each tag is a distinct C++ type, so the registration order here only sets the order in which
    // the overloads are tried.
    def_format_literal<mf::FluentTag>(cls);
    def_format_literal<mf::DerivedTag>(cls);
    def_format_literal<mf::StaticTag>(cls);
    cls.def_static(
        "format_action_schema", [](const mf::ActionImpl& action) { return action.get_name(); }, nb::arg("action"));
    cls.def_static(
        "format_action",
        [](const mf::GroundActionImpl& action) {
            const mf::ObjectList& objects = action.get_objects();
            // A ground action text is built from its schema's name and its objects' names, with no
            // tags and no suffix.
            return naming::format_action_text(action.get_action()->get_name(), objects.size(), object_names(objects));
        },
        nb::arg("action"));
    cls.def_static(
        "format_object", [](const mf::ObjectImpl& object) { return object.get_name(); }, nb::arg("object"));
}

}  // namespace vantrel
