#pragma once
// Large buffers that are filled right after they are allocated: the first touch of fresh
// memory dominates copying into them, and on Linux transparent huge pages make it several
// times cheaper (one fault per 2 MiB instead of per 4 KiB).

#include <cstddef>

namespace vantrel {

// Asks the kernel for huge pages over the whole 2 MiB pages inside [data, data + bytes), for
// buffers of a few MiB and more. A hint only: nothing happens where it is not supported.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace vantrel
