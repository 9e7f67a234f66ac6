#pragma once
// Raw vectors of a stored batch: the values as packed little-endian bytes, with their element
// type ("f32" or "i64") and element count kept beside them. The count and the bytes come
// from outside and must agree before a single value is copied.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vantrel/graph_field.hpp"

namespace vantrel {

// "f32" or "i64", the element type of the vector held.
std::string_view payload_dtype_text(const GraphFieldValues& values);
// The memory of the vector held, which is what a payload stores.
std::span<const std::byte> payload_bytes(const GraphFieldValues& values);

// True when `length` elements of `element_size` bytes fill exactly `raw_size` bytes. No
// product is formed, so a huge or negative length cannot wrap around to a match.
bool payload_length_matches(std::int64_t length, std::size_t raw_size, std::size_t element_size);

// The values of a graph-field payload. std::invalid_argument "Unsupported graph field dtype
// payload" for another dtype, "Malformed graph field f32 payload" / "... i64 payload" when
// length and bytes disagree.
GraphFieldValues decode_graph_field_payload(std::string_view dtype, std::int64_t length,
                                            std::span<const std::byte> raw);
// The same for a column: "Unsupported BatchEncoding column dtype", "Malformed f32 column
// payload" / "Malformed i64 column payload".
GraphFieldValues decode_column_payload(std::string_view dtype, std::int64_t length, std::span<const std::byte> raw);

}  // namespace vantrel
