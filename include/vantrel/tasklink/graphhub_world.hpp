#pragma once
// Included first by the sources of libvantrel_tasklink and _tasklink that may build the
// Semantic records: those records are freed by _graphhub, so these sources must see the
// Boost that _graphhub was built with, never the one bundled with Tyr's wheels.

#include <boost/version.hpp>

static_assert(BOOST_VERSION == VANTREL_GRAPHHUB_BOOST_VERSION,
              "this source must be compiled against the Boost of _graphhub, not Tyr's");
