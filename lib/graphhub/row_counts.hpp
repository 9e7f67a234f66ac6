#pragma once
// The vectors that hold rows, offsets and counts, and the small helpers on them that the
// builder's files share.

#include <cstdint>
#include <string_view>
#include <vector>

#include "vantrel/containers.hpp"

namespace vantrel {

using I64Vec = std::vector<std::int64_t>;
using F32Vec = std::vector<float>;

inline std::int64_t size_i64(std::size_t n) { return static_cast<std::int64_t>(n); }

// The count of `type`, 0 when it has none.
std::int64_t count_or_zero(const KeyOrderedMap<std::int64_t>& counts, std::string_view type);

}  // namespace vantrel
