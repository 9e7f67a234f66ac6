#include "vantrel/schema.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace vantrel {

Schema::~Schema() = default;

namespace {

// Refuses the first item of `items` whose key an earlier item has. Sorted keys tell whether any
// repeats, and only then is the first repeat looked for in list order. Standard containers
// only: validate runs on every build, and a failed allocation must leave nothing half-made,
// which abseil's hash sets do not promise.
template <class Item, class Key, class Refuse>
void check_listed_once(const std::vector<Item>& items, Key key, Refuse refuse) {
    using K = decltype(key(items.front()));
    std::vector<K> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(key(item));
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) return;
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (key(items[j]) == key(items[i])) refuse(items[i]);
}

}  // namespace

// Deliberately lenient: loaded and hand-made schemas are kept as they are unless they
// are self-contradictory; nothing downstream relies on cross-references for safety.
void Schema::validate() const {
    if (version < 1) throw std::invalid_argument("Schema version must be >= 1");
    check_listed_once(
        node_types, [](const std::string& type) { return std::string_view(type); },
        [](const std::string& type) {
            throw std::invalid_argument(fmt::format("Schema node type '{}' is listed twice", type));
        });
    // Keyed by the triple itself: names may hold the separator of a joined key.
    check_listed_once(
        edge_types,
        [](const EdgeType& type) {
            return std::tuple<std::string_view, std::string_view, std::string_view>(type.src, type.rel, type.dst);
        },
        [](const EdgeType& type) {
            throw std::invalid_argument(
                fmt::format("Schema edge type ('{}', '{}', '{}') is listed twice", type.src, type.rel, type.dst));
        });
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
