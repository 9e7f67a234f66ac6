#pragma once
// The bundle parsers for sources that do not see Mimir's complete types (the encoder bindings):
// each runs the family's parser and hands the bundle over behind an owning pointer whose
// deleter is compiled where the bundle's type is complete. Destroy a bundle with the
// interpreter lock held (it holds copies of Mimir states).

#include <memory>
#include <optional>

#include <nanobind/nanobind.h>

#include "vantrel/statelink/mimir_reading.hpp"

namespace vantrel::batch_input {

namespace nb = nanobind;

struct BundleDeleter {
    void operator()(parsed::HGraphBatchInputs* bundle) const noexcept;
    void operator()(parsed::FlatBatchInputs* bundle) const noexcept;
    void operator()(parsed::ColorBatchInputs* bundle) const noexcept;
    void operator()(parsed::SuccessorBatchInputs* bundle) const noexcept;
    void operator()(parsed::HorizonBatchInputs* bundle) const noexcept;
};

template <class Bundle>
using OwnedBundle = std::unique_ptr<Bundle, BundleDeleter>;

OwnedBundle<parsed::HGraphBatchInputs> parse_owned_hgraph_batch_inputs(nb::handle states, nb::handle goals,
                                                                       nb::handle actions, nb::handle subgoal_layers,
                                                                       nb::handle history_subgoals);
OwnedBundle<parsed::FlatBatchInputs> parse_owned_flat_batch_inputs(nb::handle states, nb::handle goals,
                                                                   nb::handle actions, nb::handle subgoal_layers,
                                                                   nb::handle history_subgoals);
OwnedBundle<parsed::ColorBatchInputs> parse_owned_color_batch_inputs(nb::handle states, nb::handle goals,
                                                                     nb::handle actions, nb::handle subgoal_layers);
OwnedBundle<parsed::SuccessorBatchInputs> parse_owned_successor_batch_inputs(
    nb::handle states, nb::handle successors, nb::handle goals, nb::handle actions, nb::handle subgoal_layers,
    nb::handle history_subgoals, std::optional<int> history_max_steps);
OwnedBundle<parsed::HorizonBatchInputs> parse_owned_horizon_batch_inputs(nb::handle states, nb::handle dags,
                                                                         nb::handle goals, nb::handle actions,
                                                                         nb::handle subgoal_layers,
                                                                         nb::handle history_subgoals,
                                                                         std::optional<int> history_max_steps);

}  // namespace vantrel::batch_input
