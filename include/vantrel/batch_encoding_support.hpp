#pragma once
// What the BatchEncoding bindings share: the native-record rule, the attribute dictionary
// with its tensor cache and device, field access and the view factories.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/batch_encoding_keys.hpp"

namespace vantrel {

namespace nb = nanobind;

using BatchEncodingRecord = BatchBuilder::BatchEncoding;

// The instance attribute that holds an encoding's exported tensors.
inline constexpr const char* kBatchEncodingTensorCacheKey = "__vantrel_tensor_cache__";

// The record behind `self`, or ValueError "BatchEncoding.<entry> called with invalid instance".
BatchEncodingRecord& batch_encoding_native(nb::handle self, const char* entry);

// Sum of the node counts of every type.
std::int64_t batch_encoding_num_nodes(const BatchEncodingRecord& encoding);
// Sum of the element counts of the first edge-index part of every edge type.
std::int64_t batch_encoding_num_edges(const BatchEncodingRecord& encoding);

// New lists of the schema's node types and of its edge types as (src, rel, dst) tuples.
nb::list batch_encoding_node_types(const BatchEncodingRecord& encoding);
nb::list batch_encoding_edge_types(const BatchEncodingRecord& encoding);

// New dicts of the record's feature widths and graph attributes, in the record's order.
nb::dict batch_encoding_node_feature_dims_dict(const BatchEncodingRecord& encoding);
nb::dict batch_encoding_graph_attrs_dict(const BatchEncodingRecord& encoding);

// The object's own attribute dictionary (not a copy).
nb::dict instance_attribute_dict(nb::handle obj);
// "__vantrel_tensor_cache__" when present; ValueError "BatchEncoding internal tensor cache
// must be a dict" when it holds anything but a dict.
std::optional<nb::dict> batch_encoding_tensor_cache(nb::handle self);
// Removes "__vantrel_tensor_cache__" from the instance attribute dictionary if present.
void drop_batch_encoding_tensor_cache(nb::handle self);
// The tensor moved to the device recorded under "__vantrel_tensor_device__", or itself.
nb::object batch_encoding_to_device(nb::handle tensor, nb::handle owner);
// Drops the cache, exports every native key (on the recorded device) and stores the new cache.
void rebuild_batch_encoding_tensor_cache(nb::handle self, BatchEncodingRecord& record);
// The recorded device, or None.
nb::object batch_encoding_tensor_device(nb::handle self);
// Records torch.device(device) under "__vantrel_tensor_device__".
void set_batch_encoding_tensor_device(nb::handle self, nb::handle device);
// Whether `device` is the recorded one, compared by text; None matches only None.
bool batch_encoding_device_matches(nb::handle self, nb::handle device);
// Tensors moved with their `to`; dicts, lists and tuples rebuilt (as plain dict, list and
// tuple) around their moved items; anything else, and everything when device is None, as is.
nb::object move_to_device(nb::handle value, nb::handle device);
// float32 zeros of shape (rows, width), the features of `node_type`, on the recorded device
// when there is one.
nb::object zeros_node_features(nb::handle self, std::int64_t rows, std::int64_t width, std::string_view node_type);

// A "dltensor" capsule of what `source` (resolved from `key`) names: the record's own vector,
// lent and keeping `owner` alive, or a vector derived from it. A field whose dim is below 1
// raises ValueError "Graph field '<key>' requires dim > 0".
nb::object export_native_key_source(const NativeKeySource& source, std::string_view key, nb::handle owner);
// Field values and the offsets of RAGGED_CAT fields, as torch tensors (cached, on the device).
nb::object batch_encoding_get_field(BatchEncodingRecord& encoding, std::string_view key, nb::handle owner);
// Every native key, as a torch tensor (cached, on the device).
nb::object batch_encoding_get_native_tensor(BatchEncodingRecord& encoding, std::string_view key, nb::handle owner);

// `finalize_batch_encoding(encoding)` of a flat engine: completes the record behind the object
// in place and drops its tensor cache, which would show the attributes from before.
template <class Engine>
void def_finalize_batch_encoding(nb::class_<Engine>& cls) {
    cls.def(
        "finalize_batch_encoding",
        [](const Engine& e, nb::handle_t<BatchEncodingRecord> encoding) {
            e.finalize_batch_encoding(batch_encoding_native(encoding, "finalize_batch_encoding"));
            drop_batch_encoding_tensor_cache(encoding);
        },
        nb::arg("encoding"));
}

// Every vector as a "dltensor" capsule (record vectors lent), with the schema and metadata.
nb::dict batch_encoding_as_dict(BatchEncodingRecord& encoding, nb::handle owner);

// A graph attribute as int, str, list of int or list of str, pending target names folded in
// first when the name is "target_names".
std::optional<nb::object> batch_encoding_graph_attr(BatchEncodingRecord& encoding, std::string_view name);

// New view objects over an encoding whose graph kind and schema have been checked.
nb::object make_hetero_batch_encoding_view(nb::handle encoding);
nb::object make_homo_batch_encoding_view(nb::handle encoding);

}  // namespace vantrel
