/*
 * Turns the Python successors and dags arguments of a batch call into ParsedParam values aligned
 * with n states. Each parser first looks for a BatchParam wrapper and dispatches on its kind, and
 * only then classifies a bare value: one state or one TransitionDAG becomes shared, and an
 * iterable becomes separate and is checked against n. Successors are required, so every path that
 * would yield none raises ValueError, while dags may be absent. Separate payloads are converted
 * element by element, so a bad element raises before any ParsedParam is returned.
 */
#include "successor_params.hpp"

#include <fmt/format.h>

#include "batch_params.hpp"
#include "batch_states.hpp"
#include "encoder_types.hpp"
#include "python_checks.hpp"

namespace vantrel::batch_input {

namespace {

// Raised wherever successors turns out absent: a missing or None argument, a BatchParam of kind
// none, or a shared BatchParam holding None.
constexpr const char* kSuccessorsRequired = "successors must be provided for transition batch encoding";

// Parses every element as a state and then requires exactly n entries, so 3 successors against n =
// 2 raise ValueError. Every slot is filled, so separate successors never have an empty position,
// unlike dags.
parsed::ParsedParam<parsed::StateEntry> successors_per_state(nb::handle value, std::size_t n) {
    std::vector<parsed::StateEntry> entries = parse_states(value, "successors");
    if (entries.size() != n) throw nb::value_error("successors length must match states length");
    std::vector<std::optional<parsed::StateEntry>> slots;
    slots.reserve(n);
    for (parsed::StateEntry& entry : entries) slots.emplace_back(std::move(entry));
    return parsed::ParsedParam<parsed::StateEntry>::separate(std::move(slots));
}

bool is_transition_dag(nb::handle obj) { return nb::isinstance<TransitionDAG>(obj); }

// Casts to a reference and returns by value, so the parameter holds its own graph and later
// changes on the Python side do not reach it.
TransitionDAG copy_of_dag(nb::handle obj) { return nb::cast<const TransitionDAG&>(obj); }

// Expects a list so entries can be read by index; None leaves its slot empty and anything else
// that is not a DAG raises TypeError naming the index. For example, [dag, None] with n = 2 gives
// slots {copy of dag, empty}.
parsed::ParsedParam<TransitionDAG> dags_per_state(const nb::list& entries, std::size_t n) {
    if (entries.size() != n) throw nb::value_error("dags length must match states length");
    std::vector<std::optional<TransitionDAG>> slots(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A borrowed reference, held by the list; the size check above keeps i in range.
        nb::handle entry = PyList_GET_ITEM(entries.ptr(), static_cast<Py_ssize_t>(i));
        if (entry.is_none()) continue;
        if (!is_transition_dag(entry)) {
            throw type_error(fmt::format("dags entry at index {} has invalid type: {}", i, python_type_repr(entry)));
        }
        slots[i] = copy_of_dag(entry);
    }
    return parsed::ParsedParam<TransitionDAG>::separate(std::move(slots));
}

}  // namespace

parsed::ParsedParam<parsed::StateEntry> parse_successors_batch_param(nb::handle value, std::size_t n) {
    if (!value.is_valid() || value.is_none()) throw nb::value_error(kSuccessorsRequired);
    // An explicit BatchParam takes precedence over classifying the bare value.
    if (is_batch_param(value)) {
        auto [kind, payload] = read_batch_param(value);
        switch (kind) {
            case parsed::ParamKind::none:
                throw nb::value_error(kSuccessorsRequired);
            case parsed::ParamKind::shared:
                if (payload.is_none()) throw nb::value_error(kSuccessorsRequired);
                // Position 0 is only used in the TypeError message for a non-state payload.
                return parsed::ParsedParam<parsed::StateEntry>::shared(parse_state_entry(payload, "successors", 0));
            case parsed::ParamKind::separate:
                if (!is_non_string_sequence(payload)) throw nb::type_error(kSeparateValueMessage);
                return successors_per_state(payload, n);
        }
    }
    // A single bare state is shared by every state; anything else is read as one successor per
    // state.
    if (is_single_state(value)) {
        return parsed::ParsedParam<parsed::StateEntry>::shared(parse_state_entry(value, "successors", 0));
    }
    return successors_per_state(value, n);
}

parsed::ParsedParam<TransitionDAG> parse_dags_batch_param(nb::handle value, std::size_t n) {
    // Unlike successors, absence is valid here: a missing argument, None or a BatchParam of kind
    // none all give none.
    if (!value.is_valid()) return parsed::ParsedParam<TransitionDAG>::none();
    if (is_batch_param(value)) {
        auto [kind, payload] = read_batch_param(value);
        switch (kind) {
            case parsed::ParamKind::none:
                return parsed::ParsedParam<TransitionDAG>::none();
            case parsed::ParamKind::shared:
                if (!is_transition_dag(payload)) {
                    throw nb::type_error("BatchParam(shared) value for dags must be a TransitionDAG");
                }
                return parsed::ParsedParam<TransitionDAG>::shared(copy_of_dag(payload));
            case parsed::ParamKind::separate:
                if (!is_non_string_sequence(payload)) throw nb::type_error(kSeparateValueMessage);
                return dags_per_state(to_list(payload), n);
        }
    }
    if (value.is_none()) return parsed::ParsedParam<TransitionDAG>::none();
    if (is_transition_dag(value)) return parsed::ParsedParam<TransitionDAG>::shared(copy_of_dag(value));
    // Strings are refused even though they are iterable; the iterable is materialised as a list so
    // its length can be compared with n and its items indexed.
    if (!is_string(value) && is_iterable(value)) return dags_per_state(to_list(value), n);
    throw nb::type_error("dags must be a TransitionDAG, iterable of dags, or None");
}

}  // namespace vantrel::batch_input
