#include "row_counts.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"

namespace vantrel {

std::int64_t column_rows(const TensorColumn& column) {
    if (column.dim <= 0) return 0;
    return static_cast<std::int64_t>(value_count(column.values) / static_cast<std::size_t>(column.dim));
}

void throw_int64_overflow(std::string_view what) {
    throw std::overflow_error(fmt::format("{} overflows int64", what));
}

std::vector<std::int64_t> ptr_to_batch(const std::vector<std::int64_t>& ptr) {
    if (ptr.size() < 2) return {};
    auto batch = stocked_vector<std::int64_t>(static_cast<std::size_t>(std::max<std::int64_t>(ptr.back(), 0)));
    for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
        // A decreasing step contributes no rows; the difference itself may not fit in int64.
        if (ptr[i + 1] <= ptr[i]) continue;
        const auto rows = static_cast<std::uint64_t>(ptr[i + 1]) - static_cast<std::uint64_t>(ptr[i]);
        batch.insert(batch.end(), static_cast<std::size_t>(rows), static_cast<std::int64_t>(i));
    }
    return batch;
}

std::int64_t count_or_zero(const KeyOrderedMap<std::int64_t>& counts, std::string_view type) {
    auto it = counts.find(std::string(type));
    return it == counts.end() ? 0 : it->second;
}

}  // namespace vantrel
