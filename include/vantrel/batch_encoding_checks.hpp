#pragma once
// The field check that exporters, the state writer and collation run before they trust a
// built batch.

#include <string_view>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Runs the storage check on every field in order. The first failure becomes
// std::invalid_argument "Invalid graph field '<name>' in <context>: <reason>".
void validate_batch_encoding_graph_fields(const BatchBuilder::BatchEncoding& encoding, std::string_view context);

// What a record must pass before exporters lend its vectors: the checks a builder runs when
// it loads a record and when it exports it (the record's structure, every field's storage,
// the names of the batch). Throws std::invalid_argument.
void check_record_for_export(const BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
