#pragma once
// The delta literals of a transition as Python gives them: None, or a sequence of ground
// literals (or of objects that vantrel.encoders.types.to_advanced_literal turns into one).

#include <optional>
#include <vector>

#include <nanobind/nanobind.h>

#include "vantrel/mimir_fwd.hpp"

namespace vantrel {

namespace nb = nanobind;

// Absent for None. TypeError for a value that is no sequence, a str or bytes, and for an entry
// that is no ground literal even after the accessor (naming its index and both types). An
// error of the accessor's lookup passes through, and so does one of its second call on a
// refused entry.
std::optional<std::vector<GroundLiteralVariant>> parse_delta_literals(nb::handle value);

}  // namespace vantrel
