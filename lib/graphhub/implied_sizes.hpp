#pragma once
// The bound on what a record's declared sizes make an exporter allocate.

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Refuses a record whose declared sizes imply more than kMaxImpliedBatchValues values beyond
// its own vectors (InvalidBatchEncodingRecord naming the largest contributor). Expects a
// record that passed the strict record check.
void check_implied_sizes(const BatchBuilder::BatchEncoding& enc);

}  // namespace vantrel
