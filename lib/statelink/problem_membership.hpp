#pragma once
// Whether a ground action or ground literal is one of a problem's own objects. Two parses of
// the same files give equal-looking objects at the same indices, owned by different problems;
// only the problem's repository tells them apart.

#include <mimir/formalism/problem.hpp>

#include "vantrel/mimir_fwd.hpp"

namespace vantrel {

bool belongs_to(const mimir::formalism::ProblemImpl& problem, GroundActionPtr action);
bool belongs_to(const mimir::formalism::ProblemImpl& problem, const GroundLiteralVariant& literal);

}  // namespace vantrel
