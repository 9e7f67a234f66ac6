#pragma once
// The native forms of the batch parameters of the Mimir-side encoders, as the argument parsers
// hand them to the engines: one value for every state (shared) or one optional value per state
// (separate), each a list of goal literals, actions, subgoal layers or history items.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vantrel/mimir_fwd.hpp"

namespace vantrel::batch_input {

using GoalLiteral = GroundLiteralVariant;
using GoalLiteralList = std::vector<GoalLiteral>;
using ActionList = std::vector<GroundActionPtr>;
using SubgoalLayers = std::vector<GoalLiteralList>;
// (dt, literals): dt need not be ordered or distinct within a history.
using HistoryItem = std::pair<int, GoalLiteralList>;
using History = std::vector<HistoryItem>;

}  // namespace vantrel::batch_input

namespace vantrel::batch_input::parsed {

enum class ParamKind : std::int32_t { none = 0, shared = 1, separate = 2 };

// One batch parameter aligned with n states: `shared_value` is present exactly for kind shared,
// and `per_state_values` holds exactly n slots for kind separate (an empty slot: no value for
// that state) and none otherwise.
template <class T>
struct ParsedParam {
    ParamKind kind = ParamKind::none;
    std::optional<T> shared_value;
    std::vector<std::optional<T>> per_state_values;

    static ParsedParam none() { return {}; }
    static ParsedParam shared(T value) { return {ParamKind::shared, std::move(value), {}}; }
    static ParsedParam separate(std::vector<std::optional<T>> values) {
        return {ParamKind::separate, std::nullopt, std::move(values)};
    }
};

}  // namespace vantrel::batch_input::parsed
