#pragma once
// Where the memory of the builder's large vectors comes from and goes back to. A fresh page
// costs about a microsecond to fault in, more than writing it, and a batch of a few thousand
// graphs writes thousands of them; so buffers of the exported tensors that have died are kept
// in a process-wide stock and handed to the next batch's vectors, already mapped.
//
// Only buffers of one to 64 megabytes are kept, 128 megabytes in all (the one-hot colours of
// a batch of a thousand states of 100 objects take some 50 megabytes); a stock that is full or
// has nothing fitting lets everything go through the allocator as usual. Fresh buffers of
// several megabytes are asked for in huge pages where the system hands them out on request
// (NumPy does the same for its large arrays). Sanitizer builds keep no stock, so that a tensor
// read after its death still shows as a use after free.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

// An empty vector with room for at least `capacity` values.
template <class T>
std::vector<T> stocked_vector(std::size_t capacity);

// Takes the buffer of `values` into the stock, leaving `values` empty, or leaves it where it is
// for the caller to free. Safe on any thread, with or without the interpreter lock.
template <class T>
void restock(std::vector<T>&& values) noexcept;

extern template std::vector<float> stocked_vector<float>(std::size_t);
extern template std::vector<std::int64_t> stocked_vector<std::int64_t>(std::size_t);
extern template void restock<float>(std::vector<float>&&) noexcept;
extern template void restock<std::int64_t>(std::vector<std::int64_t>&&) noexcept;

// Room for at least `capacity` values in `values`, which keeps its contents: a buffer that must
// grow is replaced by one from the stock, and the old one goes back to it.
template <class T>
void reserve_stocked(std::vector<T>& values, std::size_t capacity) {
    if (values.capacity() >= capacity) return;
    std::vector<T> grown = stocked_vector<T>(capacity);
    grown.insert(grown.end(), values.begin(), values.end());
    values.swap(grown);
    restock(std::move(grown));
}

}  // namespace vantrel
