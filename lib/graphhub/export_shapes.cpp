#include "vantrel/export_shapes.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/checked_size.hpp"

namespace vantrel {

ExportShape graph_field_export_shape(const GraphFieldSpec& spec, std::size_t n) {
    if (spec.dim == 1) return {1, n, 0};
    const auto d = static_cast<std::size_t>(std::max<std::int32_t>(spec.dim, 0));
    const std::size_t runs = d == 0 ? 0 : n / d;
    const bool concatenated = spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT;
    if (concatenated && normalized_cat_dim(spec.cat_dim) == 1) return {2, d, runs};
    return {2, runs, d};
}

ExportShape column_export_shape(std::string_view key, const TensorColumn& column) {
    const std::size_t n = value_count(column.values);
    if (key.find(kEdgeIndexMarker) != std::string_view::npos) return {1, n, 0};
    const auto d = static_cast<std::size_t>(std::max<std::int32_t>(column.dim, 0));
    return {2, d == 0 ? 0 : n / d, d};
}

std::size_t zero_feature_values(std::int64_t rows, std::int64_t width, std::string_view node_type) {
    std::int64_t values = 0;
    if (rows < 0 || width < 0 || __builtin_mul_overflow(rows, width, &values))
        throw std::overflow_error(fmt::format("{} rows of zero features of width {} of node type '{}' overflow int64",
                                              rows, width, node_type));
    return static_cast<std::size_t>(values);
}

std::vector<float> zero_features(std::int64_t rows, std::int64_t width, std::string_view node_type) {
    const std::size_t n = zero_feature_values(rows, width, node_type);
    return make_sized<float>(
        n,
        [&] { return fmt::format("the zero features of node type '{}' ({} rows of width {})", node_type, rows, width); },
        [&] {
            std::vector<float> zeros = stocked_vector<float>(n);
            zeros.resize(n);
            return zeros;
        });
}

}  // namespace vantrel
