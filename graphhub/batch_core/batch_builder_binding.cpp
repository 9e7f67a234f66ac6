// Python class BatchBuilder: argument checks and conversions around the native builder.

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include "batch_core/array_intake.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/build_pyg.hpp"
#include "vantrel/field_values.hpp"
#include "vantrel/graph_field_dict.hpp"
#include "vantrel/map_view.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/registration.hpp"

namespace vantrel {

namespace {

// The library reads one row-major block of CPU memory: strided, reversed or converted arrays
// arrive as a copy in that form. The signatures declare only the element type; the layout
// is the binding's business.
using FloatArray = ArrayArg<float>;
using IndexArray = ArrayArg<std::int64_t>;

// One row-major block of feature values with its row width.
struct FeatureRows {
    std::span<const float> values;
    std::int32_t width;
};

// A 1D array is one value per row (width 1); a 2D array has rows of shape(1) values, so shape
// (5,3) gives width 3 over 15 values. The width is checked before narrowing to the int32 the
// builder receives.
FeatureRows feature_rows(const FloatArray& values, const char* message) {
    if (values.ndim() != 1 && values.ndim() != 2) throw std::invalid_argument(message);
    const std::size_t width = values.ndim() == 2 ? values.shape(1) : 1;
    if (width > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("feature rows wider than 2**31 - 1 values are not supported");
    return {values.values(), static_cast<std::int32_t>(width)};
}

void add_node_features(BatchBuilder& builder, std::string_view node_type, std::string_view attr,
                       const FloatArray& values) {
    const FeatureRows rows = feature_rows(values, "add_node_features expects a 1D/2D array");
    builder.add_node_features(node_type, attr, rows.values, rows.width);
}

void add_edge_features(BatchBuilder& builder, std::string_view src, std::string_view rel, std::string_view dst,
                       std::string_view attr, const FloatArray& values) {
    const FeatureRows rows = feature_rows(values, "add_edge_features expects a 1D/2D array");
    builder.add_edge_features(src, rel, dst, attr, rows.values, rows.width);
}

// Both index arrays must be 1D and of equal length; the builder receives them as parallel spans of
// source and destination indices.
void add_edges(BatchBuilder& builder, std::string_view src, std::string_view rel, std::string_view dst,
               const IndexArray& src_indices, const IndexArray& dst_indices) {
    if (src_indices.ndim() != 1 || dst_indices.ndim() != 1)
        throw std::invalid_argument("add_edges expects 1D arrays for src/dst indices");
    if (src_indices.shape(0) != dst_indices.shape(0))
        throw std::invalid_argument("add_edges expects src/dst arrays of equal length");
    builder.add_edges(src, rel, dst, src_indices.values(), dst_indices.values());
}

// append_batch_encoding and load_from_batch_encoding differ only in the operation.
template <void (BatchBuilder::*Operation)(const BatchBuilder::BatchEncoding&)>
void with_batch_encoding(BatchBuilder& builder, const BatchEncodingRecord& encoding) {
    (builder.*Operation)(encoding);
}

// Takes the Python handle rather than a builder reference, so the returned view can be tied to
// self. native_instance resolves the builder, given the message used for an invalid instance.
template <class Map, Map BatchBuilder::*Member>
nb::object builder_map_view(nb::handle self, const char* message) {
    BatchBuilder& builder = native_instance<BatchBuilder>(self, message);
    return make_map_view<Map>(self, builder.*Member);
}

// Converts each registered field spec to a dict, keyed by a str built from the key's data and
// size.
nb::dict field_specs(const BatchBuilder& builder) {
    nb::dict result;
    for (const auto& [key, spec] : builder.field_specs())
        result[nb::str(key.data(), key.size())] = graph_field_spec_to_dict(spec);
    return result;
}

}  // namespace

void register_batch_builder(nb::module_& m) {
    nb::class_<BatchBuilder> cls(m, "BatchBuilder");
    // The signatures below declare float32 and int64 arrays; the ArrayArg casters also accept
    // other element types and layouts that they convert.
    cls.def(nb::init<>())
        .def("add_node_features", &add_node_features,
             nb::sig("def add_node_features(self, arg0: str, arg1: str, arg2: numpy.ndarray[dtype=float32], /) "
                     "-> None"))
        .def("add_edges", &add_edges,
             nb::sig("def add_edges(self, arg0: str, arg1: str, arg2: str, arg3: numpy.ndarray[dtype=int64], "
                     "arg4: numpy.ndarray[dtype=int64], /) -> None"))
        .def("add_edge_features", &add_edge_features,
             nb::sig("def add_edge_features(self, arg0: str, arg1: str, arg2: str, arg3: str, "
                     "arg4: numpy.ndarray[dtype=float32], /) -> None"))
        .def("add_nodes", [](BatchBuilder& b, std::string_view node_type, std::int64_t count) {
            b.add_nodes(node_type, count);
        })
        .def("add_edge",
             [](BatchBuilder& b, std::string_view src, std::string_view rel, std::string_view dst,
                std::int64_t src_index, std::int64_t dst_index) { b.add_edge(src, rel, dst, src_index, dst_index); })
        .def("set_node_names", [](BatchBuilder& b, std::string_view node_type, std::vector<std::string> names) {
            b.set_node_names(node_type, std::move(names));
        })
        .def("set_object_names", [](BatchBuilder& b, std::vector<std::string> names) {
            b.set_object_names(std::move(names));
        })
        .def("build", [](BatchBuilder& b) { return b.build(); })
        .def("build_pyg", [](BatchBuilder& b) { return batch_builder_build_pyg(b); })
        .def("append_batch_encoding", &with_batch_encoding<&BatchBuilder::append_batch_encoding>)
        .def("load_from_batch_encoding", &with_batch_encoding<&BatchBuilder::load_from_batch_encoding>)
        .def("next_graph", [](BatchBuilder& b) { b.next_graph(); })
        .def("set_graph_kind", [](BatchBuilder& b, std::string kind) { b.set_graph_kind(std::move(kind)); },
             nb::arg("kind"))
        .def("set_schema_flag", [](BatchBuilder& b, std::string key, bool value) {
            b.set_schema_flag(std::move(key), value);
        }, nb::arg("key"), nb::arg("value"))
        .def("schema_flags_view", [](nb::handle self) {
            return builder_map_view<FlagMap, &BatchBuilder::schema_flags>(
                self, "BatchBuilder.schema_flags_view called with invalid instance");
        }, nb::sig("def schema_flags_view(self) -> _MapView_str_bool"))
        .def("node_feature_dims_view", [](nb::handle self) {
            return builder_map_view<FeatureDimMap, &BatchBuilder::node_feature_dims>(
                self, "BatchBuilder.node_feature_dims_view called with invalid instance");
        }, nb::sig("def node_feature_dims_view(self) -> _MapView_str_int"))
        .def("field_keys", [](const BatchBuilder& b) { return b.field_keys(); })
        .def("field_specs", &field_specs)
        .def("register_field", [](BatchBuilder& b, std::string key, const nb::dict& spec) {
            // The dict is parsed before register_field is called, so a spec that fails to parse
            // never reaches the builder.
            GraphFieldSpec parsed = graph_field_spec_from_dict(spec);
            b.register_field(std::move(key), std::move(parsed));
        }, nb::arg("key"), nb::arg("spec"))
        .def("set_field", [](BatchBuilder& b, std::string_view key, nb::handle value) {
            // nb::arg("value").none() lets None through to batch_builder_set_field instead of
            // being refused by nanobind.
            batch_builder_set_field(b, key, value);
        }, nb::arg("key"), nb::arg("value").none(),
             nb::sig("def set_field(self, key: str, value: object) -> None"))
        .def("set_fields", [](BatchBuilder& b, const nb::dict& values) { batch_builder_set_fields(b, values); },
             nb::arg("values"));
    // Lists, as a class attribute, the two methods registered above that return map views.
    cls.attr("__vantrel_map_view_methods__") = nb::make_tuple("schema_flags_view", "node_feature_dims_view");
}

}  // namespace vantrel
