// Loading a record into the builder, and the handles a loaded record gets on its first write.
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "vantrel/buffer_stock.hpp"

#include "builder_ops.hpp"
#include "field_layout.hpp"
#include "record_checks.hpp"

namespace vantrel {

namespace {

// A copy whose buffer comes from the stock: the copy of a large batch is written once and
// exported, and fresh pages would cost more to fault in than to fill.
GraphFieldValues stocked_copy(const GraphFieldValues& from) {
    return std::visit(
        [](const auto& values) -> GraphFieldValues {
            auto copy = stocked_vector<typename std::decay_t<decltype(values)>::value_type>(values.size());
            copy.insert(copy.end(), values.begin(), values.end());
            return copy;
        },
        from);
}

struct CopyMember {
    void operator()(ColumnMap& to, const ColumnMap& from) const {
        to.clear();
        to.reserve(from.size());
        for (const auto& [key, column] : from) to.emplace(key, TensorColumn{stocked_copy(column.values), column.dim});
    }
    template <class T, class U>
    void operator()(T& to, const U& from) const {
        BuilderOps::AssignMember{}(to, from);
    }
};

}  // namespace

void BuilderOps::copy_members(const BatchBuilder::BatchEncoding& from, B& to) {
    for_each_member_pair(to, from, CopyMember{});
}

void BuilderOps::check_extendable(const K& k) {
    if (!k.load_error.empty())
        throw std::invalid_argument("BatchBuilder cannot write into the loaded batch: " + k.load_error);
}

// The handles of everything loaded, or, on a refusal, none of them: the loaded record stays as
// it was, to be bound on the next write.
void BuilderOps::bind_loaded(B& b) {
    K& k = *b.book_;
    check_extendable(k);
    undoing_declarations(b, [&] {
        // A one-graph record may carry node counts alone; give its types real offsets.
        if (b.ptrs.empty() && k.closed == 1)
            for (const auto& [type, count] : b.node_counts) b.ptrs.emplace(type, I64Vec{0, count});
        for (auto it = b.ptrs.begin(); it != b.ptrs.end(); ++it) find_or_make_node_slot(b, it->first);
        for (auto it = b.node_counts.begin(); it != b.node_counts.end(); ++it) find_or_make_node_slot(b, it->first);
        for (auto it = b.node_names.begin(); it != b.node_names.end(); ++it) find_or_make_node_slot(b, it->first);
        bind_columns(b, 0);
        for (std::size_t i = k.fields.size(); i < b.graph_fields.size(); ++i)
            k.fields.push_back(loaded_field_slot(field_name(b, i), field(b, i)));
    });
    k.bound = true;
}

FieldSlot BuilderOps::loaded_field_slot(std::string_view key, const GraphFieldStorage& st) {
    FieldSlot fs;
    fs.open_start = value_count(st.values);
    fs.chunked = is_chunked(st.spec);
    if (fs.chunked && fs.open_start > 0) fs.chunks.push_back(graph_field_value_rows(key, st));
    return fs;
}

// Gives handles to the columns from index `first` on, which a record brought in.
void BuilderOps::bind_columns(B& b, std::size_t first) {
    K& k = *b.book_;
    const auto end = b.columns.size();
    for (std::size_t i = first; i < end; ++i) {
        const auto parsed = *parse_column_key(column_name(b, i));
        if (parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1)
            find_or_make_edge_slot(b, std::string(parsed.type_key));
    }
    for (std::size_t i = first; i < end; ++i) {
        const std::string key = column_name(b, i);
        const auto parsed = *parse_column_key(key);
        if (parsed.kind == ColumnKind::Node) {
            auto& s = k.nodes[find_or_make_node_slot(b, parsed.type_key)];
            s.columns.emplace_back(std::string(parsed.attr), i);
        } else if (parsed.kind == ColumnKind::EdgeAttr) {
            auto& e = k.edges[find_or_make_edge_slot(b, parsed.type_key)];
            e.columns.emplace_back(std::string(parsed.attr), i);
        }
    }
}

void BuilderOps::load(B& b, const BatchBuilder::BatchEncoding& enc) {
    check_record(enc, false);
    std::string strict_error;
    try {
        check_record(enc, true);
    } catch (const std::invalid_argument& e) {
        strict_error = e.what();
    }
    // Copied aside and swapped in: a copy that fails half-way leaves the builder as it was.
    BatchBuilder loaded;
    copy_members(enc, loaded);
    K& k = *loaded.book_;
    k.closed = enc.num_graphs;
    k.bound = false;
    k.load_error = std::move(strict_error);
    swap_all(b, loaded);
}

}  // namespace vantrel
