/*
 * Wraps the batch parameter parsers as Python-callable functions and turns each parser's
 * ParsedParam (kind shared, separate or none) into Python lists and tuples. Results come either as
 * an (is_separate, value) pair or as one item per state. Goal literals and ground actions go
 * through mimir_objects::to_python, and layers and history items are converted by recursing into
 * the matching overload. The registered module functions short-circuit empty input: an empty
 * states list, or a state_count of 0 with an empty list, gives empty results without calling a
 * parser. Successor and DAG lists are preallocated to state_count after a size check and then
 * filled slot by slot.
 */
#include "parse_functions.hpp"

#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include "../mimir_objects.hpp"
#include "batch_params.hpp"
#include "batch_states.hpp"
#include "successor_params.hpp"

namespace vantrel::batch_input {

namespace {

nb::list to_python_value(const GoalLiteralList& literals) {
    nb::list out;
    for (const GoalLiteral& literal : literals) out.append(mimir_objects::to_python(literal));
    return out;
}

nb::list to_python_value(const ActionList& actions) {
    nb::list out;
    for (GroundActionPtr action : actions) out.append(mimir_objects::to_python(action));
    return out;
}

nb::list to_python_value(const SubgoalLayers& layers) {
    nb::list out;
    for (const GoalLiteralList& layer : layers) out.append(to_python_value(layer));
    return out;
}

// Each history item becomes a 2-tuple: its first member unchanged, and its second converted by the
// matching to_python_value overload.
nb::list to_python_value(const History& history) {
    nb::list out;
    for (const HistoryItem& item : history) out.append(nb::make_tuple(item.first, to_python_value(item.second)));
    return out;
}

template <class T>
nb::object slot_to_python(const std::optional<T>& slot) {
    // An empty slot, meaning a state without its own value, becomes None.
    return slot ? nb::object(to_python_value(*slot)) : nb::none();
}

template <class T>
nb::tuple param_pair(const parsed::ParsedParam<T>& param) {
    switch (param.kind) {
        case parsed::ParamKind::shared:
            // Shared: the value is converted once and flagged False.
            return nb::make_tuple(false, to_python_value(*param.shared_value));
        case parsed::ParamKind::separate: {
            nb::list values;
            // Separate: position i of the list is state i. For example, slots [v0, empty, v2] give
            // (True, [v0, None, v2]).
            for (const std::optional<T>& slot : param.per_state_values) values.append(slot_to_python(slot));
            return nb::make_tuple(true, values);
        }
        case parsed::ParamKind::none:
            break;
    }
    // Kind none, and any kind the switch does not name, ends here as (False, None).
    return nb::make_tuple(false, nb::none());
}

// One item per state: the state's value, a new list of the shared value for every state, or
// None throughout for kind none.
template <class T>
nb::list per_state_values(const parsed::ParsedParam<T>& param, std::size_t n) {
    nb::list values;
    for (std::size_t i = 0; i < n; ++i) {
        switch (param.kind) {
            case parsed::ParamKind::shared:
                values.append(to_python_value(*param.shared_value));
                break;
            case parsed::ParamKind::separate:
                // per_state_values is indexed without a bounds check, so it must hold at least n
                // slots.
                values.append(slot_to_python(param.per_state_values[i]));
                break;
            case parsed::ParamKind::none:
                values.append(nb::none());
                break;
        }
    }
    return values;
}

// A count no Python list can reach is refused rather than wrapped to a negative size.
void check_list_size(std::size_t n) {
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        throw std::overflow_error(fmt::format("state_count {} is larger than any Python list", n));
    }
}

// A list of n items, each set by the caller; MemoryError when there is no room for it.
nb::list list_of_size(std::size_t n) {
    // Slots start as NULL, so every index below n must be filled by set_item before the list
    // reaches Python code.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) throw nb::python_error();
    return nb::steal<nb::list>(list);
}

void set_item(nb::list& list, std::size_t i, nb::object value) {
    // PyList_SET_ITEM steals the reference, so release() hands the object's reference to the list.
    // The macro neither checks bounds nor drops an old item, so each slot is set once.
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), value.release().ptr());
}

// Only a list or a list subclass counts; an empty tuple does not.
bool is_empty_list(nb::handle obj) { return PyList_Check(obj.ptr()) && PyList_GET_SIZE(obj.ptr()) == 0; }

// The parameter functions skip parsing for no states and an empty list: (False, []) for the
// (is_separate, value) pairs, [] for the lists with one item per state.
template <class Result, Result (*Parse)(nb::handle, std::size_t)>
Result skip_for_no_states(nb::handle value, std::size_t state_count) {
    // Both conditions are needed. A state_count of 0 with None, or with a non-empty list, still
    // reaches the parser.
    if (state_count == 0 && is_empty_list(value)) {
        // Result picks the empty shape at compile time: (False, []) for the pair functions and []
        // for the per-state ones.
        if constexpr (std::is_same_v<Result, nb::tuple>) {
            return nb::make_tuple(false, nb::list());
        } else {
            return nb::list();
        }
    }
    return Parse(value, state_count);
}

}  // namespace

nb::list parse_states_batch_python(nb::handle states) { return parse_state_objects(states, "states"); }

nb::tuple parse_goals_batch_param_python(nb::handle goals, std::size_t state_count) {
    return param_pair(parse_goals_batch_param(goals, state_count));
}

nb::tuple parse_actions_batch_param_python(nb::handle actions, std::size_t state_count) {
    return param_pair(parse_actions_batch_param(actions, state_count));
}

nb::tuple parse_subgoal_layers_batch_param_python(nb::handle subgoal_layers, std::size_t state_count) {
    return param_pair(parse_subgoal_layers_batch_param(subgoal_layers, state_count));
}

nb::tuple parse_history_subgoals_batch_param_python(nb::handle history_subgoals, std::size_t state_count) {
    return param_pair(parse_history_subgoals_batch_param(history_subgoals, state_count));
}

nb::list parse_successors_batch_param_python(nb::handle successors, std::size_t state_count) {
    // The count is checked before parsing, so an unreachable size fails before any parser work.
    check_list_size(state_count);
    auto param = parse_successors_batch_param(successors, state_count);
    nb::list out = list_of_size(state_count);
    for (std::size_t i = 0; i < state_count; ++i) {
        // A shared successor is one entry reused, so the same Python object sits at every index; a
        // separate one is read at index i.
        const parsed::StateEntry& entry =
            param.kind == parsed::ParamKind::shared ? *param.shared_value : *param.per_state_values[i];
        // entry.object is copied into set_item's by-value parameter, which takes a new reference
        // that the list then owns.
        set_item(out, i, entry.object);
    }
    return out;
}

nb::list parse_dags_batch_param_python(nb::handle dags, std::size_t state_count) {
    check_list_size(state_count);
    auto param = parse_dags_batch_param(dags, state_count);
    nb::list out = list_of_size(state_count);
    for (std::size_t i = 0; i < state_count; ++i) {
        switch (param.kind) {
            case parsed::ParamKind::shared:
                // Each state gets its own TransitionDAG built from the shared value before the
                // cast.
                set_item(out, i, nb::cast(TransitionDAG(*param.shared_value)));
                break;
            case parsed::ParamKind::separate: {
                std::optional<TransitionDAG>& slot = param.per_state_values[i];
                // param is local to this call, so each separate DAG is moved out of its slot
                // instead of copied; an empty slot gives None.
                set_item(out, i, slot ? nb::cast(std::move(*slot)) : nb::none());
                break;
            }
            case parsed::ParamKind::none:
                set_item(out, i, nb::none());
                break;
        }
    }
    return out;
}

nb::tuple parse_qev_batch_inputs_python(nb::handle states, nb::handle goals, nb::handle actions,
                                        nb::handle subgoal_layers) {
    // The state count n comes from the parsed states, and every parameter is parsed against it.
    nb::list state_objects = parse_state_objects(states, "states");
    const std::size_t n = state_objects.size();
    auto goals_param = parse_goals_batch_param(goals, n);
    auto actions_param = parse_actions_batch_param(actions, n);
    auto layers_param = parse_subgoal_layers_batch_param(subgoal_layers, n);
    // Each parameter is expanded to n items, so the four lists line up by state index.
    return nb::make_tuple(state_objects, per_state_values(goals_param, n), per_state_values(actions_param, n),
                          per_state_values(layers_param, n));
}

void register_parse_functions(nb::module_& m) {
    using namespace nb::literals;
    // An empty states list returns a new empty list without parsing, and None is let through to
    // the parser.
    m.def(
        "_parse_states_batch",
        [](nb::handle states) { return is_empty_list(states) ? nb::list() : parse_states_batch_python(states); },
        "states"_a.none());
    // Each parameter function is wrapped in skip_for_no_states, which gets its parser as a
    // template argument.
    m.def("_parse_goals_batch_param", skip_for_no_states<nb::tuple, parse_goals_batch_param_python>,
          "goals"_a.none(), "state_count"_a);
    m.def("_parse_actions_batch_param", skip_for_no_states<nb::tuple, parse_actions_batch_param_python>,
          "actions"_a.none(), "state_count"_a);
    m.def("_parse_subgoal_layers_batch_param",
          skip_for_no_states<nb::tuple, parse_subgoal_layers_batch_param_python>, "subgoal_layers"_a.none(),
          "state_count"_a);
    m.def("_parse_history_subgoals_batch_param",
          skip_for_no_states<nb::tuple, parse_history_subgoals_batch_param_python>, "history_subgoals"_a.none(),
          "state_count"_a);
    m.def("_parse_successors_batch_param", skip_for_no_states<nb::list, parse_successors_batch_param_python>,
          "successors"_a.none(), "state_count"_a);
    m.def("_parse_dags_batch_param", skip_for_no_states<nb::list, parse_dags_batch_param_python>, "dags"_a.none(),
          "state_count"_a);
    m.def(
        "_parse_qev_batch_inputs",
        [](nb::handle states, nb::handle goals, nb::handle actions, nb::handle subgoal_layers) {
            // An empty states list gives four empty lists, whatever the other arguments are.
            // goals, actions and subgoal_layers default to None.
            if (is_empty_list(states)) return nb::make_tuple(nb::list(), nb::list(), nb::list(), nb::list());
            return parse_qev_batch_inputs_python(states, goals, actions, subgoal_layers);
        },
        "states"_a.none(), "goals"_a.none() = nb::none(), "actions"_a.none() = nb::none(),
        "subgoal_layers"_a.none() = nb::none());
}

}  // namespace vantrel::batch_input
