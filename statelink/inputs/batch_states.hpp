#pragma once
// The states argument of a batch, for code that needs no native state.

#include <string>
#include <string_view>

#include <nanobind/nanobind.h>

namespace vantrel::batch_input {

namespace nb = nanobind;

// One Mimir state (an instance of pymimir's State class or a subclass); false for any
// non-string sequence, so that a list of states is never taken for one state.
bool is_single_state(nb::handle obj) noexcept;

// The TypeError text for a states argument that is neither a state nor an iterable of states.
std::string states_argument_message(std::string_view name);

// The caller's objects of the states argument, in order, read as parse_states reads them.
nb::list parse_state_objects(nb::handle states, std::string_view name);

}  // namespace vantrel::batch_input
