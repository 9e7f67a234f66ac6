#pragma once
// Mimir's objects as arguments of the encoder bindings, which are compiled with the Semantic
// records and never see Mimir's complete types: each argument wraps the native pointer (or the
// list of them) that a Mimir-world function of mimir_objects.hpp finds behind pymimir's object.
// A conversion that fails leaves no Python error, so overload resolution goes on and ends in
// TypeError; None is never a Mimir object, not even inside a list.

#include <cstdint>
#include <memory>
#include <vector>

#include <nanobind/nanobind.h>

#include "../mimir_objects.hpp"
#include "vantrel/batch_input.hpp"

namespace vantrel {

struct StateArgument {
    const mimir::search::State* state = nullptr;
    const mimir::search::State& operator*() const noexcept { return *state; }
};

struct DomainArgument {
    const mimir::formalism::DomainImpl* domain = nullptr;
    const mimir::formalism::DomainImpl& operator*() const noexcept { return *domain; }
};

// The shared form: a domain held by the shared pointer pymimir keeps it in. The pointer is
// released with the argument, under the interpreter lock.
struct SharedDomainArgument {
    std::shared_ptr<const mimir::formalism::DomainImpl> domain;
};

struct TransitionDagArgument {
    const TransitionDAG* dag = nullptr;
    const TransitionDAG& operator*() const noexcept { return *dag; }
};

// Any sequence of ground actions (str and bytes excepted), in order.
struct ActionsArgument {
    batch_input::ActionList actions;
};

// Any sequence of (dt, literals) pairs, each a tuple or list of a signed 32-bit int and a
// sequence of ground literals of any kind.
struct HistoryArgument {
    batch_input::History items;
};

}  // namespace vantrel

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <>
struct type_caster<vantrel::StateArgument> {
    NB_TYPE_CASTER(vantrel::StateArgument, const_name("pymimir.advanced.search.State"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
        value.state = vantrel::mimir_objects::state(src);
        return value.state != nullptr;
    }
};

template <>
struct type_caster<vantrel::DomainArgument> {
    NB_TYPE_CASTER(vantrel::DomainArgument, const_name("pymimir.advanced.formalism.Domain"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
        value.domain = vantrel::mimir_objects::domain(src);
        return value.domain != nullptr;
    }
};

template <>
struct type_caster<vantrel::SharedDomainArgument> {
    NB_TYPE_CASTER(vantrel::SharedDomainArgument, const_name("pymimir.advanced.formalism.Domain"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
        value.domain = vantrel::mimir_objects::shared_domain(src);
        return value.domain != nullptr;
    }
};

template <>
struct type_caster<vantrel::TransitionDagArgument> {
    NB_TYPE_CASTER(vantrel::TransitionDagArgument, const_name("TransitionDAG"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
        value.dag = vantrel::mimir_objects::transition_dag(src);
        return value.dag != nullptr;
    }
};

template <>
struct type_caster<vantrel::ActionsArgument> {
    NB_TYPE_CASTER(vantrel::ActionsArgument,
                   const_name("collections.abc.Sequence[pymimir.advanced.formalism.GroundAction]"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept;
};

template <>
struct type_caster<vantrel::HistoryArgument> {
    NB_TYPE_CASTER(vantrel::HistoryArgument,
                   const_name("collections.abc.Sequence[tuple[int, collections.abc.Sequence[GroundLiteral]]]"))
    bool from_python(handle src, uint8_t, cleanup_list*) noexcept;
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
