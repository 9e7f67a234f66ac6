#include "key_grammar.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"

namespace vantrel {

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

void check_type_name(std::string_view what, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find(kEdgeTypeSeparator) != std::string_view::npos)
        throw std::invalid_argument(
            fmt::format("Invalid {} '{}': must be non-empty and contain neither '/' nor '|'", what, name));
}

void check_attr_name(std::string_view attr) {
    if (attr.empty() || attr == "ptr" || attr == "batch" || attr == "node_names" || attr == "num_nodes" ||
        attr.starts_with("edge_index"))
        throw std::invalid_argument(fmt::format(
            "Invalid attribute name '{}': must be non-empty, not 'ptr', 'batch', 'node_names' or 'num_nodes', "
            "and not start with 'edge_index'",
            attr));
}

void check_field_key(std::string_view key) {
    const bool reserved = is_reserved_graph_attr_key(key);
    if (key.empty() || key.find('/') != std::string_view::npos || reserved)
        throw std::invalid_argument(
            fmt::format("Invalid graph field key '{}': must be non-empty, contain no '/', not be a reserved "
                        "PyG key and not start with '__vantrel_'",
                        key));
}

std::optional<ParsedColumnKey> parse_column_key(std::string_view key) {
    const auto marker = key.rfind(kEdgeIndexMarker);
    if (marker != std::string_view::npos) {
        const auto suffix = key.substr(marker + kEdgeIndexMarker.size());
        const auto type_key = key.substr(0, marker);
        if ((suffix != "0" && suffix != "1") || !split_edge_type_key(type_key)) return std::nullopt;
        return ParsedColumnKey{suffix == "0" ? ColumnKind::EdgeIndex0 : ColumnKind::EdgeIndex1, type_key, {}};
    }
    const auto slash = key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto type_key = key.substr(0, slash);
    const auto attr = key.substr(slash + 1);
    if (type_key.find(kEdgeTypeSeparator) == std::string_view::npos) return ParsedColumnKey{ColumnKind::Node, type_key, attr};
    if (!split_edge_type_key(type_key)) return std::nullopt;
    return ParsedColumnKey{ColumnKind::EdgeAttr, type_key, attr};
}

}  // namespace vantrel
