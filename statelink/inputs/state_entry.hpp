#pragma once
// States of a batch as the parsers read them. This header includes Mimir's complete State
// (seconds and gigabytes per translation unit) and belongs to the Mimir world
// (vantrel/mimir_world.hpp): include batch_states.hpp where the state entries themselves are
// not needed.

#include "vantrel/mimir_world.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include <mimir/search/state.hpp>
#include <nanobind/nanobind.h>

namespace vantrel::batch_input::parsed {

namespace nb = nanobind;

// One state of a batch: the caller's Python object and a copy of its native state (the copy
// keeps the state's repository, and with it the problem, alive).
struct StateEntry {
    nb::object object;
    mimir::search::State state;
};

}  // namespace vantrel::batch_input::parsed

namespace vantrel::batch_input {

namespace nb = nanobind;

// A state or an iterable of states, one entry per state in order. `name` names the argument
// in the messages ("states", "successors", ...).
std::vector<parsed::StateEntry> parse_states(nb::handle states, std::string_view name);

// One state, or TypeError naming the argument, the position and the type found.
parsed::StateEntry parse_state_entry(nb::handle obj, std::string_view name, std::size_t position);

}  // namespace vantrel::batch_input
