#pragma once
// The state dict of an encoding: the one stored form behind pickling, dumps/loads and
// save/load. Column and field vectors travel as raw little-endian bytes.

#include <cstddef>
#include <span>
#include <vector>

#include <nanobind/nanobind.h>

#include "vantrel/batch_encoding_support.hpp"

namespace vantrel {

// Vector bytes that a state refers to in place instead of copying them, as read-only
// PickleBuffers: pickle writes those exactly as it writes bytes of the same content. Each
// buffer is counted as lent while this object lives, so a vector replaced meanwhile (by
// another thread while a file write has released the interpreter lock, say) keeps its buffer;
// when it goes, the views are released and can no longer be read.
class PinnedBuffers {
public:
    PinnedBuffers() = default;
    PinnedBuffers(const PinnedBuffers&) = delete;
    PinnedBuffers& operator=(const PinnedBuffers&) = delete;
    ~PinnedBuffers();
    nb::object view(std::span<const std::byte> bytes);

private:
    std::vector<nb::object> views_;
    std::vector<const void*> pinned_;
};

// The state of `self`: graph fields checked, target names folded in, names only with
// `include_metadata`, and the instance attributes (tensor cache left out) as "python_attrs".
// Vector bytes are copies, or views held by `pins` when it is given.
nb::dict batch_encoding_to_state(nb::handle self, bool include_metadata, PinnedBuffers* pins = nullptr);

// A new record read from a state; the state is not otherwise checked against its rules.
BatchEncodingRecord batch_encoding_from_state(const nb::dict& state);
GraphFieldMap graph_fields_from_state(const nb::dict& fields);
// A copy of the state's "python_attrs" without the tensor cache, or an empty dict. ValueError
// "Failed to parse state['python_attrs']: ..." when it is not a dict.
nb::dict python_attrs_from_state(const nb::dict& state);

}  // namespace vantrel
