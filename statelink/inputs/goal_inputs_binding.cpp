// Registration step of _statelink that comes first: the module constants, GoalInputs and the
// parse functions.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <nanobind/nanobind.h>

#include "../mimir_objects.hpp"
#include "../registration.hpp"
#include "parse_functions.hpp"
#include "python_checks.hpp"
#include "vantrel/goal_inputs.hpp"

namespace vantrel {

namespace {

using batch_input::python_type_repr;
using batch_input::type_error;
using mimir::formalism::DerivedTag;
using mimir::formalism::FluentTag;
using mimir::formalism::StaticTag;

void set_module_constants(nb::module_& m) {
    m.attr("DEFAULT_SYMBOL_TYPE_ID") = "_symbol_";
    m.attr("DEFAULT_ZARN_TN_EDGE_POS") = "_zarn_tn_";
    m.attr("DEFAULT_ZARN_NN_EDGE_POS") = "_zarn_nn_";
    m.attr("DEFAULT_ZARN_RR_EDGE_POS") = "_zarn_rr_";
    m.attr("DEFAULT_PARENT_RELATION") = "_parent_";
    m.attr("DEFAULT_SIBLING_RELATION") = "_sibling_";
    m.attr("DEFAULT_COUSIN_RELATION") = "_cousin_";
    m.attr("DEFAULT_HISTORY_LINK_RELATION") = "_history_link_";
}

// The Python names of one literal kind's members and of pymimir's class for its literals.
struct KindNames {
    const char* goals;
    const char* levels;
    const char* literal_class;
};

// Chosen at compile time. Any tag that is neither StaticTag nor FluentTag gets the derived names.
template <class Tag>
constexpr KindNames kind_names() {
    if constexpr (std::is_same_v<Tag, StaticTag>) {
        return {"static_goals", "static_goal_levels", "StaticGroundLiteral"};
    } else if constexpr (std::is_same_v<Tag, FluentTag>) {
        return {"fluent_goals", "fluent_goal_levels", "FluentGroundLiteral"};
    } else {
        return {"derived_goals", "derived_goal_levels", "DerivedGroundLiteral"};
    }
}

// Adds every element of `goals` with `level`; the elements before a refused one stay added.
void extend_goals(GoalInputs& self, nb::iterable goals, std::uint64_t level) {
    // Counts accepted elements only, so when an element is refused, it equals that element's index
    // in the iteration.
    std::size_t position = 0;
    for (nb::handle element : goals) {
        auto literal = mimir_objects::ground_literal(element);
        if (!literal) {
            throw std::runtime_error(fmt::format("GoalInputs: goal at position {} is no ground literal: {}", position,
                                                 python_type_repr(element)));
        }
        self.add_goal(*literal, level);
        ++position;
    }
}

template <class Tag>
void set_goals(GoalInputs& self, const GroundLiteralList<Tag>& goals) {
    // pymimir's list classes store None as a null pointer.
    for (auto literal : goals) {
        if (literal == nullptr) {
            throw type_error(fmt::format("{} must not contain None", kind_names<Tag>().goals));
        }
    }
    // Assigned only after the whole scan, so a list containing None leaves the previous goals
    // unchanged.
    self.goals<Tag>() = goals;
}

template <class Tag>
nb::dict get_levels(GoalInputs& self) {
    // Built anew on each read. Editing the returned dict does not change the object; only
    // assigning a whole mapping does.
    nb::dict levels;
    for (const auto& [literal, level] : self.goal_levels<Tag>()) levels[mimir_objects::to_python(literal)] = level;
    return levels;
}

template <class Tag>
void set_levels(GoalInputs& self, nb::mapping levels) {
    // Sequences pass the mapping check too, but have no items to read.
    if (!nb::hasattr(levels, "items")) {
        throw type_error(
            fmt::format("{} must be a mapping, got {}", kind_names<Tag>().levels, python_type_repr(levels)));
    }
    // PyMapping_Items returns a new list of (key, value) pairs, or null when it raised. steal owns
    // the result.
    nb::object items = nb::steal(PyMapping_Items(levels.ptr()));
    if (!items.is_valid()) throw nb::python_error();
    // Filled apart from the stored levels and moved in at the end, so a refusal partway through
    // leaves the old mapping intact.
    std::remove_reference_t<decltype(self.goal_levels<Tag>())> replacement;
    for (nb::handle item : items) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            throw type_error(fmt::format("{} items must be (literal, level) pairs", kind_names<Tag>().levels));
        }
        nb::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
        nb::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
        auto literal = mimir_objects::ground_literal_of<Tag>(key);
        std::uint64_t level = 0;
        // Refuses a key that is a literal of another kind, because only Tag is asked for. Refuses
        // a value that does not fit uint64, such as -1.
        if (literal == nullptr || !nb::try_cast<std::uint64_t>(value, level)) {
            throw type_error(fmt::format(
                "{} must map {} objects to non-negative ints, got {}: {}", kind_names<Tag>().levels,
                kind_names<Tag>().literal_class, python_type_repr(key), python_type_repr(value)));
        }
        replacement.try_emplace(literal, level);  // a key met twice keeps its first level
    }
    self.goal_levels<Tag>() = std::move(replacement);
}

template <class Tag>
void bind_goals_member(nb::class_<GoalInputs>& cls) {
    // reference_internal ties the returned list to self, so the GoalInputs object stays alive
    // while Python holds the list.
    cls.def_prop_rw(
        kind_names<Tag>().goals, [](GoalInputs& self) -> GroundLiteralList<Tag>& { return self.goals<Tag>(); },
        set_goals<Tag>, nb::rv_policy::reference_internal);
}

template <class Tag>
void bind_levels_member(nb::class_<GoalInputs>& cls) {
    cls.def_prop_rw(kind_names<Tag>().levels, get_levels<Tag>, set_levels<Tag>);
}

void register_goal_inputs_class(nb::module_& m) {
    using namespace nb::literals;
    nb::class_<GoalInputs> cls(m, "GoalInputs",
                               "Goal literals of a planning problem with a goal level each. The literals belong to "
                               "their Mimir problem, which must outlive this object.");
    cls.def(nb::init<>());
    cls.def(
        "__init__",
        [](GoalInputs* self, nb::iterable goals, std::uint64_t level) {
            // Filled in a local first and placed into self only once every goal is accepted. A
            // refused goal raises before self is constructed.
            GoalInputs filled;
            extend_goals(filled, goals, level);
            new (self) GoalInputs(std::move(filled));
        },
        "goals"_a, "level"_a = 0);
    bind_goals_member<StaticTag>(cls);
    bind_goals_member<FluentTag>(cls);
    bind_goals_member<DerivedTag>(cls);
    bind_levels_member<StaticTag>(cls);
    bind_levels_member<FluentTag>(cls);
    bind_levels_member<DerivedTag>(cls);
    // Adds to the existing goals. Elements accepted before a refused one stay added.
    cls.def("extend", extend_goals, "goals"_a, "level"_a = 0);
    // The literal argument allows None, so None reaches the check and gets this ValueError rather
    // than nanobind's argument-mismatch error.
    cls.def("append", [](GoalInputs& self, nb::handle literal, std::uint64_t level) {
        auto native = mimir_objects::ground_literal(literal);
        if (!native) {
            throw nb::value_error(
                "No known literal type passed. Expected one of 'FluentLiteral', 'DerivedLiteral', or 'StaticLiteral'.");
        }
        self.add_goal(*native, level);
    }, nb::arg().none(), nb::arg());
}

}  // namespace

// Constants first, then the GoalInputs class, then the parse functions.
void register_goal_inputs(nb::module_& m) {
    set_module_constants(m);
    register_goal_inputs_class(m);
    batch_input::register_parse_functions(m);
}

}  // namespace vantrel
