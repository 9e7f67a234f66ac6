/*
 * Finds tensor key names in a Schema by linear scans of its node and edge tensor lists. Node and
 * edge_attr lookups return the first matching spec, while edge_index lookups keep the last spec
 * seen for each part.
 */
#include "vantrel/schema_tensor_keys.hpp"

namespace vantrel {
namespace {

// A negative edge_type never matches, so specs holding -1 are skipped by every edge lookup.
bool is_edge_type(const EdgeTensorSpec& spec, std::size_t edge_type) {
    return spec.edge_type >= 0 && static_cast<std::size_t>(spec.edge_type) == edge_type;
}

}  // namespace

std::optional<std::string> schema_node_tensor_key(const Schema& schema, std::string_view node_type,
                                                  std::string_view attr) {
    for (const NodeTensorSpec& spec : schema.node_tensors)
        if (spec.node_type == node_type && spec.attr == attr) return spec.key;
    return std::nullopt;
}

EdgeIndexKeys schema_edge_index_keys(const Schema& schema, std::size_t edge_type) {
    EdgeIndexKeys keys;
    for (const EdgeTensorSpec& spec : schema.edge_tensors) {
        if (!is_edge_type(spec, edge_type) || spec.attr != "edge_index") continue;
        // Only parts "0" and "1" are used and any other part is ignored; a part with no spec
        // leaves that field as EdgeIndexKeys default-constructs it.
        if (spec.part == "0") keys.source = spec.key;
        else if (spec.part == "1") keys.target = spec.key;
    }
    return keys;
}

std::optional<std::string> schema_edge_attr_key(const Schema& schema, std::size_t edge_type) {
    for (const EdgeTensorSpec& spec : schema.edge_tensors)
        if (is_edge_type(spec, edge_type) && spec.attr == "edge_attr") return spec.key;
    return std::nullopt;
}

}  // namespace vantrel
