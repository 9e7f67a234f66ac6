/*
 * Parsing yields a ParsedFieldValues of floats or int64s along with the dimensionality and extents
 * it found. check_graph_field_value_shape takes that result by rvalue, so its values can be moved
 * out, and returns the bare vector for a named spec. The setters apply one key, or every entry of
 * a dict, to a builder or to a batch encoding.
 */
#pragma once
// Conversion of Python values into graph-field rows, and field assignment.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nanobind/nanobind.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {

namespace nb = nanobind;

// The flat values of one parse together with the shape they were read in; ndim, rows and cols all
// start at 0.
template <class T>
struct ParsedFieldValues {
    std::vector<T> values;
    int ndim = 0;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
};

ParsedFieldValues<float> parse_graph_field_values_f32(nb::handle value);
ParsedFieldValues<std::int64_t> parse_graph_field_values_i64(nb::handle value);
std::optional<float> numpy_scalar_f32(nb::handle value);
std::optional<std::int64_t> numpy_scalar_i64(nb::handle value);

template <class T>
std::vector<T> check_graph_field_value_shape(std::string_view name, const GraphFieldSpec& spec,
                                             ParsedFieldValues<T>&& parsed);

void batch_builder_set_field(BatchBuilder& builder, std::string_view key, nb::handle value);
void batch_builder_set_fields(BatchBuilder& builder, const nb::dict& values);

void set_batch_encoding_field(BatchBuilder::BatchEncoding& encoding, std::string_view key, nb::handle value);
void set_batch_encoding_fields(BatchBuilder::BatchEncoding& encoding, const nb::dict& values);

}  // namespace vantrel
