// Field access: the vectors of a record handed to torch by key. Record vectors are lent
// (no copy; the capsule keeps the encoding alive), derived vectors are made and owned.

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/export_shapes.hpp"

namespace vantrel {

namespace {

namespace du = dlpack_utils;
using Kind = NativeKeySource::Kind;

// Picks the DLPack layout from the shape: a 1-D shape lends the vector as one axis, any other
// shape lends the same buffer as rows by cols. The owner handle is what the lent tensor keeps
// alive.
template <class T>
nb::object lend(const std::vector<T>& values, const ExportShape& shape, nb::handle owner) {
    if (shape.ndim == 1) return du::lend_vector_to_dlpack_1d<T>(values, owner);
    return du::lend_vector_to_dlpack_2d<T>(values, shape.rows, shape.cols, owner);
}

// std::visit instantiates lend<T> for whichever element type the field's variant holds. The export
// shape comes from the spec and the vector's length.
nb::object lend_field_values(const GraphFieldStorage& field, std::string_view key, nb::handle owner) {
    // A loaded state is not rule-checked; a dim below 1 would make no shape.
    if (field.spec.dim < 1) throw std::invalid_argument(fmt::format("Graph field '{}' requires dim > 0", key));
    return std::visit(
        [&](const auto& values) { return lend(values, graph_field_export_shape(field.spec, values.size()), owner); },
        field.values);
}

nb::object lend_column(const TensorColumn& column, std::string_view key, nb::handle owner) {
    // The shape is computed once, before the visit, from the key and the column, so it does not
    // depend on the element type.
    const ExportShape shape = column_export_shape(key, column);
    return std::visit([&](const auto& values) { return lend(values, shape, owner); }, column.values);
}

// Cached tensor, or a new one from the capsule, on the recorded device and stored in the cache.
template <class MakeCapsule>
nb::object cached_tensor(std::string_view key, nb::handle owner, MakeCapsule&& make_capsule) {
    // With no cache, every call builds a new tensor. With a cache, a hit returns the stored tensor
    // without calling make_capsule, so key resolution and its errors happen only on a miss.
    std::optional<nb::dict> cache = batch_encoding_tensor_cache(owner);
    nb::str name(key.data(), key.size());
    if (cache) {
        // A borrowed result or null: null with no error pending is a miss, and null with an error
        // pending is raised rather than treated as a miss.
        PyObject* hit = PyDict_GetItemWithError(cache->ptr(), name.ptr());
        if (hit != nullptr) return nb::borrow(hit);
        if (PyErr_Occurred()) throw nb::python_error();
    }
    // The tensor is moved to the recorded device before it is stored, so the cache holds the
    // device tensor that later hits return.
    nb::object tensor = batch_encoding_to_device(du::capsule_to_tensor(make_capsule()), owner);
    if (cache) (*cache)[name] = tensor;
    return tensor;
}

[[noreturn]] void unknown_key(const char* entry, std::string_view key) {
    throw std::invalid_argument(fmt::format("BatchEncoding.{} unknown key '{}'", entry, key));
}

}  // namespace

// Record vectors (field values, offsets, columns) are lent with the owner, a field's ptr vector
// goes through the copy export, and the OffsetsOfOne and graph-index kinds build new vectors.
// Example: OffsetsOfOne with count 5 yields the tensor [0, 5].
nb::object export_native_key_source(const NativeKeySource& source, std::string_view key, nb::handle owner) {
    switch (source.kind) {
        case Kind::FieldValues: return lend_field_values(*source.field, key, owner);
        case Kind::FieldOffsets: return du::copy_vector_to_dlpack_1d(source.field->ptr);
        case Kind::Offsets: return du::lend_vector_to_dlpack_1d<std::int64_t>(*source.offsets, owner);
        case Kind::OffsetsOfOne: return du::vector_to_dlpack_1d<std::int64_t>({0, source.count});
        case Kind::GraphIndex:
            return du::vector_to_dlpack_1d<std::int64_t>(ptr_to_batch(*source.offsets, source.node_type));
        case Kind::GraphIndexOfOne:
            return du::vector_to_dlpack_1d<std::int64_t>(ptr_to_batch({0, source.count}, source.node_type));
        case Kind::Column: return lend_column(*source.column, key, owner);
    }
    // Every case returns, so this is reached only when kind holds a value outside the listed
    // enumerators.
    throw std::logic_error("Unknown native key source");
}

// Accepts only keys that resolve to a field's values or its offsets; other resolvable native keys
// raise unknown key here.
nb::object batch_encoding_get_field(BatchEncodingRecord& encoding, std::string_view key, nb::handle owner) {
    return cached_tensor(key, owner, [&] {
        std::optional<NativeKeySource> source = resolve_native_key(encoding, key);
        if (!source || (source->kind != Kind::FieldValues && source->kind != Kind::FieldOffsets))
            unknown_key("get_field", key);
        return export_native_key_source(*source, key, owner);
    });
}

// Accepts every resolvable native key. It shares the per-key cache with batch_encoding_get_field,
// so a tensor cached through either one is returned by the other.
nb::object batch_encoding_get_native_tensor(BatchEncodingRecord& encoding, std::string_view key, nb::handle owner) {
    return cached_tensor(key, owner, [&] {
        std::optional<NativeKeySource> source = resolve_native_key(encoding, key);
        if (!source) unknown_key("get_native_tensor", key);
        return export_native_key_source(*source, key, owner);
    });
}

}  // namespace vantrel
