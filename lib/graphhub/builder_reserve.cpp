// Room for a run of appends, taken at once.
#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/buffer_stock.hpp"
#include "vantrel/checked_size.hpp"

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
    // Graph counts are declared: their sum is checked, and the offsets made from them are
    // refused as the appends would refuse them.
    std::int64_t graph_count = num_graphs();
    std::size_t objects = 0;
    for (const auto* record : records) {
        graph_count = checked_add(graph_count, std::max<std::int64_t>(record->num_graphs, 0), "graph count");
        objects += record->object_names.size();
    }
    const auto graphs = static_cast<std::size_t>(graph_count - num_graphs());
    const auto reserve_offsets = [&](std::vector<std::int64_t>& ptr, const char* of, const std::string& name) {
        const std::size_t total = ptr.size() + graphs;
        make_sized<std::int64_t>(
            total, [&] { return fmt::format("the offsets of {} '{}' ({} entries)", of, name, total); },
            [&] { reserve_more(ptr, graphs); });
    };
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const auto more = total_of(records, &BatchEncoding::columns, it->first,
                                   [](const TensorColumn& c) { return value_count(c.values); });
        std::visit([&](auto& v) { reserve_more(v, more); }, it.value().values);
    }
    for (auto it = graph_fields.begin(); it != graph_fields.end(); ++it) {
        const auto more = total_of(records, &BatchEncoding::graph_fields, it->first,
                                   [](const GraphFieldStorage& f) { return value_count(f.values); });
        std::visit([&](auto& v) { reserve_more(v, more); }, it.value().values);
        if (it->second.spec.mode == GraphFieldMode::RAGGED_CAT) reserve_offsets(it.value().ptr, "graph field", it->first);
    }
    for (auto it = ptrs.begin(); it != ptrs.end(); ++it) reserve_offsets(it.value(), "node type", it->first);
    for (auto it = node_names.begin(); it != node_names.end(); ++it)
        reserve_more(it.value(), total_of(records, &BatchEncoding::node_names, it->first,
                                          [](const std::vector<std::string>& names) { return names.size(); }));
    reserve_more(object_names, objects);
}

}  // namespace vantrel
