/*
 * Checks that restock takes a moved-in vector's buffer into a shared stock and that stocked_vector
 * hands a kept buffer back, emptied, to one later request that fits it. The first test traces
 * which sizes are kept and the cap on the stock's total. The second shows that destroying a
 * BatchEncoding returns its column buffers to the stock. Both skip under AddressSanitizer builds,
 * where nothing is kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"

using vantrel::restock;
using vantrel::stocked_vector;

namespace {

// Bytes in a megabyte (2^20), the unit for every size below.
constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// Returns a one-element vector whose capacity is at least `bytes` bytes, so restock sees the
// reserved size rather than the length; 3 MB reserves 393216 int64 slots.
std::vector<std::int64_t> buffer_of(std::size_t bytes) {
    std::vector<std::int64_t> v;
    v.reserve(bytes / sizeof(std::int64_t));
    v.push_back(1);
    return v;
}

}  // namespace

TEST(BufferStock, HandsOutBuffersThatFitAndKeepsWithinBounds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds keep no stock";
#endif
    // Kept: 3 MB comes back for a request it covers without being more than twice as large.
    auto kept = buffer_of(3 * kMegabyte);
    const auto* address = kept.data();
    restock(std::move(kept));
    // Taking a buffer leaves the moved-from vector with no capacity; the later checks use this to
    // tell kept buffers from refused ones.
    EXPECT_EQ(kept.capacity(), 0u);
    // kMegabyte * 6 / 5 / 8 is 157286 elements, about 1.2 MB; the 3 MB buffer is more than twice
    // that, so it is not handed out.
    EXPECT_NE(stocked_vector<std::int64_t>(kMegabyte * 6 / 5 / 8).data(), address) << "1.2 MB is too little for 3 MB";
    // 2 MB fits in 3 MB, and 3 MB is no more than twice 2 MB, so this request receives the kept
    // buffer.
    auto taken = stocked_vector<std::int64_t>(2 * kMegabyte / 8);
    EXPECT_EQ(taken.data(), address);
    EXPECT_TRUE(taken.empty());
    EXPECT_NE(stocked_vector<std::int64_t>(2 * kMegabyte / 8).data(), address);  // handed out once

    // Left with the caller: buffers too small or too large to keep, and any beyond 128 MB in all.
    for (std::size_t bytes : {kMegabyte / 2, 80 * kMegabyte}) {
        auto v = buffer_of(bytes);
        restock(std::move(v));
        // A refused vector is left as it was and still holds at least the capacity it was built
        // with.
        EXPECT_GE(v.capacity() * sizeof(std::int64_t), bytes);
    }
    std::vector<std::vector<std::int64_t>> full;
    // Three 60 MB buffers: the first two make 120 MB and are kept, and the third would bring the
    // total to 180 MB, past 128 MB.
    for (int i = 0; i < 3; ++i) {
        full.push_back(buffer_of(60 * kMegabyte));
        restock(std::move(full.back()));
    }
    EXPECT_EQ(full[0].capacity(), 0u);
    EXPECT_EQ(full[1].capacity(), 0u);
    EXPECT_GT(full[2].capacity(), 0u);
    // Each of two 60 MB requests gets a vector with at least that capacity.
    for (int i = 0; i < 2; ++i) EXPECT_GE(stocked_vector<std::int64_t>(60 * kMegabyte / 8).capacity(), 60 * kMegabyte / 8);
}

TEST(BufferStock, DeadRecordsGiveTheirColumnsBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds keep no stock";
#endif
    // 5 MB of floats, 1310720 elements.
    const std::size_t floats = 5 * kMegabyte / sizeof(float);
    const float* address = nullptr;
    {
        vantrel::BatchBuilder::BatchEncoding record;
        std::vector<float> column(floats, 1.f);
        address = column.data();
        record.columns.emplace("n/x", vantrel::TensorColumn{std::move(column), 1});
    }
    // A request for the same element count gets the very buffer the record held.
    EXPECT_EQ(stocked_vector<float>(floats).data(), address);
}
