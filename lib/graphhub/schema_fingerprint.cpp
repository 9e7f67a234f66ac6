/*
 * Hashes the schema-relevant parts of a batch encoding into one 64-bit value with an FNV-1a style
 * byte hash, so encodings with equal graph kind, flags, feature dims and schema lists get the same
 * number. schema_fingerprint feeds the fields in a fixed order through Fnv1a. Each text ends with
 * a 0xff byte, which keeps ("ab", "c") apart from ("a", "bc"). Integers go in as eight
 * little-endian bytes and booleans as one byte. Node feature dims are sorted first, so the map's
 * order does not matter, but the schema's lists are hashed in stored order, so reordering them
 * changes the value.
 */
#include "vantrel/schema_fingerprint.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

// The byte layout is a stored contract (fingerprints travel with saved batches): texts
// without length or terminator, 0xff after texts only, integers as 8 little-endian bytes.
class Fnv1a {
public:
    // One FNV-1a step: the byte is xored in, then the state is multiplied by the 64-bit FNV prime,
    // wrapping modulo 2^64.
    void byte(std::uint8_t b) {
        state_ ^= b;
        state_ *= 0x100000001b3ULL;
    }
    void text(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c));
    }
    void separator() { byte(0xff); }
    void field(std::string_view s) {
        text(s);
        separator();
    }
    template <class... Texts>
    void fields(const Texts&... texts) {
        (field(texts), ...);
    }
    void boolean(bool v) { byte(v ? 1 : 0); }
    // The cast keeps the two's-complement bits, so -1 feeds eight 0xff bytes, low byte first
    // whatever the host byte order.
    void integer(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    // Pairs are hashed in the map's own iteration order.
    void flags(const FlagMap& map) {
        for (const auto& [key, value] : map) {
            field(key);
            boolean(value);
        }
    }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0x14650fb0739d0383ULL;
};

}  // namespace

std::uint64_t schema_fingerprint(const BatchBuilder::BatchEncoding& encoding) {
    Fnv1a h;
    h.field(encoding.graph_kind);
    h.flags(encoding.schema_flags);

    // Copied into pairs and sorted by type, then dim, so the value does not depend on the order in
    // which node_feature_dims iterates.
    std::vector<std::pair<std::string_view, std::int32_t>> dims(encoding.node_feature_dims.begin(),
                                                                encoding.node_feature_dims.end());
    std::sort(dims.begin(), dims.end());
    for (const auto& [type, dim] : dims) {
        h.field(type);
        h.integer(dim);
    }

    const Schema& s = encoding.schema;
    h.integer(s.version);
    h.field(s.graph_kind);
    for (const auto& type : s.node_types) h.field(type);
    for (const auto& e : s.edge_types) h.fields(e.src, e.rel, e.dst);
    for (const auto& t : s.node_tensors) h.fields(t.node_type, t.attr, t.key);
    for (const auto& t : s.edge_tensors) {
        // edge_type is fixed-width, so it needs no separator before the texts that follow.
        h.integer(t.edge_type);
        h.fields(t.attr, t.key, t.part);
    }
    for (const auto& t : s.graph_tensors) {
        // Enums go in as their text forms, so the value follows those names rather than the enums'
        // numbering.
        h.fields(t.attr, t.key, t.ptr_key, graph_field_mode_text(t.mode), graph_field_dtype_text(t.dtype));
        h.integer(t.dim);
        h.integer(t.cat_dim);
        h.fields(graph_field_inc_kind_text(t.inc.kind), t.inc.node_type, t.inc.field_key);
    }
    h.flags(s.flags);
    return h.value();
}

}  // namespace vantrel
