#pragma once
// The parsers of one concrete value of a batch parameter (the shared value, or the value of one
// state): goal literals, actions, subgoal layers and history items. Every element is checked and
// every refusal names the argument, the state entry and the element's position.
//
// `entry_index` is empty for a shared value and holds the state's position for the value of
// one state; it only changes the messages.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nanobind/nanobind.h>

#include "vantrel/batch_input.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

GoalLiteralList parse_goal_literals(nb::handle value, std::string_view name, std::optional<std::size_t> entry_index);
ActionList parse_actions(nb::handle value, std::optional<std::size_t> entry_index);
SubgoalLayers parse_subgoal_layers(nb::handle value, std::optional<std::size_t> entry_index);
History parse_history_items(nb::handle value, std::optional<std::size_t> entry_index);

// One Mimir ground action (or an instance of a subclass of its class); false for any
// non-string sequence, so that a list of actions is never taken for one action.
bool is_single_ground_action(nb::handle obj) noexcept;

// A per-state list of values read as a separate parameter: its length must be n
// (std::invalid_argument(length_message) otherwise), None leaves a state without a value and
// every other entry is read by `parse_entry(entry, state_index)`.
template <class T, class ParseEntry>
parsed::ParsedParam<T> parse_separate_entries(const nb::list& entries, std::size_t n, const char* length_message,
                                              ParseEntry&& parse_entry) {
    if (entries.size() != n) throw nb::value_error(length_message);
    std::vector<std::optional<T>> slots(n);
    for (std::size_t i = 0; i < n; ++i) {
        nb::handle entry = PyList_GET_ITEM(entries.ptr(), static_cast<Py_ssize_t>(i));
        if (!entry.is_none()) slots[i] = parse_entry(entry, i);
    }
    return parsed::ParsedParam<T>::separate(std::move(slots));
}

}  // namespace vantrel::batch_input
