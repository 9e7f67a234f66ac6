#pragma once
// How the builder grows the vectors that end up as exported tensors. Growth is geometric, so
// appends stay linear. Vectors between one and 64 megabytes grow four-fold, since each growth
// copies everything into new memory; beyond that, spare capacity of several times the data
// would be too much to hand out with a tensor. New memory comes from the buffer stock, and the
// buffer left behind goes back to it.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vantrel/buffer_stock.hpp"

namespace vantrel {

// Makes room for `extra` more values after the current ones; with `headroom` 2 the capacity
// covers twice the grown size (room for a second vector of that size to be appended later).
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra, std::size_t headroom = 1) {
    const std::size_t needed = v.size() + extra;
    if (v.capacity() >= needed * headroom) return;
    const std::size_t bytes = v.size() * sizeof(T);
    const std::size_t factor = bytes >= (std::size_t{1} << 20) && bytes < (std::size_t{64} << 20) ? 4 : 2;
    reserve_stocked(v, std::max(needed, factor * v.size()) * headroom);
}

}  // namespace vantrel
