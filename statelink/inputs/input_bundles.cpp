/*
 * Builds each encoder family's bundle from the raw Python arguments of one batch call. Every
 * bundle starts from the parsed states. Their count n is the length every per-state parameter is
 * checked against. The remaining parameters are then read in a fixed order, so the first
 * ill-formed argument raises. Families without use for actions or history still parse those
 * arguments in full, and raise invalid_argument only when one carries a non-empty list.
 */
#include "input_bundles.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "batch_params.hpp"
#include "state_entry.hpp"
#include "successor_params.hpp"

namespace vantrel::batch_input {

namespace {

// The bundles keep the native states only: the Python objects they were read from stay with
// the caller.
parsed::StateList bundle_states(nb::handle states) {
    // parse_states uses "states" as the argument name in its messages.
    std::vector<parsed::StateEntry> entries = parse_states(states, "states");
    parsed::StateList out;
    out.reserve(entries.size());
    // Moves each native state out of its entry.
    for (parsed::StateEntry& entry : entries) out.push_back(std::move(entry.state));
    return out;
}

// Copies the kind and moves out only each native State, shared or per state. A per-state None
// stays an empty slot, so slot positions still match the states.
parsed::ParsedParam<mimir::search::State> bundle_successors(nb::handle successors, std::size_t n) {
    auto parsed_successors = parse_successors_batch_param(successors, n);
    parsed::ParsedParam<mimir::search::State> out;
    out.kind = parsed_successors.kind;
    if (parsed_successors.shared_value) out.shared_value = std::move(parsed_successors.shared_value->state);
    out.per_state_values.reserve(parsed_successors.per_state_values.size());
    for (auto& slot : parsed_successors.per_state_values) {
        out.per_state_values.push_back(slot ? std::optional(std::move(slot->state)) : std::nullopt);
    }
    return out;
}

// A list parameter carries something when its shared list, or one state's list, is non-empty.
template <class List>
bool has_payload(const parsed::ParsedParam<List>& param) {
    // ParamKind::none, or a shared kind with no value, counts as empty. For example, a separate
    // value [None, [], [a]] returns true at its third slot.
    switch (param.kind) {
        case parsed::ParamKind::shared:
            return param.shared_value && !param.shared_value->empty();
        case parsed::ParamKind::separate:
            for (const std::optional<List>& slot : param.per_state_values) {
                if (slot && !slot->empty()) return true;
            }
            return false;
        case parsed::ParamKind::none:
            break;
    }
    return false;
}

// Read in full first, so that an ill-formed value raises its parser's error, not the refusal.
// `family` begins the message ("Color", "Transition", "Horizon").
void refuse_actions(nb::handle actions, std::size_t n, std::string_view family) {
    if (has_payload(parse_actions_batch_param(actions, n))) {
        throw std::invalid_argument(fmt::format("{} batch encoding does not support explicit action payloads", family));
    }
}

void refuse_history(nb::handle history_subgoals, std::optional<int> history_max_steps, std::size_t n,
                    std::string_view family) {
    // Any history_max_steps value refuses, even when history_subgoals is None or empty.
    // history_subgoals is parsed first, so its own errors come first.
    if (has_payload(parse_history_subgoals_batch_param(history_subgoals, n)) || history_max_steps) {
        throw std::invalid_argument(
            fmt::format("{} batch encoding does not support history_subgoals payloads", family));
    }
}

// The successor and horizon families: no actions and no history, then the parameter that
// pairs each state with more states (read by `read_states_param`), goals and subgoal layers.
template <class Bundle, class ReadStatesParam>
Bundle read_lookahead_bundle(std::string_view family, nb::handle states, nb::handle actions,
                             nb::handle history_subgoals, std::optional<int> history_max_steps, nb::handle goals,
                             nb::handle subgoal_layers, ReadStatesParam&& read_states_param) {
    // Reading order: states, then the actions refusal, the history refusal, the family's states
    // parameter, goals, and subgoal layers.
    Bundle bundle;
    bundle.states = bundle_states(states);
    const std::size_t n = bundle.states.size();
    refuse_actions(actions, n, family);
    refuse_history(history_subgoals, history_max_steps, n, family);
    read_states_param(bundle, n);
    bundle.goals = parse_goals_batch_param(goals, n);
    bundle.subgoal_layers = parse_subgoal_layers_batch_param(subgoal_layers, n);
    return bundle;
}

// The four parameters of the hypergraph and flat-relation families, in their reading order.
template <class Bundle>
void read_history_family_params(Bundle& bundle, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
                                nb::handle history_subgoals) {
    const std::size_t n = bundle.states.size();
    bundle.goals = parse_goals_batch_param(goals, n);
    bundle.actions = parse_actions_batch_param(actions, n);
    bundle.subgoal_layers = parse_subgoal_layers_batch_param(subgoal_layers, n);
    bundle.history_subgoals = parse_history_subgoals_batch_param(history_subgoals, n);
}

}  // namespace

parsed::HGraphBatchInputs parse_hgraph_batch_inputs(nb::handle states, nb::handle goals, nb::handle actions,
                                                    nb::handle subgoal_layers, nb::handle history_subgoals) {
    parsed::HGraphBatchInputs bundle;
    bundle.states = bundle_states(states);
    read_history_family_params(bundle, goals, actions, subgoal_layers, history_subgoals);
    return bundle;
}

parsed::FlatBatchInputs parse_flat_batch_inputs(nb::handle states, nb::handle goals, nb::handle actions,
                                                nb::handle subgoal_layers, nb::handle history_subgoals) {
    parsed::FlatBatchInputs bundle;
    bundle.states = bundle_states(states);
    // With no states, the other arguments are not parsed, so even ill-formed ones pass. The
    // hypergraph family still reads them with n = 0.
    if (!bundle.states.empty()) read_history_family_params(bundle, goals, actions, subgoal_layers, history_subgoals);
    return bundle;
}

parsed::ColorBatchInputs parse_color_batch_inputs(nb::handle states, nb::handle goals, nb::handle actions,
                                                  nb::handle subgoal_layers) {
    parsed::ColorBatchInputs bundle;
    bundle.states = bundle_states(states);
    const std::size_t n = bundle.states.size();
    // The color family takes no history arguments, so only actions are refused.
    refuse_actions(actions, n, "Color");
    bundle.goals = parse_goals_batch_param(goals, n);
    bundle.subgoal_layers = parse_subgoal_layers_batch_param(subgoal_layers, n);
    return bundle;
}

parsed::SuccessorBatchInputs parse_successor_batch_inputs(nb::handle states, nb::handle successors,
                                                          nb::handle goals, nb::handle actions,
                                                          nb::handle subgoal_layers, nb::handle history_subgoals,
                                                          std::optional<int> history_max_steps) {
    // "Transition" begins this family's refusal messages. The successors are paired with the
    // states by bundle_successors.
    return read_lookahead_bundle<parsed::SuccessorBatchInputs>(
        "Transition", states, actions, history_subgoals, history_max_steps, goals, subgoal_layers,
        [successors](parsed::SuccessorBatchInputs& bundle, std::size_t n) {
            bundle.successors = bundle_successors(successors, n);
        });
}

parsed::HorizonBatchInputs parse_horizon_batch_inputs(nb::handle states, nb::handle dags, nb::handle goals,
                                                      nb::handle actions, nb::handle subgoal_layers,
                                                      nb::handle history_subgoals,
                                                      std::optional<int> history_max_steps) {
    // "Horizon" begins this family's refusal messages. The dags parameter is read at the same step
    // where the transition family reads successors.
    return read_lookahead_bundle<parsed::HorizonBatchInputs>(
        "Horizon", states, actions, history_subgoals, history_max_steps, goals, subgoal_layers,
        [dags](parsed::HorizonBatchInputs& bundle, std::size_t n) { bundle.dags = parse_dags_batch_param(dags, n); });
}

}  // namespace vantrel::batch_input
