#pragma once
// The column keys that a schema names for the tensors of a node or edge type.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/schema.hpp"

namespace vantrel {

struct EdgeIndexKeys {
    std::optional<std::string> source;  // part "0"
    std::optional<std::string> target;  // part "1"
};

// Key of the first node tensor of `node_type` named `attr`.
std::optional<std::string> schema_node_tensor_key(const Schema& schema, std::string_view node_type,
                                                  std::string_view attr);
// Keys of the "edge_index" parts of edge type `edge_type` (an index into edge_types); a later
// entry for a part replaces an earlier one, and other parts are ignored.
EdgeIndexKeys schema_edge_index_keys(const Schema& schema, std::size_t edge_type);
// Key of the first "edge_attr" tensor of edge type `edge_type`.
std::optional<std::string> schema_edge_attr_key(const Schema& schema, std::size_t edge_type);

}  // namespace vantrel
