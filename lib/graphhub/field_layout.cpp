#include "field_layout.hpp"

#include <algorithm>
#include <variant>
#include <vector>

namespace vantrel {

bool is_chunked(const GraphFieldSpec& spec) {
    return (spec.mode == GraphFieldMode::CAT || spec.mode == GraphFieldMode::RAGGED_CAT) &&
           normalized_cat_dim(spec.cat_dim) == 1;
}

bool is_offset_source(const GraphFieldSpec& spec) {
    return spec.mode == GraphFieldMode::STACK && spec.dtype == GraphFieldDType::I64 && spec.dim == 1;
}

namespace {

// A cat_dim=1 field holds its pieces one after the other, each shaped [dim, cols]; the batch
// layout is [dim, total cols], so every row is the concatenation of the pieces' rows.
template <class T>
std::vector<T> interleave(const std::vector<T>& values, std::int32_t dim, const I64Vec& chunks, bool forward) {
    std::int64_t total = 0;
    for (auto c : chunks) total += c;
    std::vector<T> out(values.size());
    std::size_t piece = 0;
    std::int64_t col = 0;
    for (auto c : chunks) {
        for (std::int32_t d = 0; d < dim; ++d) {
            const std::size_t a = piece + static_cast<std::size_t>(d) * static_cast<std::size_t>(c);
            const std::size_t b = static_cast<std::size_t>(d) * static_cast<std::size_t>(total) + static_cast<std::size_t>(col);
            if (forward)
                std::copy_n(values.begin() + a, c, out.begin() + b);
            else
                std::copy_n(values.begin() + b, c, out.begin() + a);
        }
        piece += static_cast<std::size_t>(dim) * static_cast<std::size_t>(c);
        col += c;
    }
    return out;
}

}  // namespace

GraphFieldValues interleave_values(const GraphFieldValues& values, std::int32_t dim, const I64Vec& chunks,
                                   bool forward) {
    return std::visit([&](const auto& v) -> GraphFieldValues { return interleave(v, dim, chunks, forward); }, values);
}

}  // namespace vantrel
