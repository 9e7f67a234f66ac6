/*
 * Turns each batch parameter (goals, actions, subgoal layers, history) from its Python form into a
 * ParsedParam of kind none, shared or separate, aligned with n states. One generic parser handles
 * all four, and a ParameterRules record per parameter supplies what differs: the value parser, the
 * length message and the tests that decide whether a bare sequence holds one value per state. An
 * explicit BatchParam object states its kind outright. Otherwise None gives kind none and a
 * non-sequence gives one shared value. A sequence is first scanned for per-state entries, then
 * tried as one shared value, and after a TypeError it may be read again as per-state entries.
 */
#include "batch_params.hpp"

#include <optional>

#include "element_parsers.hpp"
#include "encoder_types.hpp"
#include "python_checks.hpp"

namespace vantrel::batch_input {

namespace {

// What differs between the four parameters.
template <class T>
struct ParameterRules {
    // Gets std::nullopt when it parses one shared value, and the entry's position when it parses
    // one state's value of a separate list.
    T (*parse_value)(nb::handle value, std::optional<std::size_t> entry_index);
    const char* length_message;
    // Whether a bare sequence holding this entry is one value per state (scan of the entries).
    bool (*decides_separate)(nb::handle entry);
    // For a bare sequence whose shared reading failed with a TypeError: whether this entry can
    // be one state's value. Null: no second reading.
    bool (*separate_entry)(nb::handle entry);
};

// PyList_GET_ITEM does no bounds check and returns a borrowed reference, so i must be below the
// list's size; borrow makes the result an owning reference.
nb::object item(const nb::list& list, std::size_t i) {
    return nb::borrow(PyList_GET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i)));
}

// Gives false for a non-sequence or an empty sequence, so that only a first element that exists is
// tested; a failing size or item lookup is raised as the pending Python error.
bool first_element_satisfies(nb::handle entry, bool (*test)(nb::handle)) {
    if (!is_non_string_sequence(entry)) return false;
    const Py_ssize_t size = PySequence_Size(entry.ptr());
    if (size < 0) throw nb::python_error();
    if (size == 0) return false;
    nb::object first = nb::steal(PySequence_GetItem(entry.ptr(), 0));
    if (!first.is_valid()) throw nb::python_error();
    return test(first);
}

template <class T>
parsed::ParsedParam<T> read_separate(const nb::list& entries, std::size_t n, const ParameterRules<T>& rules) {
    return parse_separate_entries<T>(entries, n, rules.length_message,
                                     [&](nb::handle entry, std::size_t i) { return rules.parse_value(entry, i); });
}

template <class T>
parsed::ParsedParam<T> parse_batch_param(nb::handle value, std::size_t n, const ParameterRules<T>& rules) {
    // An invalid handle carries no object at all, so it is kind none before any Python call is
    // made on it.
    if (!value.is_valid()) return parsed::ParsedParam<T>::none();
    if (is_batch_param(value)) {
        auto [kind, payload] = read_batch_param(value);
        switch (kind) {
            case parsed::ParamKind::none:
                return parsed::ParsedParam<T>::none();
            case parsed::ParamKind::shared:
                return parsed::ParsedParam<T>::shared(rules.parse_value(payload, std::nullopt));
            case parsed::ParamKind::separate:
                if (!is_non_string_sequence(payload)) {
                    throw nb::type_error(kSeparateValueMessage);
                }
                // The payload is copied into a list first, and its length is then checked against
                // n by the separate-entries reader.
                return read_separate(to_list(payload), n, rules);
        }
    }
    if (value.is_none()) return parsed::ParsedParam<T>::none();
    if (!is_non_string_sequence(value)) return parsed::ParsedParam<T>::shared(rules.parse_value(value, std::nullopt));

    // A sequence is read once, from a list copy, whichever way it is read.
    nb::list entries = to_list(value);
    const std::size_t size = entries.size();
    // A single None entry, or any entry that passes the rule's test, makes the whole sequence
    // per-state. For goals the test is is_non_string_sequence, so [[a], [b]] is read as separate,
    // while [a, b] made of single literals goes on to the shared reading.
    for (std::size_t i = 0; i < size; ++i) {
        nb::object entry = item(entries, i);
        if (entry.is_none() || rules.decides_separate(entry)) return read_separate(entries, n, rules);
    }
    // The shared reading comes first; its TypeError leads to a per-state reading only when the
    // rule has a separate_entry test, the sequence has exactly n entries and every entry passes
    // that test. Otherwise the original error is raised again. Goals and actions have no
    // separate_entry test, so for them this TypeError always reaches the caller. Other error types
    // are never caught here.
    try {
        return parsed::ParsedParam<T>::shared(rules.parse_value(entries, std::nullopt));
    } catch (const nb::builtin_exception& e) {
        if (e.type() != nb::exception_type::type_error || rules.separate_entry == nullptr || size != n) throw;
        for (std::size_t i = 0; i < size; ++i) {
            if (!rules.separate_entry(item(entries, i))) throw;
        }
    }
    return read_separate(entries, n, rules);
}

GoalLiteralList parse_goals_value(nb::handle value, std::optional<std::size_t> entry_index) {
    return parse_goal_literals(value, "goals", entry_index);
}

// Anything iterable except a string or one ground action can be one state's list of actions.
bool is_action_list_candidate(nb::handle entry) {
    return !is_string(entry) && is_iterable(entry) && !is_single_ground_action(entry);
}

bool starts_subgoal_layer_list(nb::handle entry) { return first_element_satisfies(entry, is_non_string_sequence); }

// An entry that is itself a dt pair belongs to a shared history, while an entry whose first
// element is a dt pair starts one state's history.
bool starts_history(nb::handle entry) {
    return !is_dt_pair(entry) && first_element_satisfies(entry, [](nb::handle first) { return is_dt_pair(first); });
}

const ParameterRules<GoalLiteralList> kGoals{
    parse_goals_value, "goals length must match states length", is_non_string_sequence, nullptr};
const ParameterRules<ActionList> kActions{
    parse_actions, "actions length must match states length", is_action_list_candidate, nullptr};
const ParameterRules<SubgoalLayers> kSubgoalLayers{
    parse_subgoal_layers, "subgoal_layers length must match states length", starts_subgoal_layer_list,
    is_none_or_sequence};
const ParameterRules<History> kHistory{
    parse_history_items, "history_subgoals length must match states length", starts_history, is_history_list_entry};

// The comparison is exact, so "Shared" matches none of the kinds. It requires a str, which is
// checked before any call.
bool kind_is(nb::handle kind, const char* text) { return PyUnicode_CompareWithASCIIString(kind.ptr(), text) == 0; }

}  // namespace

std::pair<parsed::ParamKind, nb::object> read_batch_param(nb::handle batch_param) {
    nb::object kind = nb::getattr(batch_param, "kind");
    nb::object value = nb::getattr(batch_param, "value");
    if (!PyUnicode_Check(kind.ptr())) {
        throw std::runtime_error("BatchParam.kind must be a str, got " + python_type_repr(kind));
    }
    if (kind_is(kind, "none")) return {parsed::ParamKind::none, std::move(value)};
    if (kind_is(kind, "shared")) return {parsed::ParamKind::shared, std::move(value)};
    if (kind_is(kind, "separate")) return {parsed::ParamKind::separate, std::move(value)};
    // Any str other than the three names, for example an empty string, ends here.
    throw nb::value_error("BatchParam.kind must be 'shared', 'separate', or 'none'");
}

bool is_none_or_sequence(nb::handle entry) { return entry.is_none() || is_non_string_sequence(entry); }

// None stands for a state with no history; any other sequence counts, except a single dt pair,
// which is one element of a shared history.
bool is_history_list_entry(nb::handle entry) {
    if (entry.is_none()) return true;
    return is_non_string_sequence(entry) && !is_dt_pair(entry);
}

parsed::ParsedParam<GoalLiteralList> parse_goals_batch_param(nb::handle goals, std::size_t n) {
    return parse_batch_param(goals, n, kGoals);
}

parsed::ParsedParam<ActionList> parse_actions_batch_param(nb::handle actions, std::size_t n) {
    return parse_batch_param(actions, n, kActions);
}

parsed::ParsedParam<SubgoalLayers> parse_subgoal_layers_batch_param(nb::handle subgoal_layers, std::size_t n) {
    return parse_batch_param(subgoal_layers, n, kSubgoalLayers);
}

parsed::ParsedParam<History> parse_history_subgoals_batch_param(nb::handle history_subgoals, std::size_t n) {
    return parse_batch_param(history_subgoals, n, kHistory);
}

}  // namespace vantrel::batch_input
