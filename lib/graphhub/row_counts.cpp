#include "row_counts.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include <absl/strings/string_view.h>
#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"
#include "vantrel/checked_size.hpp"

namespace vantrel {

std::int64_t column_rows(const TensorColumn& column) {
    if (column.dim <= 0) return 0;
    return static_cast<std::int64_t>(value_count(column.values) / static_cast<std::size_t>(column.dim));
}

void throw_int64_overflow(std::string_view what) {
    throw std::overflow_error(fmt::format("{} overflows int64", what));
}

std::vector<std::int64_t> ptr_to_batch(const std::vector<std::int64_t>& ptr, std::string_view node_type) {
    if (ptr.size() < 2) return {};
    // Offsets may be what a record declares: the rows are counted first, and the vector is made
    // once at that size or refused with it.
    std::int64_t rows = 0;
    for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
        // A decreasing step contributes no rows; the difference itself may not fit in int64.
        if (ptr[i + 1] <= ptr[i]) continue;
        const auto step = static_cast<std::uint64_t>(ptr[i + 1]) - static_cast<std::uint64_t>(ptr[i]);
        if (step > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            __builtin_add_overflow(rows, static_cast<std::int64_t>(step), &rows))
            throw_int64_overflow(fmt::format("Row count of the batch vector of node type '{}'", node_type));
    }
    const auto size = static_cast<std::size_t>(rows);
    auto batch = make_sized<std::int64_t>(
        size, [&] { return fmt::format("the batch vector of node type '{}' ({} entries)", node_type, rows); },
        [&] { return stocked_vector<std::int64_t>(size); });
    for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
        if (ptr[i + 1] <= ptr[i]) continue;
        const auto step = static_cast<std::uint64_t>(ptr[i + 1]) - static_cast<std::uint64_t>(ptr[i]);
        batch.insert(batch.end(), static_cast<std::size_t>(step), static_cast<std::int64_t>(i));
    }
    return batch;
}

std::int64_t count_or_zero(const KeyOrderedMap<std::int64_t>& counts, std::string_view type) {
    // The map's order compares absl::string_view: a lookup by it builds no std::string.
    auto it = counts.find(absl::string_view(type.data(), type.size()));
    return it == counts.end() ? 0 : it->second;
}

}  // namespace vantrel
