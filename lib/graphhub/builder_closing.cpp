// Closing the open graph: the checks of its per-graph rules, then the bookkeeping that opens the
// next one.
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "builder_ops.hpp"
#include "field_layout.hpp"

namespace vantrel {

// Every per-graph rule of the open graph; nothing is changed.
void BuilderOps::check_open(B& b) {
    K& k = *b.book_;
    // g counts the closed graphs and is therefore also the index of the open graph, which every
    // error message names.
    const auto g = k.closed;
    for (auto& s : k.nodes) {
        // start is where the open graph's nodes of this type begin and total counts them over all
        // graphs including the open one, so every column must hold total rows; messages subtract
        // start to report only the open graph, e.g. start 10, total 13 and 12 rows reports 2 rows
        // against 3 nodes.
        const auto start = open_start(b, s);
        const auto total = ptr_of(b, s).back();
        for (auto& [attr, index] : s.columns) {
            const auto rows = column_rows(column(b, index));
            if (rows != total)
                throw std::invalid_argument(
                    fmt::format("Column '{}' has {} rows in graph {} but node type '{}' has {} nodes there",
                                column_name(b, index), rows - start, g, s.name, total - start));
        }
        // Names are checked only for node types that have a names entry, and their count must
        // reach the same total.
        if (auto it = b.node_names.find(s.name); it != b.node_names.end() && size_i64(it->second.size()) != total)
            throw std::invalid_argument(
                fmt::format("Node names of type '{}' hold {} names in graph {} but the graph has {} nodes",
                            s.name, size_i64(it->second.size()) - start, g, total - start));
    }
    for (auto& e : k.edges) {
        const auto edges = size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size());
        const std::array<const NodeSlot*, 2> ends = {&k.nodes[e.src], &k.nodes[e.dst]};
        // Bounds are checked only when the open graph has edges of this type; p 0 is the source
        // end and p 1 the destination end.
        for (int p = 0; p < 2 && edges > e.open_start; ++p) {
            // Only the open graph's nodes of that end's type are counted, since open_lo and
            // open_hi are graph-local indices that must lie in 0 to nodes-1.
            const auto nodes = ptr_of(b, *ends[p]).back() - open_start(b, *ends[p]);
            const bool below = e.open_lo[p] < 0;
            if (below || e.open_hi[p] >= nodes)
                throw std::invalid_argument(fmt::format(
                    "Edge index {} of edge type '{}' is out of range for graph {} with {} nodes of type '{}'",
                    below ? e.open_lo[p] : e.open_hi[p], e.key, g, nodes, ends[p]->name));
        }
        for (auto& [attr, index] : e.columns) {
            const auto rows = column_rows(column(b, index));
            if (rows != edges)
                throw std::invalid_argument(
                    fmt::format("Column '{}' has {} rows in graph {} but edge type '{}' has {} edges there",
                                column_name(b, index), rows - e.open_start, g, e.key, edges - e.open_start));
        }
    }
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        const auto& st = field(b, i);
        if (st.spec.mode != GraphFieldMode::STACK) continue;
        const auto rows = graph_field_value_rows(field_name(b, i), st);
        // A STACK field needs exactly one row per graph, so with g closed graphs it must hold g+1
        // rows once the open graph is set.
        if (!k.fields[i].open_set)
            throw std::invalid_argument(
                fmt::format("Graph field '{}' (stack) was not set for graph {}", field_name(b, i), g));
        if (rows != g + 1)
            throw std::invalid_argument(fmt::format("Graph field '{}' (stack) lacks rows of graphs before graph {}",
                                                    field_name(b, i), g));
    }
}

void BuilderOps::check_close(B& b) {
    K& k = *b.book_;
    check_open(b);
    // Every sum is computed, and may refuse, before anything changes.
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        auto& fs = k.fields[i];
        const auto& st = field(b, i);
        // Clearing first keeps a sum from an earlier, failed close from being carried into this
        // one.
        fs.closing_sum.reset();
        // Only a cached closed sum is advanced, by the open graph's row at index k.closed; without
        // a cache closing_sum stays empty and closed_sum recomputes the sum lazily later.
        if (fs.closed_sum && is_offset_source(st.spec))
            fs.closing_sum = checked_add(*fs.closed_sum, std::get<I64Vec>(st.values)[static_cast<std::size_t>(k.closed)],
                                         "Graph field offset sum");
    }
}

// Only bookkeeping that cannot throw happens here, so once check_close has passed, the close
// completes as a whole.
void BuilderOps::close_open_graph(B& b) noexcept {
    K& k = *b.book_;
    k.closed += 1;
    k.touched = false;
    for (auto& s : k.nodes) {
        s.open_added = 0;
        s.open_rows = 0;
        s.names_start = -1;
    }
    // Each edge type's next graph starts after all edges written so far.
    for (auto& e : k.edges) e.open_next(size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size()));
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
        auto& fs = k.fields[i];
        // The field's next graph starts after the values it already holds.
        fs.open_start = value_count(field(b, i).values);
        fs.open_set = false;
        fs.closed_sum = fs.closing_sum;
    }
    k.object_names_start = -1;
}

void BuilderOps::next_graph(B& b) {
    // The order keeps the builder unchanged on failure: writable and check_close may throw before
    // touch and the noexcept close change anything.
    writable(b);
    check_close(b);
    touch(b);
    close_open_graph(b);
}

}  // namespace vantrel
