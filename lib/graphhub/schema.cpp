#include "vantrel/schema.hpp"

#include <stdexcept>
#include <string_view>
#include <tuple>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

namespace vantrel {

Schema::~Schema() = default;

// Deliberately lenient: loaded and hand-made schemas are kept as they are unless they
// are self-contradictory; nothing downstream relies on cross-references for safety.
void Schema::validate() const {
    if (version < 1) throw std::invalid_argument("Schema version must be >= 1");
    absl::flat_hash_set<std::string_view> seen_types;
    seen_types.reserve(node_types.size());
    for (const auto& type : node_types)
        if (!seen_types.insert(type).second)
            throw std::invalid_argument(fmt::format("Schema node type '{}' is listed twice", type));
    // Keyed by the triple itself: names may hold the separator of a joined key.
    absl::flat_hash_set<std::tuple<std::string_view, std::string_view, std::string_view>> seen_edges;
    seen_edges.reserve(edge_types.size());
    for (const auto& type : edge_types)
        if (!seen_edges.emplace(type.src, type.rel, type.dst).second)
            throw std::invalid_argument(
                fmt::format("Schema edge type ('{}', '{}', '{}') is listed twice", type.src, type.rel, type.dst));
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
