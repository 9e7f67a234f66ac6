/*
 * Parses the elements of one concrete batch value. Each parser first turns the value into a list,
 * refusing strings and non-iterables. It then walks the list with positions and keeps native Mimir
 * goal literals or ground actions. An element of any other kind raises the adapter message when
 * the package's resolver finds an adapter for it, else a TypeError with its type. Subgoal layers
 * reuse the goal-literal parser once per layer. History items pair a range-checked dt with a
 * goal-literal list. entry_prefix puts the state entry into every message.
 */
#include "element_parsers.hpp"

#include <climits>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "encoder_types.hpp"
#include "python_checks.hpp"

namespace vantrel::batch_input {

namespace {

// The elements of a value, or TypeError("{name}{prefix} <what>") when the value is a string or
// not iterable. A one-shot iterator is consumed once.
nb::list elements_of(nb::handle value, std::string_view name, const std::string& prefix, const char* what) {
    if (is_string(value) || !is_iterable(value)) throw type_error(fmt::format("{}{} {}", name, prefix, what));
    return to_list(value);
}

// Walks the list with borrowed items and the size read once. Each element's position j goes to the
// callback, which uses it only in messages.
template <class Parse>
auto for_each_element(const nb::list& elements, Parse&& parse) {
    const Py_ssize_t size = PyList_GET_SIZE(elements.ptr());
    for (Py_ssize_t j = 0; j < size; ++j) {
        parse(nb::handle(PyList_GET_ITEM(elements.ptr(), j)), static_cast<std::size_t>(j));
    }
}

// The refusal of an element that is not of the native kind: the adapter message when the
// package's resolver finds an adapter for it, else `message` followed by its type text.
[[noreturn]] void refuse_element(nb::handle element, bool (*is_adapter)(nb::handle), const char* adapter_message,
                                 const std::string& message) {
    if (is_adapter(element)) throw nb::type_error(adapter_message);
    throw type_error(message + python_type_repr(element));
}

// PyLong_AsLongAndOverflow returns -1 with an error set when the object cannot be read as an int.
// When the int exceeds long, it sets overflow instead of raising. Both overflow and a long outside
// int become runtime_error. For example, dt = 2**31 gives 2147483648 > INT_MAX and is refused.
int checked_dt(nb::handle dt, const std::string& prefix, std::size_t position) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(dt.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
        throw std::runtime_error(fmt::format(
            "history_subgoals{} item at position {} has a dt outside the signed 32-bit range", prefix, position));
    }
    return static_cast<int>(value);
}

}  // namespace

bool is_single_ground_action(nb::handle obj) noexcept {
    // The sequence test runs first, so no cast is tried on a list or tuple.
    return !is_non_string_sequence(obj) && mimir_objects::ground_action(obj) != nullptr;
}

GoalLiteralList parse_goal_literals(nb::handle value, std::string_view name, std::optional<std::size_t> entry_index) {
    const std::string prefix = entry_prefix(entry_index);
    nb::list elements = elements_of(value, name, prefix, "must be an iterable of goal literals or None");
    GoalLiteralList literals;
    literals.reserve(elements.size());
    // A native literal of any kind is kept. The first element that is not one ends the parse with
    // its position.
    for_each_element(elements, [&](nb::handle element, std::size_t j) {
        if (auto literal = mimir_objects::ground_literal(element)) {
            literals.push_back(*literal);
            return;
        }
        refuse_element(element, is_literal_adapter,
                       "Batch parsing does not support literal adapters; pass native goal literals",
                       fmt::format("{}{} literal at position {} has invalid goal literal type: ", name, prefix, j));
    });
    return literals;
}

ActionList parse_actions(nb::handle value, std::optional<std::size_t> entry_index) {
    const std::string prefix = entry_prefix(entry_index);
    nb::list elements = elements_of(value, "actions", prefix, "must be an iterable of actions or None");
    ActionList actions;
    actions.reserve(elements.size());
    for_each_element(elements, [&](nb::handle element, std::size_t j) {
        // A nested sequence is refused with ValueError before any cast is tried. This separates it
        // from a merely wrong element type.
        if (is_non_string_sequence(element)) {
            throw nb::value_error(
                "Nested/tuple action payloads are not supported by HGraphEncoder; "
                "use HorizonEncoder for IW lookahead.");
        }
        if (GroundActionPtr action = mimir_objects::ground_action(element)) {
            actions.push_back(action);
            return;
        }
        refuse_element(element, is_action_adapter,
                       "Batch parsing does not support action adapters; pass native ground actions",
                       fmt::format("actions{} action at position {} has invalid action type: ", prefix, j));
    });
    return actions;
}

SubgoalLayers parse_subgoal_layers(nb::handle value, std::optional<std::size_t> entry_index) {
    const std::string prefix = entry_prefix(entry_index);
    nb::list layers =
        elements_of(value, "subgoal_layers", prefix, "must be an iterable of goal-literal layers or None");
    SubgoalLayers result;
    result.reserve(layers.size());
    for_each_element(layers, [&](nb::handle layer, std::size_t k) {
        // Checked here so that the message names the layer's position k. The inner
        // parse_goal_literals would name only the argument.
        if (is_string(layer) || !is_iterable(layer)) {
            throw type_error(fmt::format(
                "subgoal_layers{} layer at position {} must be an iterable of goal literals", prefix, k));
        }
        // Inside a layer, a refused literal's message gives its position within that layer, not
        // the layer's position.
        result.push_back(parse_goal_literals(layer, "subgoal_layers", entry_index));
    });
    return result;
}

History parse_history_items(nb::handle value, std::optional<std::size_t> entry_index) {
    const std::string prefix = entry_prefix(entry_index);
    nb::list items = elements_of(value, "history_subgoals", prefix,
                                 "must be an iterable of (dt, goal-literals) tuples or None");
    History history;
    history.reserve(items.size());
    for_each_element(items, [&](nb::handle item, std::size_t k) {
        if (!is_dt_pair(item)) {
            throw type_error(
                fmt::format("history_subgoals{} item at position {} must be a (dt, literals) tuple", prefix, k));
        }
        // The unchecked tuple access relies on is_dt_pair having accepted the item. dt is read
        // before the literals, so a bad dt is reported first.
        const int dt = checked_dt(PyTuple_GET_ITEM(item.ptr(), 0), prefix, k);
        history.emplace_back(dt, parse_goal_literals(PyTuple_GET_ITEM(item.ptr(), 1), "history_subgoals", entry_index));
    });
    return history;
}

}  // namespace vantrel::batch_input
