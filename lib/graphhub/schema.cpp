#include "vantrel/schema.hpp"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

namespace vantrel {

Schema::~Schema() = default;

// Deliberately lenient: loaded and hand-made schemas are kept as they are unless they
// are self-contradictory; nothing downstream relies on cross-references for safety.
void Schema::validate() const {
    if (version < 1) throw std::invalid_argument("Schema version must be >= 1");
    std::unordered_set<std::string_view> seen_types;
    for (const auto& type : node_types)
        if (!seen_types.insert(type).second)
            throw std::invalid_argument(fmt::format("Schema node type '{}' is listed twice", type));
    for (std::size_t i = 0; i < edge_types.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (edge_types[i] == edge_types[j])
                throw std::invalid_argument(fmt::format("Schema edge type ('{}', '{}', '{}') is listed twice",
                                                        edge_types[i].src, edge_types[i].rel, edge_types[i].dst));
    for (const auto& tensor : edge_tensors)
        if (tensor.edge_type < -1)
            throw std::invalid_argument(
                fmt::format("Schema edge tensor '{}' has invalid edge_type {}", tensor.key, tensor.edge_type));
    for (const auto& tensor : graph_tensors) {
        if (tensor.dim < 1)
            throw std::invalid_argument(fmt::format("Schema graph tensor '{}' requires dim >= 1", tensor.key));
        if (tensor.cat_dim < -1 || tensor.cat_dim > 1)
            throw std::invalid_argument(
                fmt::format("Schema graph tensor '{}' requires cat_dim in {{-1, 0, 1}}", tensor.key));
        const auto mode = static_cast<std::int32_t>(tensor.mode);
        const auto dtype = static_cast<std::int32_t>(tensor.dtype);
        const auto kind = static_cast<std::int32_t>(tensor.inc.kind);
        if (mode < 0 || mode > 3 || dtype < 0 || dtype > 1 || kind < 0 || kind > 2)
            throw std::invalid_argument(
                fmt::format("Schema graph tensor '{}' holds an unknown mode, dtype or inc kind", tensor.key));
    }
}

}  // namespace vantrel
