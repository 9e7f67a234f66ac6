// Handles of node and edge types, made on first use together with their offsets, counts,
// edge-index columns and schema entries.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "batch_names.hpp"
#include "builder_ops.hpp"

namespace vantrel {

// A slot with its offsets, count and schema entry, or, on a refusal, none of them.
std::size_t BuilderOps::make_node_slot(B& b, std::string_view name) {
    // The whole slot is built inside undoing_declarations, so if make_sized or an allocation
    // throws part-way, the offsets, count and schema name added here are popped again.
    return undoing_declarations(b, [&] {
        K& k = *b.book_;
        NodeSlot s;
        s.name = std::string(name);
        auto [pit, pnew] = b.ptrs.try_emplace(s.name);
        if (pnew) {
            // Zero offsets for every graph so far, which a loaded record only declares.
            const std::size_t entries = static_cast<std::size_t>(k.closed) + 1 + (k.touched ? 1 : 0);
            // Example: with 3 closed graphs and the open graph touched, entries is 3 + 1 + 1 = 5:
            // four boundaries for the closed graphs plus the open graph's live entry, all zero
            // because the new type has no nodes yet.
            make_sized<std::int64_t>(
                entries, [&] { return fmt::format("the offsets of node type '{}' ({} entries)", s.name, entries); },
                [&] { pit.value().assign(entries, 0); });
        }
        // Handles are positions in the insertion-ordered maps. They stay valid because
        // declarations only append, and undoing only pops from the end.
        s.ptr_index = static_cast<std::size_t>(pit - b.ptrs.begin());
        // try_emplace leaves an existing count, such as one a loaded record carried, untouched. A
        // new count starts at the type's last offset.
        auto [cit, cnew] = b.node_counts.try_emplace(s.name, pit.value().back());
        s.count_index = static_cast<std::size_t>(cit - b.node_counts.begin());
        // A loaded schema may already list the type, so the name is searched for before it is
        // appended.
        if (std::find(b.schema.node_types.begin(), b.schema.node_types.end(), s.name) == b.schema.node_types.end())
            b.schema.node_types.push_back(s.name);
        // nodes and node_index grow together, one entry each. drop_declarations_after relies on
        // this when it cuts both to marks.nodes.
        const std::size_t index = k.nodes.size();
        k.node_index.emplace(s.name, index);
        k.nodes.push_back(std::move(s));
        return index;
    });
}

void BuilderOps::check_new_node_type(B& b, std::string_view name) {
    // Only a name never declared is checked, so repeated lookups of a known type skip the rules.
    if (b.book_->node_index.find(name) != b.book_->node_index.end()) return;
    check_type_name("node type", name);
    if (auto use = graph_level_use(b, name)) name_clash(fmt::format("node type '{}'", name), *use);
}

std::size_t BuilderOps::node_slot(B& b, std::string_view name) {
    // writable binds a loaded record first, so the loaded types already have handles before this
    // lookup.
    K& k = writable(b);
    if (auto it = k.node_index.find(name); it != k.node_index.end()) return it->second;
    check_new_node_type(b, name);
    return make_node_slot(b, name);
}

// Skips writable and the name rules: binding calls this with names the record already holds.
std::size_t BuilderOps::find_or_make_node_slot(B& b, std::string_view name) {
    K& k = *b.book_;
    if (auto it = k.node_index.find(name); it != k.node_index.end()) return it->second;
    return make_node_slot(b, name);
}

std::size_t BuilderOps::schema_edge_index(B& b, std::string_view src, std::string_view rel, std::string_view dst,
                                          std::size_t hint) {
    auto& types = b.schema.edge_types;
    const auto is = [&](const EdgeType& t) { return t.src == src && t.rel == rel && t.dst == dst; };
    // The hint is tried first, then a linear search. A missing type is appended and its new last
    // index is returned.
    if (hint < types.size() && is(types[hint])) return hint;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (is(types[i])) return i;
    types.push_back(EdgeType{std::string(src), std::string(rel), std::string(dst)});
    return types.size() - 1;
}

void BuilderOps::add_edge_tensor_spec(B& b, EdgeTensorSpec spec, std::size_t hint) {
    auto& specs = b.schema.edge_tensors;
    // Same hint shortcut; a spec already present is never added twice.
    if (hint < specs.size() && specs[hint] == spec) return;
    if (std::find(specs.begin(), specs.end(), spec) == specs.end()) specs.push_back(std::move(spec));
}

// A slot with its end types, index columns and schema entries, or, on a refusal, none of them.
std::size_t BuilderOps::make_edge_slot(B& b, std::string_view type_key) {
    return undoing_declarations(b, [&] {
        K& k = *b.book_;
        // The dereference expects a well-formed key: callers pass one joined from its parts by
        // edge_slot or parsed from a column key.
        const auto parts = *split_edge_type_key(type_key);
        EdgeSlot e;
        e.key = std::string(type_key);
        e.src = find_or_make_node_slot(b, parts.src);
        e.dst = find_or_make_node_slot(b, parts.dst);
        // Every slot's type is in the schema, one each: when the schema holds no more types than
        // there are slots, a type without a slot is not in it, and no spec refers to it yet. This
        // keeps declaring the types of a graph linear in their number.
        auto& types = b.schema.edge_types;
        const bool new_type = types.size() == k.edges.size();
        if (new_type) types.push_back(EdgeType{std::string(parts.src), std::string(parts.rel), std::string(parts.dst)});
        const auto schema_index = static_cast<std::int32_t>(
            new_type ? types.size() - 1 : schema_edge_index(b, parts.src, parts.rel, parts.dst));
        // Each end gets a column named by the type key, kEdgeIndexMarker and '0' or '1'.
        // try_emplace keeps a column a loaded record brought; a new one is an empty int64 column
        // of width 1.
        for (int p = 0; p < 2; ++p) {
            std::string key = e.key;
            key.append(kEdgeIndexMarker).push_back(p == 0 ? '0' : '1');
            auto [it, inserted] = b.columns.try_emplace(key);
            if (inserted) it.value() = TensorColumn{I64Vec{}, 1};
            e.index_columns[p] = static_cast<std::size_t>(it - b.columns.begin());
            EdgeTensorSpec spec{schema_index, "edge_index", key, p == 0 ? "0" : "1"};
            if (new_type) b.schema.edge_tensors.push_back(std::move(spec));
            else add_edge_tensor_spec(b, std::move(spec));
        }
        // Edges already in the index column, for example a loaded record's, count as coming before
        // the open graph.
        e.open_start = size_i64(std::get<I64Vec>(column(b, e.index_columns[0]).values).size());
        const std::size_t index = k.edges.size();
        k.edge_index.emplace(e.key, index);
        k.edges.push_back(std::move(e));
        return index;
    });
}

std::size_t BuilderOps::edge_slot(B& b, std::string_view src, std::string_view rel, std::string_view dst) {
    K& k = writable(b);
    // The key is built in the bookkeeping's scratch string, so a lookup of a known type allocates
    // nothing new.
    auto& key = k.scratch;
    key.clear();
    key.append(src).push_back(kEdgeTypeSeparator);
    key.append(rel).push_back(kEdgeTypeSeparator);
    key.append(dst);
    if (auto it = k.edge_index.find(key); it != k.edge_index.end()) return it->second;
    // Every name is checked before either end is declared.
    check_new_node_type(b, src);
    check_type_name("relation", rel);
    check_new_node_type(b, dst);
    if (auto use = graph_level_use(b, rel)) name_clash(fmt::format("relation '{}' of edge type '{}'", rel, key), *use);
    // A copy, because the key lives in the shared scratch string.
    std::string type_key = key;
    // The outer undo also removes the end types that node_slot declared here. Those would survive
    // if make_edge_slot refused, since each make_node_slot undoes only its own work.
    return undoing_declarations(b, [&] {
        node_slot(b, src);
        node_slot(b, dst);
        return make_edge_slot(b, type_key);
    });
}

NodeSlot& BuilderOps::node_at(B& b, std::size_t slot) {
    K& k = writable(b);
    // A handle is an index into nodes; a stale or foreign one is refused here rather than read out
    // of range.
    if (slot >= k.nodes.size()) throw std::out_of_range(fmt::format("Unknown node type handle {}", slot));
    return k.nodes[slot];
}

EdgeSlot& BuilderOps::edge_at(B& b, std::size_t slot) {
    K& k = writable(b);
    if (slot >= k.edges.size()) throw std::out_of_range(fmt::format("Unknown edge type handle {}", slot));
    return k.edges[slot];
}

std::size_t BuilderOps::find_or_make_edge_slot(B& b, std::string_view type_key) {
    K& k = *b.book_;
    if (auto it = k.edge_index.find(type_key); it != k.edge_index.end()) return it->second;
    return make_edge_slot(b, type_key);
}

BuilderOps::DeclarationMarks BuilderOps::declaration_marks(const B& b) {
    const K& k = *b.book_;
    // Brace order must match the member order of DeclarationMarks.
    return {k.nodes.size(),
            k.edges.size(),
            b.columns.size(),
            b.ptrs.size(),
            b.node_counts.size(),
            b.node_names.size(),
            b.node_feature_dims.size(),
            b.graph_fields.size(),
            k.fields.size(),
            b.graph_attrs.size(),
            b.schema.node_types.size(),
            b.schema.edge_types.size(),
            b.schema.node_tensors.size(),
            b.schema.edge_tensors.size(),
            b.schema.graph_tensors.size()};
}

void BuilderOps::drop_declarations_after(B& b, const DeclarationMarks& marks) noexcept {
    K& k = *b.book_;
    // Declarations only append, so popping from the back to each mark restores the earlier state.
    // The maps support pop_back because they are insertion-ordered.
    auto drop = [](auto& map, std::size_t size) {
        while (map.size() > size) map.pop_back();
    };
    drop(k.nodes, marks.nodes);
    drop(k.node_index, marks.nodes);
    drop(k.edges, marks.edges);
    drop(k.edge_index, marks.edges);
    // Columns are declared at the end, so the handles of dropped ones end their slot's list.
    const auto drop_handles = [&](auto& handles) {
        while (!handles.empty() && handles.back().second >= marks.columns) handles.pop_back();
    };
    // Slots that survive may still hold handles to columns that are about to be dropped; those
    // handles are removed before the columns themselves.
    for (auto& s : k.nodes) drop_handles(s.columns);
    for (auto& e : k.edges) drop_handles(e.columns);
    drop(b.columns, marks.columns);
    drop(b.ptrs, marks.ptrs);
    drop(b.node_counts, marks.counts);
    drop(b.node_names, marks.names);
    drop(b.node_feature_dims, marks.dims);
    drop(b.graph_fields, marks.fields);
    drop(k.fields, marks.field_slots);
    drop(b.graph_attrs, marks.attrs);
    // Schema lists are plain vectors, so resizing to the recorded size drops what was appended
    // after the mark.
    b.schema.node_types.resize(marks.schema_nodes);
    b.schema.edge_types.resize(marks.schema_edges);
    b.schema.node_tensors.resize(marks.node_tensors);
    b.schema.edge_tensors.resize(marks.edge_tensors);
    b.schema.graph_tensors.resize(marks.graph_tensors);
}

}  // namespace vantrel
