#pragma once
// The keys under which the vectors of a built batch can be fetched, how each resolves, and
// the reserved names that Python attributes of an encoding may not take.
//
//   field f                    the field's values
//   f + "_ptr"                 the offsets of a RAGGED_CAT field f
//   t + "/ptr", t + "/batch"   graph offsets of node type t, or their per-node graph index
//   column key                 the column
//
// Offsets count only with at least two entries. When no node type has such offsets, a type
// with nodes counts as one graph of all its nodes (the node-count fallback).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/btree_set.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

using KeySet = absl::btree_set<std::string>;

// What a native key resolves to; the pointers refer into the record.
struct NativeKeySource {
    enum class Kind {
        FieldValues,    // field->values, lent
        FieldOffsets,   // field->ptr, copied
        Offsets,        // *offsets, lent
        OffsetsOfOne,   // [0, count], made
        GraphIndex,     // ptr_to_batch(*offsets), made
        GraphIndexOfOne,  // count zeros, made
        Column,         // column->values, lent
    };
    Kind kind;
    const GraphFieldStorage* field = nullptr;
    const std::vector<std::int64_t>* offsets = nullptr;
    const TensorColumn* column = nullptr;
    std::int64_t count = 0;
    std::string_view node_type = {};  // of offsets and graph indices, for the errors of sizes
};

// True when key is longer than "_ptr", ends with it and names, without it, a RAGGED_CAT field.
bool is_ragged_ptr_key(const BatchBuilder::BatchEncoding& encoding, std::string_view key);
// A field name, or the offsets key of a RAGGED_CAT field.
bool batch_encoding_has_graph_field(const BatchBuilder::BatchEncoding& encoding, std::string_view key);
std::optional<NativeKeySource> resolve_native_key(const BatchBuilder::BatchEncoding& encoding, std::string_view key);
bool batch_encoding_has_native_key(const BatchBuilder::BatchEncoding& encoding, std::string_view key);

// The offsets of `type` when it holds at least two.
const std::vector<std::int64_t>* graph_offsets(const BatchBuilder::BatchEncoding& encoding, std::string_view type);
// False when any node type holds offsets; the node-count fallback applies then to no type.
bool uses_node_count_fallback(const BatchBuilder::BatchEncoding& encoding);

// Sorted by bytes.
KeySet batch_encoding_graph_field_keys(const BatchBuilder::BatchEncoding& encoding);
KeySet batch_encoding_native_field_keys(const BatchBuilder::BatchEncoding& encoding);

// Names the package keeps for itself ("__vantrel_" prefix), and the ten names PyG gives its
// own tensors.
bool is_internal_attr_key(std::string_view name);
bool is_pyg_reserved_key(std::string_view name);
bool is_reserved_or_native_key(const BatchBuilder::BatchEncoding& encoding, std::string_view name);

}  // namespace vantrel
