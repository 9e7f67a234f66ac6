#pragma once
// Buffers of records that Python owns can be lent to torch without a copy. Replacing such a
// vector would free memory a live tensor still reads; the registry counts the lent exports
// of every buffer and keeps a replaced buffer until its last export is gone.
//
// Every operation that replaces a vector of a record that Python owns goes through
// `retire_if_lent` first. Moving a vector keeps its buffer, so the retired buffer stays at
// the address the exports point at.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel::lent_buffers {

// One more, or one fewer, live export of the buffer at `data`. A buffer that was retired is
// freed when its count reaches zero. Null addresses (empty vectors) are not counted.
void acquire(const void* data);
void release(const void* data);

// Live exports of the buffer at `data`.
std::size_t lent_count(const void* data);

// When the vector's buffer has live exports, the vector is moved into the registry (and left
// empty); otherwise nothing happens. Safe to call from any thread.
void retire_if_lent(std::vector<float>& values);
void retire_if_lent(std::vector<std::int64_t>& values);
void retire_if_lent(GraphFieldValues& values);
// Every numeric vector of the record: columns, offsets, field values and field offsets.
void retire_if_lent(BatchBuilder::BatchEncoding& record);

}  // namespace vantrel::lent_buffers
