#pragma once
// A built batch as PyTorch Geometric objects. The bodies use no binding of module _graphhub,
// only the DLPack export, the shared PyG parts and the Python access layer, so every module
// that hands encodings to PyG compiles them in (module _graphhub's symbols are private to it).

#include <optional>

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

namespace nb = nanobind;

// HeteroData, Data or Batch (or what the flat-data module makes of a flat batch) of the
// encoding, of the classes of vantrel.pyg; pending target names are folded into the encoding
// first. An absent `as_batch` means batched exactly when the encoding does not hold one graph.
// The result's tensors read the encoding's vectors, and keep `owner`, the Python object that
// owns the encoding, alive.
nb::object batch_encoding_as_pyg(BatchBuilder::BatchEncoding& encoding, std::optional<bool> as_batch,
                                 nb::handle owner);
// The same for an encoding that no Python object owns: the tensors read a copy of it (or,
// given an rvalue, the encoding itself, moved), which they keep alive.
nb::object batch_encoding_as_pyg(BatchBuilder::BatchEncoding& encoding, std::optional<bool> as_batch);
nb::object batch_encoding_as_pyg(BatchBuilder::BatchEncoding&& encoding, std::optional<bool> as_batch);

}  // namespace vantrel
