#pragma once
// Declarations of the Mimir types that code holding pointers to them needs. Mimir's complete
// headers cost seconds and gigabytes per translation unit; this one costs nothing. The
// declarations repeat Mimir's own (mimir/formalism/declarations.hpp) exactly.

#include <variant>
#include <vector>

#include <mimir/formalism/tags.hpp>

namespace mimir::formalism {
template <IsStaticOrFluentOrDerivedTag P>
class GroundLiteralImpl;
class GroundActionImpl;
}  // namespace mimir::formalism

namespace mimir::search {
class State;
}

namespace vantrel {

using FluentGroundLiteral = const mimir::formalism::GroundLiteralImpl<mimir::formalism::FluentTag>*;
using DerivedGroundLiteral = const mimir::formalism::GroundLiteralImpl<mimir::formalism::DerivedTag>*;
using StaticGroundLiteral = const mimir::formalism::GroundLiteralImpl<mimir::formalism::StaticTag>*;
using GroundActionPtr = const mimir::formalism::GroundActionImpl*;

// A ground literal of any kind. The alternatives keep this order (fluent, derived, static)
// wherever literals of mixed kinds are handed around: goals, history, delta literals.
using GroundLiteralVariant = std::variant<FluentGroundLiteral, DerivedGroundLiteral, StaticGroundLiteral>;

// The vectors pymimir binds as FluentGroundLiteralList, DerivedGroundLiteralList and
// StaticGroundLiteralList.
template <class Tag>
using GroundLiteralList = std::vector<const mimir::formalism::GroundLiteralImpl<Tag>*>;

}  // namespace vantrel
