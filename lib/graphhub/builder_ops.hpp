#pragma once
// The batch builder's internals, shared by the files that implement it: the handles of node
// types, edge types and fields, the bookkeeping of the open graph, and BuilderOps, which holds
// every operation that reaches into them.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "key_grammar.hpp"
#include "row_counts.hpp"
#include "vantrel/batch_builder.hpp"
#include "vantrel/checked_size.hpp"
#include "vector_growth.hpp"

namespace vantrel {

struct NodeSlot {
    std::string name;
    std::size_t ptr_index = 0;
    std::size_t count_index = 0;
    std::int64_t open_added = 0;  // nodes added in the open graph
    std::int64_t open_rows = 0;   // largest row count of a column in the open graph
    std::int64_t names_start = -1;  // names before the open graph's, once it set names
    std::vector<std::pair<std::string, std::size_t>> columns;  // attribute -> column index
};

struct EdgeSlot {
    std::string key;
    std::size_t src = 0;
    std::size_t dst = 0;
    std::size_t index_columns[2] = {0, 0};
    std::int64_t open_start = 0;  // edges before the open graph
    // Smallest and largest local index of each part written in the open graph; the graph's
    // node counts are known only when it closes, so the range is checked then.
    std::int64_t open_lo[2] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
    std::int64_t open_hi[2] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    std::vector<std::pair<std::string, std::size_t>> columns;

    void open_next(std::int64_t edges_before) {
        open_start = edges_before;
        open_lo[0] = open_lo[1] = std::numeric_limits<std::int64_t>::max();
        open_hi[0] = open_hi[1] = std::numeric_limits<std::int64_t>::min();
    }
};

struct FieldSlot {
    static constexpr std::size_t kUnresolved = std::numeric_limits<std::size_t>::max();

    std::size_t open_start = 0;  // values before the open graph's contribution
    bool open_set = false;
    bool chunked = false;
    bool assembled = false;  // chunked values currently in the batch layout
    I64Vec chunks;
    std::optional<std::int64_t> closed_sum;  // offset sources only: sum over closed graphs
    std::optional<std::int64_t> closing_sum;  // what closed_sum becomes when the open graph closes
    // What the offset of an incrementing field comes from, found on its first write: the
    // handle of its node type, or the index of its source field.
    std::size_t inc_source = kUnresolved;
};

struct BatchBuilder::Bookkeeping {
    std::int64_t closed = 0;
    bool touched = false;
    std::vector<NodeSlot> nodes;
    OrderedStringMap<std::size_t> node_index;
    std::vector<EdgeSlot> edges;
    OrderedStringMap<std::size_t> edge_index;
    std::vector<FieldSlot> fields;  // parallel to graph_fields
    std::int64_t object_names_start = -1;
    std::string scratch;
    // After a load the handles are made on the first write; a record the builder cannot
    // extend keeps the reason.
    bool bound = true;
    std::string load_error;
};

// Throws std::invalid_argument "Graph field '<key>' is not registered".
[[noreturn]] void field_not_registered(std::string_view key);

// Internal to the library: hidden, so that the calls between its files go straight to their
// targets rather than through the PLT.
struct [[gnu::visibility("hidden")]] BuilderOps {
    using B = BatchBuilder;
    using K = BatchBuilder::Bookkeeping;

    // The members a builder shares with its record, listed once: swapping builders, loading a
    // record and building one all go through this list, so a new member cannot be left out.
    template <class To, class From, class F>
    static void for_each_member_pair(To& to, From& from, F&& f) {
        f(to.columns, from.columns);
        f(to.node_names, from.node_names);
        f(to.object_names, from.object_names);
        f(to.node_feature_dims, from.node_feature_dims);
        f(to.graph_attrs, from.graph_attrs);
        f(to.target_names, from.target_names);
        f(to.target_name_sources, from.target_name_sources);
        f(to.graph_fields, from.graph_fields);
        f(to.ptrs, from.ptrs);
        f(to.schema_flags, from.schema_flags);
        f(to.graph_kind, from.graph_kind);
        f(to.node_counts, from.node_counts);
        f(to.schema, from.schema);
    }

    // Copies one member; node counts are insertion-ordered in the builder and key-ordered in a record.
    struct AssignMember {
        // Entry by entry: the copy of a map's variants must not be the variant's own.
        void operator()(GraphAttrMap& to, const GraphAttrMap& from) const {
            GraphAttrMap copy;
            copy.reserve(from.size());
            for (const auto& [key, value] : from) copy.emplace(key, copy_variant(value));
            to = std::move(copy);
        }
        template <class T, class U>
        void operator()(T& to, const U& from) const {
            if constexpr (std::is_same_v<T, U>) {
                to = from;
            } else {
                to.clear();
                for (const auto& [key, value] : from) to.emplace(key, value);
            }
        }
    };

    // Moves one member. The node counts change their map type, so they are converted into
    // `counts` before anything moves (converting allocates) and swapped in here.
    struct MoveMember {
        KeyOrderedMap<std::int64_t>& counts;
        template <class T, class U>
        void operator()(T& to, U& from) const {
            if constexpr (std::is_same_v<T, U>) {
                to = std::move(from);
            } else {
                to.swap(counts);
            }
        }
    };

    static void swap_all(B& a, B& b) noexcept;

    static I64Vec& ptr_of(B& b, const NodeSlot& s) { return b.ptrs.nth(s.ptr_index).value(); }
    static std::int64_t& count_of(B& b, const NodeSlot& s) { return b.node_counts.nth(s.count_index).value(); }
    static TensorColumn& column(B& b, std::size_t i) { return b.columns.nth(i).value(); }
    static const std::string& column_name(B& b, std::size_t i) { return b.columns.nth(i).key(); }
    static GraphFieldStorage& field(B& b, std::size_t i) { return b.graph_fields.nth(i).value(); }
    static const std::string& field_name(B& b, std::size_t i) { return b.graph_fields.nth(i).key(); }

    static std::int64_t open_start(B& b, const NodeSlot& s) { return ptr_of(b, s)[static_cast<std::size_t>(b.book_->closed)]; }

    static K& writable(B& b) {
        K& k = *b.book_;
        if (!k.bound) bind_loaded(b);
        return k;
    }

    // Everything touch() may refuse or allocate, done ahead: a writer calls this before it
    // changes anything, and touch() after, which then cannot fail.
    static void make_room_to_touch(B& b) {
        K& k = *b.book_;
        if (k.touched) return;
        // A loaded record may hold as many graphs as a count can say; the open graph is one more.
        if (k.closed == std::numeric_limits<std::int64_t>::max()) throw_int64_overflow("graph count");
        for (auto& s : k.nodes) reserve_more(ptr_of(b, s), 1);
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            auto& st = field(b, i);
            if (st.spec.mode == GraphFieldMode::RAGGED_CAT) reserve_more(st.ptr, 1);
        }
    }

    // The open graph gets its live offsets the first time something is written into it: every
    // node type and ragged field gets its entry, or none does.
    static void touch(B& b) {
        K& k = *b.book_;
        if (k.touched) return;
        make_room_to_touch(b);
        for (auto& s : k.nodes) {
            auto& ptr = ptr_of(b, s);
            ptr.push_back(ptr.back());
        }
        for (std::size_t i = 0; i < k.fields.size(); ++i) {
            auto& st = field(b, i);
            if (st.spec.mode == GraphFieldMode::RAGGED_CAT) st.ptr.push_back(st.ptr.back());
        }
        k.touched = true;
    }

    static void update_live(B& b, NodeSlot& s) {
        const auto live = checked_add(open_start(b, s), std::max(s.open_added, s.open_rows), "node count");
        ptr_of(b, s).back() = live;
        count_of(b, s) = live;
    }

    // ---- node and edge types (builder_slots.cpp) ----

    static std::size_t make_node_slot(B& b, std::string_view name);
    // The name rules of a node type not declared yet; nothing for a declared one.
    static void check_new_node_type(B& b, std::string_view name);
    static std::size_t node_slot(B& b, std::string_view name);
    static std::size_t find_or_make_node_slot(B& b, std::string_view name);
    // The schema's index of an edge type, added at the end when missing. `hint` is where the
    // type is expected (the position it has in an appended record): batches of one encoder list
    // their types in one order, so the search rarely runs.
    static std::size_t schema_edge_index(B& b, std::string_view src, std::string_view rel, std::string_view dst,
                                         std::size_t hint = 0);
    // Adds the spec unless the schema has it; `hint` as above.
    static void add_edge_tensor_spec(B& b, EdgeTensorSpec spec, std::size_t hint = 0);
    static std::size_t make_edge_slot(B& b, std::string_view type_key);
    static std::size_t edge_slot(B& b, std::string_view src, std::string_view rel, std::string_view dst);
    static NodeSlot& node_at(B& b, std::size_t slot);
    static EdgeSlot& edge_at(B& b, std::size_t slot);
    static std::size_t find_or_make_edge_slot(B& b, std::string_view type_key);

    // Sizes of everything that declaring a node type, an edge type, a column, a field or a
    // graph attribute appends to, and of the schema lists. A declaration only appends, so
    // popping back to these sizes undoes it.
    struct DeclarationMarks {
        std::size_t nodes, edges, columns, ptrs, counts, names, dims, fields, field_slots, attrs;
        std::size_t schema_nodes, schema_edges, node_tensors, edge_tensors, graph_tensors;
    };
    static DeclarationMarks declaration_marks(const B& b);
    static void drop_declarations_after(B& b, const DeclarationMarks& marks) noexcept;

    // Runs `f` so that a refusal, memory included, leaves nothing behind that it declared.
    template <class F>
    static decltype(auto) undoing_declarations(B& b, F&& f) {
        const DeclarationMarks marks = declaration_marks(b);
        try {
            return f();
        } catch (...) {
            drop_declarations_after(b, marks);
            throw;
        }
    }

    // Runs a writer so that a refusal leaves nothing behind that the writer declared on its
    // way: every writer refuses, and makes its room, before it writes, so only the
    // declarations need undoing.
    template <class F>
    static decltype(auto) declaring(B& b, F&& write) {
        writable(b);
        return undoing_declarations(b, std::forward<F>(write));
    }

    // ---- writers (builder_writers.cpp) ----

    static void add_nodes(B& b, std::size_t slot, std::int64_t count);
    static void add_edges(B& b, std::size_t slot, std::span<const std::int64_t> src, std::span<const std::int64_t> dst);
    static void check_new_column(B& b, std::string_view key, std::int64_t rows_before, std::string_view what,
                                 std::string_view type);
    static void check_width(std::string_view key, std::size_t n, std::int32_t width);
    // The column of `attr` under `type_key`, made when missing; `rows_before` is the number of
    // nodes or edges (`what`) of the type in earlier graphs.
    static std::size_t feature_column(B& b, std::vector<std::pair<std::string, std::size_t>>& columns,
                                      std::string_view type_key, std::string_view attr, std::size_t n,
                                      std::int32_t width, std::int64_t rows_before, std::string_view what,
                                      bool& created);
    // Makes room for `n` more values of the node column `attr`; `append` writes them at the end
    // of the column it is given, and the open graph's rows follow.
    template <class Append>
    static void append_node_features(B& b, std::size_t slot, std::string_view attr, std::size_t n, std::int32_t width,
                                     Append&& append);
    static void add_node_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                  std::int32_t width);
    static std::span<float> add_zeroed_node_features(B& b, std::size_t slot, std::string_view attr, std::int64_t rows,
                                                     std::int32_t width);
    static void add_edge_features(B& b, std::size_t slot, std::string_view attr, std::span<const float> values,
                                  std::int32_t width);
    static void set_node_names(B& b, std::string_view type, std::vector<std::string> names);
    static void set_object_names(B& b, std::vector<std::string> names);

    // ---- fields (builder_fields.cpp) ----

    static std::size_t field_index(B& b, std::string_view key);
    // `slot` checked against the builder's fields.
    static std::size_t field_at(B& b, std::size_t slot);
    static void register_field(B& b, std::string key, GraphFieldSpec spec);
    static std::int64_t running_sum(const GraphFieldStorage& source, std::int64_t graphs);
    static std::int64_t closed_sum(B& b, std::size_t index);
    static std::size_t offset_source(B& b, std::string_view key, const GraphFieldSpec& spec);
    static void check_shift(std::string_view key, std::span<const std::int64_t> values, std::int64_t offset);
    static std::int64_t increment_offset(B& b, std::size_t index);
    static void to_piece_layout(B& b, std::size_t index);
    template <class T>
    static void set_field(B& b, std::size_t index, std::span<const T> values);

    // ---- closing (builder_closing.cpp) ----

    static void check_open(B& b);
    // check_open and the offset sums that closing carries over; changes nothing shown.
    static void check_close(B& b);
    // Closes the open graph once check_close passed and it was touched; cannot fail.
    static void close_open_graph(B& b) noexcept;
    static void next_graph(B& b);

    // ---- loading a record (builder_load.cpp) ----

    static void copy_members(const BatchBuilder::BatchEncoding& from, B& to);
    static void check_extendable(const K& k);
    static void bind_loaded(B& b);
    static FieldSlot loaded_field_slot(std::string_view key, const GraphFieldStorage& st);
    static void bind_columns(B& b, std::size_t first);
    static void load(B& b, const BatchBuilder::BatchEncoding& enc);

    // Calls f with every node type the column keys name, in the order bind_columns makes their
    // slots: the ends of edge-index columns first, then the types of the other columns.
    template <class Columns, class F>
    static void for_each_column_node_type(const Columns& columns, F&& f) {
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& entry : columns) {
                const auto parsed = *parse_column_key(entry.first);
                const bool index = parsed.kind == ColumnKind::EdgeIndex0 || parsed.kind == ColumnKind::EdgeIndex1;
                if (index != (pass == 0)) continue;
                if (parsed.kind == ColumnKind::Node) {
                    f(parsed.type_key);
                } else {
                    const auto parts = *split_edge_type_key(parsed.type_key);
                    f(parts.src);
                    f(parts.dst);
                }
            }
    }

    // ---- build and export (builder_export.cpp) ----

    static std::vector<std::pair<std::size_t, GraphFieldValues>> checked_export_fields(B& b);
    static BatchBuilder::BatchEncoding build(B& b);
    static void prepare_export(B& b);
    static BatchBuilder::BatchEncoding build_and_reset(B& b);

    // ---- append (builder_append.cpp): every check first, then the room for everything the joins
    // grow, then the joins, which cannot fail ----

    // What the joins take from the checks and the preparation.
    struct AppendPlan {
        std::vector<std::int64_t> field_offsets;  // per field of the record, added to its values
        std::optional<std::vector<std::string>> own_targets;  // the builder's pending names, when it has any
        std::vector<std::string> incoming_targets;
        // Found by declare_appended: where each column of the record goes, in its order (the
        // builder's column, and for an edge-index part the node slot whose total shifts it), so
        // that its key is parsed once.
        struct ColumnJoin {
            std::size_t column;
            std::optional<std::size_t> shift_slot;
        };
        std::vector<ColumnJoin> columns;
        // Made by make_room_to_join: what the joins move in rather than copy, since a copy allocates.
        I64Vec totals;  // per node slot, its nodes before the record
        std::vector<std::vector<std::string>> node_names;  // the record's, in its order
        std::vector<std::string> object_names;
        std::vector<std::pair<std::size_t, GraphFieldValues>> const_values;  // field index, the record's values
        std::optional<std::string> graph_kind, schema_graph_kind;
        std::optional<FlagMap> schema_flags, schema_flag_entries;  // the builder's with the record's added
        // Larger buffers, holding the values of the numeric vectors the joins grow past their
        // capacity: the joins swap them in, so a refusal leaves every vector as it was, its
        // memory included (a declared graph count may ask for gigabytes of offsets).
        template <class T>
        struct Grown {
            std::vector<T>* into;
            std::vector<T> buffer;
        };
        std::vector<Grown<std::int64_t>> grown_ints;
        std::vector<Grown<float>> grown_floats;
    };

    static std::vector<std::string> pending_target_names(const std::vector<std::string>& names,
                                                         const std::vector<std::shared_ptr<TargetNameSource>>& sources);
    static std::int64_t total_nodes(const B& b, std::string_view type);
    static std::int64_t edge_count(const ColumnMap& columns, std::string_view type_key);
    static void check_append_attrs(const B& b, const BatchBuilder::BatchEncoding& enc);
    static void check_append_columns(const B& b, const BatchBuilder::BatchEncoding& enc);
    static std::vector<std::int64_t> check_append_fields(B& b, const BatchBuilder::BatchEncoding& enc,
                                                         std::int64_t before);
    static AppendPlan check_append(B& b, const BatchBuilder::BatchEncoding& enc);
    static void declare_appended(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan);
    static void make_room_to_join(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan);
    static void swap_in_grown(AppendPlan& plan) noexcept;
    static void join_nodes(B& b, const BatchBuilder::BatchEncoding& enc, const I64Vec& totals);
    static void join_columns(B& b, const BatchBuilder::BatchEncoding& enc, const AppendPlan& plan);
    static void join_names(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan);
    static void join_fields(B& b, const BatchBuilder::BatchEncoding& enc, AppendPlan& plan);
    static void join_attrs(B& b, AppendPlan& plan);
    static void append(B& b, const BatchBuilder::BatchEncoding& enc);
};

}  // namespace vantrel
