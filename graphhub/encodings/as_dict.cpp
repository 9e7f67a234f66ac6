// as_dict: the raw material of an encoding for callers that assemble tensors themselves.

#include <string>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/schema_dict.hpp"
#include "vantrel/schema_fingerprint.hpp"

namespace vantrel {

namespace {

using Kind = NativeKeySource::Kind;

nb::str py_str(std::string_view text) { return nb::str(text.data(), text.size()); }

// Keys are built with their explicit size, so a key holding a NUL stays whole.
void put(nb::dict& tensors, const std::string& key, nb::object capsule) { tensors[py_str(key)] = std::move(capsule); }

nb::dict tensors_of(const BatchEncodingRecord& encoding, nb::handle owner) {
    nb::dict tensors;
    for (const auto& [key, column] : encoding.columns)
        put(tensors, key, export_native_key_source({Kind::Column, nullptr, nullptr, &column}, key, owner));
    auto put_type = [&](const std::string& type, const NativeKeySource& offsets, const NativeKeySource& index) {
        put(tensors, column_key(type, "ptr"), export_native_key_source(offsets, type, owner));
        put(tensors, column_key(type, "batch"), export_native_key_source(index, type, owner));
    };
    // In the node-count fallback the ptr and batch entries of each type are derived from its count
    // alone; types with a count of 0 get none.
    if (uses_node_count_fallback(encoding)) {
        for (const auto& [type, count] : encoding.node_counts)
            if (count > 0)
                put_type(type, {Kind::OffsetsOfOne, nullptr, nullptr, nullptr, count, type},
                         {Kind::GraphIndexOfOne, nullptr, nullptr, nullptr, count, type});
    } else {
        // Types whose offsets hold fewer than two entries get no ptr or batch entry.
        for (const auto& [type, offsets] : encoding.ptrs)
            if (offsets.size() >= 2)
                put_type(type, {Kind::Offsets, nullptr, &offsets, nullptr, 0, type},
                         {Kind::GraphIndex, nullptr, &offsets, nullptr, 0, type});
    }
    for (const auto& [name, field] : encoding.graph_fields) {
        // Graph fields are listed under column_key("__graph__", name), apart from the node and
        // edge columns.
        const std::string key = column_key("__graph__", name);
        put(tensors, key, export_native_key_source({Kind::FieldValues, &field}, name, owner));
        // Lent, unlike get_field's copy: the caller sees the record's own offsets.
        if (field.spec.mode == GraphFieldMode::RAGGED_CAT)
            put(tensors, column_key(key, "ptr"), dlpack_utils::lend_vector_to_dlpack_1d<std::int64_t>(field.ptr, owner));
    }
    return tensors;
}

}  // namespace

nb::dict batch_encoding_as_dict(BatchEncodingRecord& encoding, nb::handle owner) {
    // Runs first and needs the mutable encoding, which is why the record is taken by non-const
    // reference.
    materialize_target_names(encoding);
    nb::dict result;
    result["tensors"] = tensors_of(encoding, owner);
    result["schema"] = schema_to_dict(encoding.schema);
    nb::dict node_names;
    for (const auto& [type, names] : encoding.node_names) node_names[py_str(type)] = nb::cast(names);
    result["node_names"] = node_names;
    result["node_feature_dims"] = batch_encoding_node_feature_dims_dict(encoding);
    result["object_names"] = nb::cast(encoding.object_names);
    result["num_graphs"] = encoding.num_graphs;
    result["schema_fingerprint"] = schema_fingerprint(encoding);
    // The graph_attrs key is present only when the encoding has any.
    if (!encoding.graph_attrs.empty()) result["graph_attrs"] = batch_encoding_graph_attrs_dict(encoding);
    return result;
}

}  // namespace vantrel
