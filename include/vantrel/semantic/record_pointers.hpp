#pragma once
// The records of one encode_batch call as the engines read them: addresses of records the
// caller holds (the items of a Python sequence, the elements of a vector), read in place.

#include <span>
#include <vector>

namespace vantrel {

template <class Record>
using RecordPointers = std::span<const Record* const>;

// The addresses of a vector's records, in order.
template <class Record>
std::vector<const Record*> record_pointers(const std::vector<Record>& records) {
    std::vector<const Record*> out;
    out.reserve(records.size());
    for (const auto& record : records) out.push_back(&record);
    return out;
}

}  // namespace vantrel
