#pragma once
// The parameter parsers: each batch parameter (goals, actions, subgoal layers, history) in any
// accepted Python form becomes kind none, shared or separate, aligned with n states. The shape
// of one value is checked by the element parsers.

#include <cstddef>
#include <utility>

#include <nanobind/nanobind.h>

#include "vantrel/batch_input.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

// An invalid (empty) handle means a native caller passed no object: kind none at once.
parsed::ParsedParam<GoalLiteralList> parse_goals_batch_param(nb::handle goals, std::size_t n);
parsed::ParsedParam<ActionList> parse_actions_batch_param(nb::handle actions, std::size_t n);
parsed::ParsedParam<SubgoalLayers> parse_subgoal_layers_batch_param(nb::handle subgoal_layers, std::size_t n);
parsed::ParsedParam<History> parse_history_subgoals_batch_param(nb::handle history_subgoals, std::size_t n);

inline constexpr const char* kSeparateValueMessage = "BatchParam(separate) value must be a sequence";

// The kind and value of a BatchParam: `kind` must be a str (RuntimeError otherwise) naming one of
// the three kinds (ValueError otherwise); both attributes are read before the kind is examined.
std::pair<parsed::ParamKind, nb::object> read_batch_param(nb::handle batch_param);

// The tests by which a per-state list entry is told apart from an element of a shared value.
bool is_none_or_sequence(nb::handle entry);
bool is_history_list_entry(nb::handle entry);

}  // namespace vantrel::batch_input
