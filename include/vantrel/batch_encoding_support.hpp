#pragma once
// What the BatchEncoding bindings share: the native-record rule, the pending target names,
// the tensor cache of the attribute dictionary and the view factories.

#include <cstdint>

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

using BatchEncodingRecord = BatchBuilder::BatchEncoding;

// The record behind `self`, or ValueError "BatchEncoding.<entry> called with invalid instance".
BatchEncodingRecord& batch_encoding_native(nb::handle self, const char* entry);

// Sum of the node counts of every type.
std::int64_t batch_encoding_num_nodes(const BatchEncodingRecord& encoding);
// Sum of the element counts of the first edge-index part of every edge type.
std::int64_t batch_encoding_num_edges(const BatchEncodingRecord& encoding);

// Removes "__vantrel_tensor_cache__" from the instance attribute dictionary if present.
void drop_batch_encoding_tensor_cache(nb::handle self);

// New view objects over an encoding whose graph kind and schema have been checked.
nb::object make_hetero_batch_encoding_view(nb::handle encoding);
nb::object make_homo_batch_encoding_view(nb::handle encoding);

}  // namespace vantrel
