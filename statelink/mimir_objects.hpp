#pragma once
// Mimir's objects as pymimir binds them: the checked casts from Python objects to native
// pointers and the way back. This header needs none of Mimir's complete types, so files that
// only pass Mimir's objects around stay cheap to compile.

#include <memory>
#include <optional>

#include <nanobind/nanobind.h>

#include "vantrel/mimir_fwd.hpp"

namespace mimir::formalism {
class DomainImpl;
}

namespace vantrel {
class TransitionDAG;
}

// pymimir binds these vectors as classes of their own (StaticGroundLiteralList, ...). Every
// translation unit must see them as bound classes, never through the list caster of
// nanobind/stl/vector.h, or the instantiations would differ between files.
NB_MAKE_OPAQUE(vantrel::GroundLiteralList<mimir::formalism::StaticTag>)
NB_MAKE_OPAQUE(vantrel::GroundLiteralList<mimir::formalism::FluentTag>)
NB_MAKE_OPAQUE(vantrel::GroundLiteralList<mimir::formalism::DerivedTag>)

namespace vantrel::mimir_objects {

namespace nb = nanobind;

// The native object behind an instance of pymimir's class for it (or of a subclass), or null
// for every other object, None included. No implicit conversion is tried and no Python error
// is left behind.
const mimir::search::State* state(nb::handle obj) noexcept;
const mimir::formalism::DomainImpl* domain(nb::handle obj) noexcept;
// The shared pointer pymimir holds its domain objects by, or null.
std::shared_ptr<const mimir::formalism::DomainImpl> shared_domain(nb::handle obj) noexcept;
const TransitionDAG* transition_dag(nb::handle obj) noexcept;
GroundActionPtr ground_action(nb::handle obj) noexcept;
template <class Tag>  // StaticTag, FluentTag or DerivedTag
const mimir::formalism::GroundLiteralImpl<Tag>* ground_literal_of(nb::handle obj) noexcept;

// The first of the fluent, derived and static literal kinds that the object is, if any.
std::optional<GroundLiteralVariant> ground_literal(nb::handle obj) noexcept;

// pymimir's Python object for a native object: the existing one if there is one, else a new
// one that refers to it without owning it (the object belongs to its Mimir problem).
nb::object to_python(GroundActionPtr action);
template <class Tag>
nb::object to_python(const mimir::formalism::GroundLiteralImpl<Tag>* literal);
nb::object to_python(const GroundLiteralVariant& literal);

// The same, for an object kept by `owner` (a node, a graph): the Python object keeps `owner`
// alive, and with it the state copy that keeps the object's problem alive.
nb::object to_python(GroundActionPtr action, nb::handle owner);
nb::object to_python(const GroundLiteralVariant& literal, nb::handle owner);

}  // namespace vantrel::mimir_objects
