#include "owned_bundles.hpp"

#include <utility>

#include "input_bundles.hpp"

namespace vantrel::batch_input {

void BundleDeleter::operator()(parsed::HGraphBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::FlatBatchInputs* bundle) const noexcept { delete bundle; }
void BundleDeleter::operator()(parsed::ColorBatchInputs* bundle) const noexcept { delete bundle; }

OwnedBundle<parsed::HGraphBatchInputs> parse_owned_hgraph_batch_inputs(nb::handle states, nb::handle goals,
                                                                       nb::handle actions, nb::handle subgoal_layers,
                                                                       nb::handle history_subgoals) {
    return OwnedBundle<parsed::HGraphBatchInputs>(new parsed::HGraphBatchInputs(
        parse_hgraph_batch_inputs(states, goals, actions, subgoal_layers, history_subgoals)));
}

OwnedBundle<parsed::FlatBatchInputs> parse_owned_flat_batch_inputs(nb::handle states, nb::handle goals,
                                                                   nb::handle actions, nb::handle subgoal_layers,
                                                                   nb::handle history_subgoals) {
    return OwnedBundle<parsed::FlatBatchInputs>(
        new parsed::FlatBatchInputs(parse_flat_batch_inputs(states, goals, actions, subgoal_layers, history_subgoals)));
}

OwnedBundle<parsed::ColorBatchInputs> parse_owned_color_batch_inputs(nb::handle states, nb::handle goals,
                                                                     nb::handle actions, nb::handle subgoal_layers) {
    return OwnedBundle<parsed::ColorBatchInputs>(
        new parsed::ColorBatchInputs(parse_color_batch_inputs(states, goals, actions, subgoal_layers)));
}

}  // namespace vantrel::batch_input
