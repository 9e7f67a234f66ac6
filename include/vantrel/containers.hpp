#pragma once
// Map types shared by the batch builder, its records and the Python views.

#include <cstdint>
#include <string>
#include <string_view>

#include <absl/container/btree_map.h>
#include <absl/hash/hash.h>
#include <tsl/ordered_map.h>

namespace vantrel {

// Lookups by string_view must not build a std::string on the hot paths.
struct transparent_string_hash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(std::string_view s) const noexcept { return absl::Hash<std::string_view>{}(s); }
};

struct transparent_string_equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Insertion-ordered string-keyed hash map. Never call unordered_erase on it:
// it moves the last entry into the hole and the iteration order is lost.
template <class V>
using OrderedStringMap = tsl::ordered_map<std::string, V, transparent_string_hash, transparent_string_equal>;

// Ascending byte order of the keys ("B" < "a" < "ab" < "b").
template <class V>
using KeyOrderedMap = absl::btree_map<std::string, V>;

using FlagMap = KeyOrderedMap<bool>;
using FeatureDimMap = OrderedStringMap<std::int32_t>;

}  // namespace vantrel
