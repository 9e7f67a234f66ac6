/*
 * Checks lent_buffers, which counts exports of a buffer by its data pointer. retire_if_lent moves
 * a lent vector's buffer out of it and keeps the buffer readable until each acquire has a matching
 * release, while a vector whose pointer has no count keeps its buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vantrel/lent_buffers.hpp"

using namespace vantrel;

TEST(LentBuffers, ReplacedBufferLivesUntilItsLastExportIsReleased) {
    std::vector<float> values{1.f, 2.f, 3.f};
    const float* lent = values.data();
    // Two acquires on the same pointer give a count of two.
    lent_buffers::acquire(lent);
    lent_buffers::acquire(lent);
    EXPECT_EQ(lent_buffers::lent_count(lent), 2u);

    // Retiring empties the vector, yet the old buffer stays readable through the lent pointer.
    lent_buffers::retire_if_lent(values);
    EXPECT_TRUE(values.empty());
    values = {9.f};  // the record's new contents
    EXPECT_EQ(lent[0] + lent[1] + lent[2], 6.f);  // still the old, intact buffer

    lent_buffers::release(lent);
    // One release is left, so the buffer is still readable.
    EXPECT_EQ(lent[2], 3.f);
    lent_buffers::release(lent);
    EXPECT_EQ(lent_buffers::lent_count(lent), 0u);
    lent_buffers::release(lent);  // unknown: ignored
}

TEST(LentBuffers, UnlentVectorsAreLeftAlone) {
    std::vector<std::int64_t> values{1, 2};
    const auto* data = values.data();
    lent_buffers::retire_if_lent(values);
    EXPECT_EQ(values.data(), data);
    // Acquiring null records nothing.
    lent_buffers::acquire(nullptr);
    EXPECT_EQ(lent_buffers::lent_count(nullptr), 0u);
}

TEST(LentBuffers, RecordRetiresEveryLentVector) {
    BatchBuilder::BatchEncoding record;
    record.columns["obj/x"] = TensorColumn{std::vector<float>{1.f}, 1};
    record.ptrs["obj"] = {0, 1};
    GraphFieldStorage field;
    field.values = std::vector<std::int64_t>{4, 5};
    field.ptr = {0, 2};
    record.graph_fields["r"] = field;
    // The field's ptr is never acquired, so it must keep its buffer.
    const void* lent[] = {std::get<std::vector<float>>(record.columns.at("obj/x").values).data(),
                          record.ptrs.at("obj").data(),
                          std::get<std::vector<std::int64_t>>(record.graph_fields.at("r").values).data()};
    const void* kept = record.graph_fields.at("r").ptr.data();
    for (const void* p : lent) lent_buffers::acquire(p);

    // Retiring a record empties only its lent vectors: the column, the node ptr and the field's
    // values.
    lent_buffers::retire_if_lent(record);
    EXPECT_TRUE(record.ptrs.at("obj").empty());
    EXPECT_EQ(value_count(record.columns.at("obj/x").values), 0u);
    EXPECT_EQ(record.graph_fields.at("r").ptr.data(), kept);
    // The retired field values are still readable until the releases below.
    EXPECT_EQ(static_cast<const std::int64_t*>(lent[2])[1], 5);
    for (const void* p : lent) lent_buffers::release(p);
}
