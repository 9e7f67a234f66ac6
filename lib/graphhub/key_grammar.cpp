/*
 * Builds and parses the string keys that name a record's columns. A type key is a node type, or
 * three names joined by kEdgeTypeSeparator for an edge type; a column key is a type key, then '/',
 * then an attribute or an edge-index marker. The name checkers throw std::invalid_argument before
 * a name can enter a key. parse_column_key applies the same is_type_name and is_attr_name tests,
 * so it accepts only the key forms the checked names can produce. Each checker runs the NUL test
 * first, so a name holding NUL is reported with its NUL escaped.
 */
#include "key_grammar.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

// Reserves exactly the final length, three names plus two separators, so the appends never
// reallocate.
std::string edge_type_key(std::string_view src, std::string_view rel, std::string_view dst) {
    std::string key;
    key.reserve(src.size() + rel.size() + dst.size() + 2);
    key.append(src).push_back(kEdgeTypeSeparator);
    key.append(rel).push_back(kEdgeTypeSeparator);
    key.append(dst);
    return key;
}

std::string column_key(std::string_view type_key, std::string_view attr) {
    std::string key;
    key.reserve(type_key.size() + attr.size() + 1);
    key.append(type_key).push_back('/');
    key.append(attr);
    return key;
}

// Splits at the first two separators; a third separator stays inside dst, and a key with fewer
// than two yields nullopt. The parts are views into type_key and live only as long as its storage.
std::optional<EdgeTypeParts> split_edge_type_key(std::string_view type_key) {
    const auto a = type_key.find(kEdgeTypeSeparator);
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = type_key.find(kEdgeTypeSeparator, a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    return EdgeTypeParts{type_key.substr(0, a), type_key.substr(a + 1, b - a - 1), type_key.substr(b + 1)};
}

bool is_reserved_graph_attr_key(std::string_view key) {
    return key.starts_with(kReservedKeyPrefix) ||
           std::find(kReservedGraphAttrKeys.begin(), kReservedGraphAttrKeys.end(), key) != kReservedGraphAttrKeys.end();
}

namespace {

// A type name may hold neither '/' nor the separator, since either would move the point where a
// column key or an edge type key is split.
bool is_type_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find(kEdgeTypeSeparator) == std::string_view::npos && !holds_nul(name);
}

// Besides the '/' rule, refuses the words ptr, batch, node_names and num_nodes and any name
// starting with edge_index, so no attribute column key can match an edge-index column.
bool is_attr_name(std::string_view attr) {
    return !attr.empty() && attr.find('/') == std::string_view::npos && attr != "ptr" && attr != "batch" &&
           attr != "node_names" && attr != "num_nodes" && !attr.starts_with("edge_index") && !holds_nul(attr);
}

}  // namespace

// Writes each NUL as the four characters \x00 so the name stays readable in an error message;
// every other byte is copied unchanged.
std::string with_nul_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\0') {
            out += "\\x00";
        } else {
            out += c;
        }
    }
    return out;
}

void check_no_nul(std::string_view what, std::string_view name) {
    if (holds_nul(name))
        throw std::invalid_argument(
            fmt::format("Invalid {} '{}': must not contain a NUL character", what, with_nul_escaped(name)));
}

// check_no_nul runs first, so a NUL gets its own message with the name escaped; the later message
// prints the name as given.
void check_type_name(std::string_view what, std::string_view name) {
    check_no_nul(what, name);
    if (!is_type_name(name))
        throw std::invalid_argument(
            fmt::format("Invalid {} '{}': must be non-empty and contain neither '/' nor '|'", what, name));
}

void check_attr_name(std::string_view attr) {
    check_no_nul("attribute name", attr);
    if (!is_attr_name(attr))
        throw std::invalid_argument(fmt::format(
            "Invalid attribute name '{}': must be non-empty, contain no '/', not be 'ptr', 'batch', 'node_names' "
            "or 'num_nodes', and not start with 'edge_index'",
            attr));
}

void check_field_key(std::string_view key) {
    // PyG keeps a batch attribute whose name starts with '_' as a private member of its store,
    // outside the batch's data: .to(device), keys() and collation would never see the field.
    check_no_nul("graph field key", key);
    // Unlike a type name, a field key may hold the edge separator; only '/', a leading '_' and the
    // reserved PyG keys are refused.
    if (key.empty() || key.find('/') != std::string_view::npos || key.starts_with('_') ||
        is_reserved_graph_attr_key(key))
        throw std::invalid_argument(
            fmt::format("Invalid graph field key '{}': must be non-empty, contain no '/', not start with '_' and "
                        "not be a reserved PyG key",
                        key));
}

std::optional<ParsedColumnKey> parse_column_key(std::string_view key) {
    // Exactly the keys the writers make: before the first '/' a node type or three names of an
    // edge type, after it an attribute the name rules allow or an edge-index marker.
    const auto slash = key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto type_key = key.substr(0, slash);
    const auto attr = key.substr(slash + 1);
    // No separator before the slash means a node column, and both its type and its attribute must
    // pass the name rules.
    if (type_key.find(kEdgeTypeSeparator) == std::string_view::npos) {
        if (!is_type_name(type_key) || !is_attr_name(attr)) return std::nullopt;
        return ParsedColumnKey{ColumnKind::Node, type_key, attr};
    }
    const auto parts = split_edge_type_key(type_key);
    if (!parts || !is_type_name(parts->src) || !is_type_name(parts->rel) || !is_type_name(parts->dst))
        return std::nullopt;
    // Only the marker followed by exactly 0 or 1 is an edge-index column; any other suffix rejects
    // the whole key rather than falling through to the attribute rules.
    const auto marker = kEdgeIndexMarker.substr(1);
    if (attr.starts_with(marker)) {
        const auto suffix = attr.substr(marker.size());
        if (suffix != "0" && suffix != "1") return std::nullopt;
        return ParsedColumnKey{suffix == "0" ? ColumnKind::EdgeIndex0 : ColumnKind::EdgeIndex1, type_key, {}};
    }
    // An attribute starting with edge_index that missed the marker fails here too, since
    // is_attr_name refuses that prefix.
    if (!is_attr_name(attr)) return std::nullopt;
    return ParsedColumnKey{ColumnKind::EdgeAttr, type_key, attr};
}

}  // namespace vantrel
