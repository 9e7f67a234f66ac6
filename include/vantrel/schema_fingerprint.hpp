#pragma once
// A 64-bit structural hash of a built batch: its graph kind, flags, feature widths and
// schema. Encodings with equal fingerprints are treated as structurally alike.

#include <cstdint>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// FNV-1a over the structure's bytes, from a seed of its own; recomputed on every call.
std::uint64_t schema_fingerprint(const BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
