#pragma once
// Shapes under which the vectors of a built batch are handed to torch. Every exporter (the
// builder's PyG export, field access, as_dict, the views) uses these, so a vector has one
// shape whichever road it takes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/graph_field.hpp"

namespace vantrel {

struct ExportShape {
    int ndim = 1;
    std::size_t rows = 0;
    std::size_t cols = 0;  // 2-D only
};

// n values of a field: dim 1 gives (n); CAT or RAGGED_CAT with cat_dim 1 or -1 gives
// (dim, n / dim); anything else (n / dim, dim). A side that would divide by a dim below 1 is 0.
ExportShape graph_field_export_shape(const GraphFieldSpec& spec, std::size_t n);

// Edge-index columns are 1-D; every other column is (n / dim, dim), or (0, 0) when dim < 1.
ExportShape column_export_shape(std::string_view key, const TensorColumn& column);

// The number of values in `rows` rows of zero features of `width`, which every exporter makes
// for a node type that declares a width but holds no "x" of it. The record only declares both,
// so their product is checked: std::overflow_error naming `node_type` when it does not fit in
// int64.
std::size_t zero_feature_values(std::int64_t rows, std::int64_t width, std::string_view node_type);

// Those zero features, made through make_sized (vantrel/checked_size.hpp).
std::vector<float> zero_features(std::int64_t rows, std::int64_t width, std::string_view node_type);

}  // namespace vantrel
