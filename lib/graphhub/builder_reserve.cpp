// Room for a run of appends, taken at once.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"

namespace vantrel {

namespace {

template <class V>
void reserve_more(V& values, std::size_t more) {
    values.reserve(values.size() + more);
}

// Numeric vectors take their room from the buffer stock: a batch of many appends is large,
// and fresh pages cost more to fault in than to fill.
template <class T>
void reserve_more(std::vector<T>& values, std::size_t more)
    requires(std::is_same_v<T, float> || std::is_same_v<T, std::int64_t>)
{
    reserve_stocked(values, values.size() + more);
}

// Sum over the records of the sizes `size_of` gives for one of their map entries.
template <class Map, class SizeOf>
std::size_t total_of(std::span<const BatchBuilder::BatchEncoding* const> records, Map BatchBuilder::BatchEncoding::*map,
                     const std::string& key, SizeOf&& size_of) {
    std::size_t total = 0;
    for (const auto* record : records)
        if (auto it = (record->*map).find(key); it != (record->*map).end()) total += size_of(it->second);
    return total;
}

}  // namespace

void BatchBuilder::reserve_appends(std::span<const BatchEncoding* const> records) {
    std::size_t graphs = 0, objects = 0;
    for (const auto* record : records) {
        graphs += static_cast<std::size_t>(std::max<std::int64_t>(record->num_graphs, 0));
        objects += record->object_names.size();
    }
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const auto more = total_of(records, &BatchEncoding::columns, it->first,
                                   [](const TensorColumn& c) { return value_count(c.values); });
        std::visit([&](auto& v) { reserve_more(v, more); }, it.value().values);
    }
    for (auto it = graph_fields.begin(); it != graph_fields.end(); ++it) {
        const auto more = total_of(records, &BatchEncoding::graph_fields, it->first,
                                   [](const GraphFieldStorage& f) { return value_count(f.values); });
        std::visit([&](auto& v) { reserve_more(v, more); }, it.value().values);
        if (it->second.spec.mode == GraphFieldMode::RAGGED_CAT) reserve_more(it.value().ptr, graphs);
    }
    for (auto it = ptrs.begin(); it != ptrs.end(); ++it) reserve_more(it.value(), graphs);
    for (auto it = node_names.begin(); it != node_names.end(); ++it)
        reserve_more(it.value(), total_of(records, &BatchEncoding::node_names, it->first,
                                          [](const std::vector<std::string>& names) { return names.size(); }));
    reserve_more(object_names, objects);
}

}  // namespace vantrel
