#pragma once
// How the builder lays out the values of per-graph fields.

#include <cstdint>

#include "row_counts.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {

// CAT and RAGGED_CAT fields joined along dim 1: the builder keeps the column count of every
// graph's piece to bring them into the batch layout.
bool is_chunked(const GraphFieldSpec& spec);

// STACK, i64, dim 1: a field whose running sum a FIELD_OFFSET field may add.
bool is_offset_source(const GraphFieldSpec& spec);

// `values` brought from the piece layout into the batch layout (`forward`) or back; `chunks`
// holds the column count of every piece.
GraphFieldValues interleave_values(const GraphFieldValues& values, std::int32_t dim, const I64Vec& chunks,
                                   bool forward);

}  // namespace vantrel
