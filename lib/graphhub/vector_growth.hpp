#pragma once
// How the builder grows its vectors. Growth is geometric, so appends stay linear. Vectors
// between one and 64 megabytes grow four-fold, since each growth copies everything into new
// memory; beyond that, spare capacity of several times the data would be too much to hand out
// with a tensor. New memory of the numeric vectors, which end up as exported tensors, comes from
// the buffer stock, and the buffer left behind goes back to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "vantrel/buffer_stock.hpp"

namespace vantrel {

// The capacity that makes room for `extra` more values after the current ones, or 0 when `v`
// has it; with `headroom` 2 the capacity covers twice the grown size (room for a second vector
// of that size to be appended later).
template <class T>
std::size_t grown_capacity(const std::vector<T>& v, std::size_t extra, std::size_t headroom = 1) {
    const std::size_t needed = v.size() + extra;
    if (v.capacity() >= needed * headroom) return 0;
    const std::size_t bytes = v.size() * sizeof(T);
    const std::size_t factor = bytes >= (std::size_t{1} << 20) && bytes < (std::size_t{64} << 20) ? 4 : 2;
    // Near the largest vector, growth stops at what a vector can hold.
    return std::min(std::max(needed, factor * v.size()) * headroom, std::max(needed, v.max_size()));
}

// Makes room for `extra` more values after the current ones, as grown_capacity says.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra, std::size_t headroom = 1) {
    const std::size_t capacity = grown_capacity(v, extra, headroom);
    if (capacity == 0) return;
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::int64_t>) {
        reserve_stocked(v, capacity);
    } else {
        v.reserve(capacity);
    }
}

// Makes room for `n` values from `start` on, which replace those there (the open graph's values
// set anew), so that the old ones can go only once nothing can fail.
template <class T>
void reserve_replacing(std::vector<T>& v, std::size_t start, std::size_t n) {
    if (v.size() < start + n) reserve_more(v, start + n - v.size());
}

}  // namespace vantrel
