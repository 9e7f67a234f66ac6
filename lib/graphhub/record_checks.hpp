#pragma once
// Checks of a record before the builder takes it in.

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Records come from states that nobody validated: check what the builder relies on before
// it copies one (always) or shifts and joins one (strict). Throws InvalidBatchEncodingRecord.
void check_record(const BatchBuilder::BatchEncoding& enc, bool strict);

}  // namespace vantrel
