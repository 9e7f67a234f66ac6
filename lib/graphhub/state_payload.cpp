/*
 * Decodes numeric payloads of raw bytes into a GraphFieldValues variant of f32 or i64 values, and
 * gives the variant's dtype text and byte view for the other direction. Graph fields and
 * BatchEncoding columns share one decode path and differ only in the error texts, taken from a
 * PayloadMessages table. Every copy is preceded by a length check, so a byte count that is not
 * exactly `length` elements is refused before any memory is read.
 */
#include "vantrel/state_payload.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <variant>
#include <vector>

#include "huge_pages.hpp"

namespace vantrel {
namespace {

// Payload bytes are the vectors' own memory, written and read without a per-element pass.
static_assert(std::endian::native == std::endian::little, "stored payloads are little-endian");

// The three texts decode may throw, so each payload kind reports errors in its own wording.
struct PayloadMessages {
    const char* unsupported_dtype;
    const char* malformed_f32;
    const char* malformed_i64;
};

constexpr PayloadMessages kGraphFieldMessages{"Unsupported graph field dtype payload",
                                              "Malformed graph field f32 payload",
                                              "Malformed graph field i64 payload"};
constexpr PayloadMessages kColumnMessages{"Unsupported BatchEncoding column dtype", "Malformed f32 column payload",
                                          "Malformed i64 column payload"};

template <class T>
std::vector<T> copy_values(std::int64_t length, std::span<const std::byte> raw, const char* malformed) {
    // For example, f32 with length 3 needs exactly 12 bytes: 12 passes, while 10 (a partial
    // element) or 16 (a fourth value) throws `malformed`.
    if (!payload_length_matches(length, raw.size(), sizeof(T))) throw std::invalid_argument(malformed);
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(length));
    // Called after reserve, so the pointer is the block the values will be written into.
    advise_huge_pages(values.data(), raw.size());
    // Appended straight from the bytes: a resize would write every value twice, zeros first.
    const T* first = reinterpret_cast<const T*>(raw.data());
    values.insert(values.end(), first, first + length);
    return values;
}

GraphFieldValues decode(std::string_view dtype, std::int64_t length, std::span<const std::byte> raw,
                        const PayloadMessages& messages) {
    if (dtype == "f32") return copy_values<float>(length, raw, messages.malformed_f32);
    if (dtype == "i64") return copy_values<std::int64_t>(length, raw, messages.malformed_i64);
    // The dtype text must match exactly and is case-sensitive: "F32" is refused here.
    throw std::invalid_argument(messages.unsupported_dtype);
}

}  // namespace

std::string_view payload_dtype_text(const GraphFieldValues& values) {
    // Any value that is not a float vector reads as "i64".
    return std::holds_alternative<std::vector<float>>(values) ? "f32" : "i64";
}

std::span<const std::byte> payload_bytes(const GraphFieldValues& values) {
    return std::visit([](const auto& v) { return std::as_bytes(std::span(v)); }, values);
}

bool payload_length_matches(std::int64_t length, std::size_t raw_size, std::size_t element_size) {
    // Negative lengths, a zero element size and a trailing partial element fail before dividing;
    // comparing the quotient avoids the overflow that length * element_size could reach.
    if (length < 0 || element_size == 0 || raw_size % element_size != 0) return false;
    return static_cast<std::uint64_t>(raw_size / element_size) == static_cast<std::uint64_t>(length);
}

GraphFieldValues decode_graph_field_payload(std::string_view dtype, std::int64_t length,
                                            std::span<const std::byte> raw) {
    return decode(dtype, length, raw, kGraphFieldMessages);
}

GraphFieldValues decode_column_payload(std::string_view dtype, std::int64_t length, std::span<const std::byte> raw) {
    return decode(dtype, length, raw, kColumnMessages);
}

}  // namespace vantrel
