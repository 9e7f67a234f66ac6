/*
 * Wraps each bundle parser so that the bundle lives on the heap inside OwnedBundle.
 * BundleDeleter's overloads are defined here, where input_bundles.hpp makes the bundle types
 * complete. Each function passes its arguments unchanged to the matching parser in input_bundles,
 * and the returned bundle initializes the heap object directly. A parser's error propagates
 * unchanged.
 */
#include "owned_bundles.hpp"

#include <utility>

#include "input_bundles.hpp"

namespace vantrel::batch_input {

// One overload per bundle type. Each deletes through the complete type, so the bundle's destructor
// and its members' destructors run.
void BundleDeleter::operator()(parsed::HGraphBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::FlatBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::ColorBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::SuccessorBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::HorizonBatchInputs* bundle) const noexcept { delete bundle; }

OwnedBundle<parsed::HGraphBatchInputs> parse_owned_hgraph_batch_inputs(nb::handle states, nb::handle goals,
                                                                       nb::handle actions, nb::handle subgoal_layers,
                                                                       nb::handle history_subgoals) {
    // The allocation happens before the parse runs. If the parse throws, the new-expression
    // releases that memory, so the error leaves no bundle behind.
    return OwnedBundle<parsed::HGraphBatchInputs>(new parsed::HGraphBatchInputs(
        parse_hgraph_batch_inputs(states, goals, actions, subgoal_layers, history_subgoals)));
}

OwnedBundle<parsed::FlatBatchInputs> parse_owned_flat_batch_inputs(nb::handle states, nb::handle goals,
                                                                   nb::handle actions, nb::handle subgoal_layers,
                                                                   nb::handle history_subgoals) {
    // The flat parser reads no parameters for an empty states list, so an empty bundle is owned
    // the same way.
    return OwnedBundle<parsed::FlatBatchInputs>(
        new parsed::FlatBatchInputs(parse_flat_batch_inputs(states, goals, actions, subgoal_layers, history_subgoals)));
}

OwnedBundle<parsed::ColorBatchInputs> parse_owned_color_batch_inputs(nb::handle states, nb::handle goals,
                                                                     nb::handle actions, nb::handle subgoal_layers) {
    return OwnedBundle<parsed::ColorBatchInputs>(
        new parsed::ColorBatchInputs(parse_color_batch_inputs(states, goals, actions, subgoal_layers)));
}

OwnedBundle<parsed::SuccessorBatchInputs> parse_owned_successor_batch_inputs(
    nb::handle states, nb::handle successors, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
    nb::handle history_subgoals, std::optional<int> history_max_steps) {
    // The history_max_steps value is only checked by the parser for refusal and is not stored in
    // the bundle.
    return OwnedBundle<parsed::SuccessorBatchInputs>(new parsed::SuccessorBatchInputs(parse_successor_batch_inputs(
        states, successors, goals, actions, subgoal_layers, history_subgoals, history_max_steps)));
}

OwnedBundle<parsed::HorizonBatchInputs> parse_owned_horizon_batch_inputs(nb::handle states, nb::handle dags,
                                                                         nb::handle goals, nb::handle actions,
                                                                         nb::handle subgoal_layers,
                                                                         nb::handle history_subgoals,
                                                                         std::optional<int> history_max_steps) {
    // Like the successor case, but the dags argument takes the successors' place.
    return OwnedBundle<parsed::HorizonBatchInputs>(new parsed::HorizonBatchInputs(parse_horizon_batch_inputs(
        states, dags, goals, actions, subgoal_layers, history_subgoals, history_max_steps)));
}

}  // namespace vantrel::batch_input
