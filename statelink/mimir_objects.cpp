/*
 * Implements the checked casts between pymimir's Python objects and Mimir's native pointers. Every
 * cast from Python goes through native_ptr, which refuses invalid handles and None, disables
 * implicit conversion and returns null instead of raising. The way back goes through
 * reference_to_python, which never lets Python own the native object and, when given an owner,
 * ties the lifetime of the new Python object to that owner. The explicit instantiations at the end
 * make the literal templates usable from other translation units.
 */
#include "mimir_objects.hpp"

#include <mimir/formalism/domain.hpp>
#include <mimir/formalism/ground_action.hpp>
#include <mimir/formalism/ground_literal.hpp>
#include <mimir/search/state.hpp>
#include <nanobind/stl/shared_ptr.h>

#include "vantrel/transition_dag.hpp"

namespace vantrel::mimir_objects {

namespace {

template <class T>
const T* native_ptr(nb::handle obj) noexcept {
    // nanobind turns None into a null pointer and calls that a successful cast.
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    const T* out = nullptr;
    // With convert=false, only an instance of the bound class or a subclass succeeds; failure is
    // reported by the return value, which keeps the function noexcept.
    if (!nb::try_cast<const T*>(obj, out, /*convert=*/false)) return nullptr;
    return out;
}

template <class T>
nb::object reference_to_python(const T* native, nb::handle owner = nb::handle()) {
    // nanobind raises std::invalid_argument in Python as ValueError.
    if (native == nullptr) throw std::invalid_argument("a Mimir object handed to Python must not be null");
    // reference_internal keeps owner alive for as long as the returned object exists.
    if (owner.is_valid()) return nb::cast(native, nb::rv_policy::reference_internal, owner);
    // With no owner, the Python object refers to the native object without owning it or keeping
    // anything alive.
    return nb::cast(native, nb::rv_policy::reference);
}

}  // namespace

const mimir::search::State* state(nb::handle obj) noexcept { return native_ptr<mimir::search::State>(obj); }

const mimir::formalism::DomainImpl* domain(nb::handle obj) noexcept {
    return native_ptr<mimir::formalism::DomainImpl>(obj);
}

std::shared_ptr<const mimir::formalism::DomainImpl> shared_domain(nb::handle obj) noexcept {
    // The same None and invalid-handle rule as native_ptr, applied to the shared-pointer caster.
    if (!obj.is_valid() || obj.is_none()) return nullptr;
    std::shared_ptr<const mimir::formalism::DomainImpl> out;
    if (!nb::try_cast(obj, out, /*convert=*/false)) return nullptr;
    return out;
}

const TransitionDAG* transition_dag(nb::handle obj) noexcept { return native_ptr<TransitionDAG>(obj); }

GroundActionPtr ground_action(nb::handle obj) noexcept { return native_ptr<mimir::formalism::GroundActionImpl>(obj); }

template <class Tag>
const mimir::formalism::GroundLiteralImpl<Tag>* ground_literal_of(nb::handle obj) noexcept {
    return native_ptr<mimir::formalism::GroundLiteralImpl<Tag>>(obj);
}

std::optional<GroundLiteralVariant> ground_literal(nb::handle obj) noexcept {
    using namespace mimir::formalism;
    // Fluent is tried first, then derived, then static; the first match wins.
    if (auto fluent = ground_literal_of<FluentTag>(obj)) return GroundLiteralVariant{fluent};
    if (auto derived = ground_literal_of<DerivedTag>(obj)) return GroundLiteralVariant{derived};
    if (auto static_literal = ground_literal_of<StaticTag>(obj)) return GroundLiteralVariant{static_literal};
    return std::nullopt;
}

nb::object to_python(GroundActionPtr action) { return reference_to_python(action); }

template <class Tag>
nb::object to_python(const mimir::formalism::GroundLiteralImpl<Tag>* literal) {
    return reference_to_python(literal);
}

nb::object to_python(const GroundLiteralVariant& literal) {
    // Each alternative dispatches to the to_python overload for its literal tag.
    return std::visit([](auto native) { return to_python(native); }, literal);
}

nb::object to_python(GroundActionPtr action, nb::handle owner) { return reference_to_python(action, owner); }

nb::object to_python(const GroundLiteralVariant& literal, nb::handle owner) {
    // The owner handle is captured by value, so every alternative ties its literal to the same
    // owner.
    return std::visit([owner](auto native) { return reference_to_python(native, owner); }, literal);
}

// Explicit instantiations, so that callers that only see the header can link against these
// templates.
template StaticGroundLiteral ground_literal_of<mimir::formalism::StaticTag>(nb::handle) noexcept;
template FluentGroundLiteral ground_literal_of<mimir::formalism::FluentTag>(nb::handle) noexcept;
template DerivedGroundLiteral ground_literal_of<mimir::formalism::DerivedTag>(nb::handle) noexcept;
template nb::object to_python(StaticGroundLiteral);
template nb::object to_python(FluentGroundLiteral);
template nb::object to_python(DerivedGroundLiteral);

}  // namespace vantrel::mimir_objects
