/*
 * Decides which keys a BatchEncoding record itself provides and which names are reserved. A key
 * resolves in a fixed order: graph field, the "_ptr" offsets of a RAGGED_CAT field, "<type>/ptr"
 * node offsets, "<type>/batch" graph index, then column. Per-type keys come from the ptrs offsets
 * when any type has two or more entries. Otherwise they come from positive node counts. The key
 * listing applies the same choice between offsets and counts.
 */
#include "vantrel/batch_encoding_keys.hpp"

#include <algorithm>
#include <span>

namespace vantrel {
namespace {

using Record = BatchBuilder::BatchEncoding;

// Offsets key of a RAGGED_CAT field: field "tok" gives "tok_ptr".
constexpr std::string_view kRaggedPtrSuffix = "_ptr";
// Node offsets of a type, e.g. "paper/ptr"; the next suffix gives its graph index, "paper/batch".
constexpr std::string_view kOffsetsSuffix = "/ptr";
constexpr std::string_view kGraphIndexSuffix = "/batch";

// The reserved graph-attribute keys start with the ten that PyG gives its own tensors.
constexpr auto kPygReservedKeys = std::span(kReservedGraphAttrKeys).first<10>();
// Pins the layout of kReservedGraphAttrKeys: if "ptr_dict" is not the tenth entry or "_num_graphs"
// not the eleventh, this fails to compile.
static_assert(kPygReservedKeys.back() == "ptr_dict" && kReservedGraphAttrKeys[10] == "_num_graphs");

// The key without `suffix` when it is strictly longer than the suffix and ends with it.
std::optional<std::string_view> base_of(std::string_view key, std::string_view suffix) {
    // Equal length is refused, so "_ptr" alone has no base and an empty name never results;
    // "w_ptr" gives "w".
    if (key.size() <= suffix.size() || !key.ends_with(suffix)) return std::nullopt;
    return key.substr(0, key.size() - suffix.size());
}

// A count stands in only when no type has an offsets list of two or more entries; a missing, zero
// or negative count gives nothing.
std::optional<std::int64_t> fallback_count(const Record& encoding, std::string_view type) {
    if (!uses_node_count_fallback(encoding)) return std::nullopt;
    auto it = encoding.node_counts.find(std::string(type));
    if (it == encoding.node_counts.end() || it->second <= 0) return std::nullopt;
    return it->second;
}

// Offsets of a type, or its fallback count, as the source of kind `lent` or `made`.
std::optional<NativeKeySource> per_type_source(const Record& encoding, std::string_view type,
                                               NativeKeySource::Kind lent, NativeKeySource::Kind made) {
    // Offsets come first and carry a pointer to the record's vector with count 0; only without
    // them is the positive count carried, with no pointer.
    if (const auto* offsets = graph_offsets(encoding, type))
        return NativeKeySource{lent, nullptr, offsets, nullptr, 0, type};
    if (auto count = fallback_count(encoding, type))
        return NativeKeySource{made, nullptr, nullptr, nullptr, *count, type};
    return std::nullopt;
}

void add_type_keys(KeySet& keys, std::string_view type) {
    keys.insert(std::string(type).append(kOffsetsSuffix));
    keys.insert(std::string(type).append(kGraphIndexSuffix));
}

}  // namespace

// True only when the key minus "_ptr" names a RAGGED_CAT field; "w_ptr" with w a STACK field is
// false.
bool is_ragged_ptr_key(const Record& encoding, std::string_view key) {
    auto base = base_of(key, kRaggedPtrSuffix);
    if (!base) return false;
    auto it = encoding.graph_fields.find(*base);
    return it != encoding.graph_fields.end() && it->second.spec.mode == GraphFieldMode::RAGGED_CAT;
}

bool batch_encoding_has_graph_field(const Record& encoding, std::string_view key) {
    return encoding.graph_fields.find(key) != encoding.graph_fields.end() || is_ragged_ptr_key(encoding, key);
}

// Fewer than two entries span no graph, so such a list counts as absent.
const std::vector<std::int64_t>* graph_offsets(const Record& encoding, std::string_view type) {
    auto it = encoding.ptrs.find(type);
    return it == encoding.ptrs.end() || it->second.size() < 2 ? nullptr : &it->second;
}

// Also true when ptrs is empty or every list is shorter than two entries.
bool uses_node_count_fallback(const Record& encoding) {
    return std::none_of(encoding.ptrs.begin(), encoding.ptrs.end(),
                        [](const auto& entry) { return entry.second.size() >= 2; });
}

std::optional<NativeKeySource> resolve_native_key(const Record& encoding, std::string_view key) {
    using Kind = NativeKeySource::Kind;
    // A field named exactly like the key wins over reading the key as ragged offsets.
    if (auto it = encoding.graph_fields.find(key); it != encoding.graph_fields.end())
        return NativeKeySource{Kind::FieldValues, &it->second};
    if (is_ragged_ptr_key(encoding, key))
        return NativeKeySource{Kind::FieldOffsets, &encoding.graph_fields.find(*base_of(key, kRaggedPtrSuffix))->second};
    // A key with either per-type suffix is settled here and never reaches the columns, even when
    // per_type_source finds nothing.
    if (auto type = base_of(key, kOffsetsSuffix)) return per_type_source(encoding, *type, Kind::Offsets, Kind::OffsetsOfOne);
    if (auto type = base_of(key, kGraphIndexSuffix))
        return per_type_source(encoding, *type, Kind::GraphIndex, Kind::GraphIndexOfOne);
    if (auto it = encoding.columns.find(key); it != encoding.columns.end())
        return NativeKeySource{Kind::Column, nullptr, nullptr, &it->second};
    return std::nullopt;
}

bool batch_encoding_has_native_key(const Record& encoding, std::string_view key) {
    return resolve_native_key(encoding, key).has_value();
}

KeySet batch_encoding_graph_field_keys(const Record& encoding) {
    KeySet keys;
    for (const auto& [name, storage] : encoding.graph_fields) {
        keys.insert(name);
        if (storage.spec.mode == GraphFieldMode::RAGGED_CAT) keys.insert(name + std::string(kRaggedPtrSuffix));
    }
    return keys;
}

KeySet batch_encoding_native_field_keys(const Record& encoding) {
    KeySet keys = batch_encoding_graph_field_keys(encoding);
    for (const auto& [key, column] : encoding.columns) keys.insert(key);
    // Node counts feed the listing only under the fallback, and offsets only when it is off, never
    // both.
    if (uses_node_count_fallback(encoding)) {
        for (const auto& [type, count] : encoding.node_counts)
            if (count > 0) add_type_keys(keys, type);
    } else {
        for (const auto& [type, offsets] : encoding.ptrs)
            if (offsets.size() >= 2) add_type_keys(keys, type);
    }
    return keys;
}

bool is_internal_attr_key(std::string_view name) { return name.starts_with(kReservedKeyPrefix); }

bool is_pyg_reserved_key(std::string_view name) {
    return std::find(kPygReservedKeys.begin(), kPygReservedKeys.end(), name) != kPygReservedKeys.end();
}

// A name is refused if it has the internal prefix, is one of the ten PyG keys, or resolves as a
// native key of this record.
bool is_reserved_or_native_key(const Record& encoding, std::string_view name) {
    return is_internal_attr_key(name) || is_pyg_reserved_key(name) || batch_encoding_has_native_key(encoding, name);
}

}  // namespace vantrel
