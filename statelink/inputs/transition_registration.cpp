/*
 * Carries out the Python register_transition and register_transitions calls on a TransitionDAG.
 * For a single transition, nanobind has already converted the states, action and id, and only the
 * delta literals are parsed here. Batch records are plain tuples converted by hand: each field
 * goes through the mimir_objects casts, and a wrong field raises RuntimeError naming the record
 * position and the field. All records are converted before register_transition_records is called.
 */
#include "transition_registration.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "delta_literals.hpp"
#include "python_checks.hpp"
#include "vantrel/transition_records.hpp"

namespace vantrel {

namespace {

using batch_input::python_type_repr;

// A record field that is not what it must be: the conversion failure of the binding layer.
[[noreturn]] void refuse_record_field(std::size_t position, const char* field, const char* expected,
                                      nb::handle value) {
    // nanobind turns std::runtime_error into a Python RuntimeError carrying this message.
    throw std::runtime_error(fmt::format("register_transitions record {} field '{}' must be {}, got {}", position,
                                         field, expected, python_type_repr(value)));
}

mimir::search::State record_state(nb::handle value, std::size_t position, const char* field) {
    const mimir::search::State* state = mimir_objects::state(value);
    if (state == nullptr) refuse_record_field(position, field, "a Mimir State", value);
    // The record keeps a copy of the state, not a pointer into the Python object.
    return *state;
}

std::optional<GroundActionPtr> record_action(nb::handle value, std::size_t position) {
    if (value.is_none()) return std::nullopt;
    // A null result means the object is no GroundAction; None has already been handled above.
    GroundActionPtr action = mimir_objects::ground_action(value);
    if (action == nullptr) refuse_record_field(position, "action", "a Mimir GroundAction or None", value);
    return action;
}

std::optional<std::int64_t> record_candidate_id(nb::handle value, std::size_t position) {
    if (value.is_none()) return std::nullopt;
    std::int64_t id = 0;
    // An int outside the signed 64-bit range fails the cast and is refused like a non-int, for
    // example 2**63.
    if (!nb::try_cast<std::int64_t>(value, id)) {
        refuse_record_field(position, "candidate_id", "an int in the signed 64-bit range or None", value);
    }
    return id;
}

TransitionRecord convert_record(nb::handle item, std::size_t position) {
    // Only tuples (or tuple subclasses) are accepted; a list record is refused.
    if (!PyTuple_Check(item.ptr())) throw nb::type_error("register_transitions expects tuple records");
    const Py_ssize_t size = PyTuple_GET_SIZE(item.ptr());
    // A 3-tuple has no candidate id and no literals, a 4-tuple adds the candidate id, and a
    // 5-tuple adds the delta literals.
    if (size < 3 || size > 5) {
        throw nb::type_error("register_transitions expects 3-tuple, 4-tuple, or 5-tuple records");
    }
    // Borrowed handles, valid while the tuple itself is kept alive by the caller's iteration.
    auto field = [&](Py_ssize_t i) { return nb::handle(PyTuple_GET_ITEM(item.ptr(), i)); };
    // Braced initialisation converts the fields in order.
    return TransitionRecord{
        record_state(field(0), position, "parent"),
        record_state(field(1), position, "child"),
        record_action(field(2), position),
        size >= 4 ? record_candidate_id(field(3), position) : std::nullopt,
        size == 5 ? parse_delta_literals(field(4)) : std::nullopt,
    };
}

}  // namespace

nb::tuple register_transition_python(TransitionDAG& dag, const mimir::search::State& parent,
                                     const mimir::search::State& child, GroundActionPtr action,
                                     std::optional<std::int64_t> candidate_id, nb::handle delta_literals) {
    // Parsed before the graph is touched, so a conversion that raises leaves it unchanged.
    auto literals = parse_delta_literals(delta_literals);
    auto [parent_index, child_index] =
        dag.register_transition(parent, child, action ? std::optional(action) : std::nullopt, candidate_id,
                                std::move(literals));
    return nb::make_tuple(parent_index, child_index);
}

void register_transitions_python(TransitionDAG& dag, nb::iterable transitions) {
    std::vector<TransitionRecord> records;
    std::size_t position = 0;
    // Positions count from 0 in iteration order and appear in the field error messages.
    for (nb::handle item : transitions) records.push_back(convert_record(item, position++));
    register_transition_records(dag, records);
}

}  // namespace vantrel
