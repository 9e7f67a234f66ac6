#pragma once
// How the builder grows the vectors that end up as exported tensors. Growth is geometric, so
// appends stay linear. Vectors between one and 64 megabytes grow four-fold, since each growth
// copies everything into fresh memory that must be faulted in page by page; beyond that, spare
// capacity of several times the data would be too much to hand out with a tensor. Fresh
// memory of several megabytes is asked for in huge pages where the system hands them out on
// request: a few hundred faults per gigabyte instead of a quarter million (NumPy does the same
// for its large arrays).

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrel {

// Prepares the memory of `bytes` bytes at `data`, freshly reserved and not yet written.
void advise_fresh_memory(void* data, std::size_t bytes) noexcept;

// Makes room for `extra` more values after the current ones; with `headroom` 2 the capacity
// covers twice the grown size (room for a second vector of that size to be appended later).
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra, std::size_t headroom = 1) {
    const std::size_t needed = v.size() + extra;
    if (v.capacity() >= needed * headroom) return;
    const std::size_t bytes = v.size() * sizeof(T);
    const std::size_t factor = bytes >= (std::size_t{1} << 20) && bytes < (std::size_t{64} << 20) ? 4 : 2;
    std::vector<T> grown;
    grown.reserve(std::max(needed, factor * v.size()) * headroom);
    advise_fresh_memory(grown.data(), grown.capacity() * sizeof(T));
    grown.insert(grown.end(), v.begin(), v.end());
    v.swap(grown);
}

}  // namespace vantrel
