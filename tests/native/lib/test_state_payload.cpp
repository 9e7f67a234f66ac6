/*
 * Tests how raw payload bytes are decoded into f32 and i64 value vectors, for both columns and
 * graph fields. The values round-trip through payload_bytes and both decoders. A length is
 * refused, with a message that names the dtype, if its byte count overflows, if it is negative, or
 * if it disagrees with the bytes given. Dtype texts other than "f32" and "i64" are refused, and
 * each decoder words its refusals differently. payload_length_matches is also checked directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vantrel/state_payload.hpp"

using namespace vantrel;
using vantrel::test_support::error_of;

namespace {

// Every byte is 0x7f; only the size of the buffer matters to the malformed cases.
std::vector<std::byte> bytes_of(std::size_t n) { return std::vector<std::byte>(n, std::byte{0x7f}); }

TEST(StatePayload, ValuesRoundTripThroughTheirBytes) {
    const GraphFieldValues floats = std::vector<float>{1.5f, -2.0f, 0.0f};
    // The int64 minimum checks that the sign bit survives the trip through bytes.
    const GraphFieldValues ints = std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0, 7};
    for (const GraphFieldValues& values : {floats, ints}) {
        const auto raw = payload_bytes(values);
        // The length passed to the decoders is the element count, not the byte count.
        const auto length = static_cast<std::int64_t>(value_count(values));
        EXPECT_EQ(decode_column_payload(payload_dtype_text(values), length, raw), values);
        EXPECT_EQ(decode_graph_field_payload(payload_dtype_text(values), length, raw), values);
    }
    EXPECT_EQ(payload_dtype_text(floats), "f32");
    EXPECT_EQ(payload_dtype_text(ints), "i64");
}

struct LengthCase {
    const char* dtype;
    std::int64_t length;
    std::size_t raw_size;
};

class MalformedPayload : public testing::TestWithParam<LengthCase> {};

// Lengths whose byte count wraps around to the size of the bytes given, or is negative.
TEST_P(MalformedPayload, IsRefusedWithoutReadingTheBytes) {
    const LengthCase c = GetParam();
    const std::vector<std::byte> raw = bytes_of(c.raw_size);
    const std::string dtype = c.dtype;
    EXPECT_EQ(error_of([&] { decode_column_payload(dtype, c.length, raw); }), "Malformed " + dtype + " column payload");
    EXPECT_EQ(error_of([&] { decode_graph_field_payload(dtype, c.length, raw); }),
              "Malformed graph field " + dtype + " payload");
}

// Worked cases: 2^61 i64 values need 2^64 bytes, which wraps to 0 in 64 bits; 2^62 f32 values do
// the same. 2^61 + 1 i64 values wrap to 8. The last two are plain mismatches: one i64 needs 8
// bytes but has 7, and two f32 need 8 but have 12.
INSTANTIATE_TEST_SUITE_P(Lengths, MalformedPayload,
                         testing::Values(LengthCase{"i64", std::int64_t{1} << 61, 0},
                                         LengthCase{"f32", std::int64_t{1} << 62, 0},
                                         LengthCase{"i64", (std::int64_t{1} << 61) + 1, 8},
                                         LengthCase{"i64", -1, 0}, LengthCase{"f32", -2, 8},
                                         LengthCase{"f32", std::numeric_limits<std::int64_t>::max(), 4},
                                         LengthCase{"i64", 1, 7}, LengthCase{"f32", 2, 12}));

TEST(StatePayload, OtherDtypesAreRefused) {
    // Dtype texts must match exactly, so "float32" and "F32" are refused.
    EXPECT_EQ(error_of([] { decode_column_payload("float32", 0, {}); }), "Unsupported BatchEncoding column dtype");
    EXPECT_EQ(error_of([] { decode_graph_field_payload("F32", 0, {}); }), "Unsupported graph field dtype payload");
}

TEST(StatePayload, LengthCheckHasNoProduct) {
    EXPECT_TRUE(payload_length_matches(0, 0, 8));
    EXPECT_TRUE(payload_length_matches(3, 24, 8));
    // 2^61 elements of width 8 against 0 bytes is false, whereas the product 2^64 would wrap to 0
    // and wrongly match.
    EXPECT_FALSE(payload_length_matches(std::int64_t{1} << 61, 0, 8));
    // 25 bytes leave a remainder at width 8, so no length can match.
    EXPECT_FALSE(payload_length_matches(3, 25, 8));
}

}  // namespace
