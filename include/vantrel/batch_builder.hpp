#pragma once
// The incremental builder of one batch of typed graphs, and the built record.
//
// Key forms of `columns` (shared with every exporter):
//   node column      "<type>/<attr>"                 f32, dim = row width
//   edge attribute   "<src>|<rel>|<dst>/<attr>"      f32, dim = row width
//   edge index       "<src>|<rel>|<dst>/edge_index_0" and "_1"   i64, dim 1, batch-global
// Graph offsets per node type live in `ptrs` (exported as "<type>/ptr").

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantrel/containers.hpp"
#include "vantrel/graph_field.hpp"
#include "vantrel/schema.hpp"

namespace vantrel {

struct TensorColumn {
    TensorColumn() = default;
    TensorColumn(GraphFieldValues values, std::int32_t dim) : values(std::move(values)), dim(dim) {}
    // Copies that fail leave no half-made variant (see vantrel/variant_copy.hpp).
    TensorColumn(const TensorColumn& other) : values(copy_variant(other.values)), dim(other.dim) {}
    TensorColumn(TensorColumn&&) noexcept = default;
    TensorColumn& operator=(const TensorColumn& other) {
        TensorColumn copy(other);
        return *this = std::move(copy);
    }
    TensorColumn& operator=(TensorColumn&&) noexcept = default;

    GraphFieldValues values;  // f32 or i64
    std::int32_t dim = 1;
};

using GraphAttrValue = std::variant<std::int64_t, std::string, std::vector<std::int64_t>, std::vector<std::string>>;

// A producer of target names that is asked only when the names are needed.
class TargetNameSource {
public:
    virtual ~TargetNameSource();
    virtual std::vector<std::string> target_names() const = 0;
};

using ColumnMap = OrderedStringMap<TensorColumn>;
using NodeNamesMap = OrderedStringMap<std::vector<std::string>>;
using GraphAttrMap = OrderedStringMap<GraphAttrValue>;
using GraphFieldMap = OrderedStringMap<GraphFieldStorage>;
using PtrMap = OrderedStringMap<std::vector<std::int64_t>>;

// The separator inside an edge-type key and the text that marks edge-index columns.
inline constexpr char kEdgeTypeSeparator = '|';
inline constexpr std::string_view kEdgeIndexMarker = "/edge_index_";

std::string edge_type_key(std::string_view src, std::string_view rel, std::string_view dst);
std::string column_key(std::string_view type_key, std::string_view attr);

struct EdgeTypeParts {
    std::string_view src, rel, dst;
};
// "src|rel|dst" split at its first two separators (the destination keeps any further ones);
// nullopt with fewer than two.
std::optional<EdgeTypeParts> split_edge_type_key(std::string_view type_key);

// Whether a text holds a NUL character: the readers of a stored record take keys up to the
// first one, so no name that becomes part of a key may hold it.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
// The text with each NUL written as \x00, for messages: what() ends at the first NUL.
std::string with_nul_escaped(std::string_view text);
// std::invalid_argument "Invalid <what> '<name>': must not contain a NUL character" when the
// name holds one. Every writer of a text that becomes a key refuses it with this rule.
void check_no_nul(std::string_view what, std::string_view name);

// Graph-attribute keys that PyG objects reserve; keys with the prefix are the package's own.
inline constexpr std::array<std::string_view, 14> kReservedGraphAttrKeys = {
    "x",          "edge_index",      "edge_attr",   "batch",        "ptr",        "x_dict",    "edge_index_dict",
    "edge_attr_dict", "batch_dict", "ptr_dict", "_num_graphs", "object_names", "node_names", "num_nodes"};
inline constexpr std::string_view kReservedKeyPrefix = "__vantrel_";
bool is_reserved_graph_attr_key(std::string_view key);

// Values divided by the row width; 0 when the width is not positive.
std::int64_t column_rows(const TensorColumn& column);
// Throws std::overflow_error "<what> overflows int64".
[[noreturn]] void throw_int64_overflow(std::string_view what);
// a + b, or std::overflow_error "<what> overflows int64". Inline: it sits in loops over values.
inline std::int64_t checked_add(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) [[unlikely]] throw_int64_overflow(what);
    return out;
}

class BatchBuilder {
public:
    // The built batch. Member order is fixed: construction order, reverse destruction order.
    struct BatchEncoding {
        BatchEncoding() = default;
        // Copies whose graph attributes go through copy_variant (vantrel/variant_copy.hpp).
        BatchEncoding(const BatchEncoding& other);
        BatchEncoding(BatchEncoding&&) = default;
        BatchEncoding& operator=(const BatchEncoding& other);
        BatchEncoding& operator=(BatchEncoding&&) = default;
        // The large vectors go back to the buffer stock, where the next batch's columns take
        // them already mapped. A record dies only once no export lends from it.
        ~BatchEncoding();

        ColumnMap columns;
        NodeNamesMap node_names;
        std::vector<std::string> object_names;
        FeatureDimMap node_feature_dims;
        GraphAttrMap graph_attrs;
        std::vector<std::string> target_names;
        std::vector<std::shared_ptr<TargetNameSource>> target_name_sources;
        GraphFieldMap graph_fields;
        PtrMap ptrs;
        FlagMap schema_flags;
        std::string graph_kind;
        std::int64_t num_graphs = 0;
        KeyOrderedMap<std::int64_t> node_counts;
        Schema schema;
    };

    BatchBuilder();
    ~BatchBuilder();
    BatchBuilder(BatchBuilder&&) noexcept;
    BatchBuilder& operator=(BatchBuilder&&) noexcept;
    BatchBuilder(const BatchBuilder&) = delete;
    BatchBuilder& operator=(const BatchBuilder&) = delete;

    // As if newly constructed, graph kind, flags, fields and schema included.
    void reset();

    // --- Writers. Node and edge indices are local to the graph being written. ---
    void add_nodes(std::string_view node_type, std::int64_t count);
    void add_edge(std::string_view src, std::string_view rel, std::string_view dst, std::int64_t src_index,
                  std::int64_t dst_index);
    void add_edges(std::string_view src, std::string_view rel, std::string_view dst,
                   std::span<const std::int64_t> src_indices, std::span<const std::int64_t> dst_indices);
    void add_node_features(std::string_view node_type, std::string_view attr, std::span<const float> values,
                           std::int32_t width);
    void add_edge_features(std::string_view src, std::string_view rel, std::string_view dst, std::string_view attr,
                           std::span<const float> values, std::int32_t width);
    void set_node_names(std::string_view node_type, std::vector<std::string> names);
    void set_object_names(std::vector<std::string> names);
    void set_graph_kind(std::string kind);
    void set_schema_flag(std::string key, bool value);
    // Closes the graph being written, written to or not.
    void next_graph();

    // --- Per-graph fields. ---
    void register_field(std::string key, GraphFieldSpec spec);
    GraphFieldSpec get_graph_field_spec(std::string_view key) const;
    void set_field(std::string_view key, std::span<const float> values);
    void set_field(std::string_view key, std::span<const std::int64_t> values);
    std::vector<std::string> field_keys() const;
    KeyOrderedMap<GraphFieldSpec> field_specs() const;

    // --- Operations for encoder engines (not bound to Python). ---
    void declare_node_type(std::string_view node_type, std::optional<std::int32_t> feature_dim = std::nullopt);
    void declare_edge_type(std::string_view src, std::string_view rel, std::string_view dst);
    void set_graph_attr(std::string key, GraphAttrValue value);
    // Vector alternatives are concatenated; scalars replace.
    void append_graph_attr(std::string key, GraphAttrValue value);
    void add_target_names(std::span<const std::string> names);
    void add_target_name_source(std::shared_ptr<TargetNameSource> source);

    // --- Whole batches. ---
    // Appends every graph of `encoding` after the builder's graphs; `encoding` is left unchanged.
    void append_batch_encoding(const BatchEncoding& encoding);
    // Makes room for appending `records` after what the builder holds, so that each value is
    // copied once rather than again on every growth of a column. Changes no contents.
    void reserve_appends(std::span<const BatchEncoding* const> records);
    // Leaves exactly that batch in the builder.
    void load_from_batch_encoding(const BatchEncoding& encoding);
    // The graphs written since construction or reset, the open graph included when written to.
    // The builder keeps its graphs.
    BatchEncoding build();
    // What build() returns, taking the builder's vectors instead of copying them; the builder
    // is left empty, as after reset(). A refused build leaves it unchanged.
    BatchEncoding build_and_reset();
    // Runs every check build() runs, and the name rules of a PyG batch (no graph-level name
    // equal to a node type or relation), then brings the public members into their exported
    // layout, so that an exporter reading them sees what build() would return. A refusal
    // changes nothing.
    void prepare_export();

    // Number of graphs build() would return now.
    std::int64_t num_graphs() const;
    // Nodes of `node_type` written into the open graph so far.
    std::int64_t open_graph_node_count(std::string_view node_type) const;

    // --- Fast path for encoder engines: handles from these calls skip the key lookups of the
    // named writers. A handle stays valid until reset() or load_from_batch_encoding(). ---
    std::size_t node_type_slot(std::string_view node_type);
    std::size_t edge_type_slot(std::string_view src, std::string_view rel, std::string_view dst);
    void add_nodes(std::size_t node_slot, std::int64_t count);
    void add_edges(std::size_t edge_slot, std::span<const std::int64_t> src_indices,
                   std::span<const std::int64_t> dst_indices);
    void add_node_features(std::size_t node_slot, std::string_view attr, std::span<const float> values,
                           std::int32_t width);
    // Appends `rows` rows of zeros to the node column `attr`, with the checks of
    // add_node_features, and returns them to be filled in place: a one-hot row is written once
    // instead of staged and copied. The span is valid until the builder's next write.
    std::span<float> add_zeroed_node_features(std::size_t node_slot, std::string_view attr, std::int64_t rows,
                                              std::int32_t width);
    void add_edge_features(std::size_t edge_slot, std::string_view attr, std::span<const float> values,
                           std::int32_t width);
    // The handle of a registered field; std::invalid_argument as set_field(key, ...) when none is.
    std::size_t field_slot(std::string_view key);
    void set_field(std::size_t field_slot, std::span<const float> values);
    void set_field(std::size_t field_slot, std::span<const std::int64_t> values);

    // --- Public members, read directly by the exporters and the Python views. ---
    ColumnMap columns;
    NodeNamesMap node_names;
    std::vector<std::string> object_names;
    FeatureDimMap node_feature_dims;
    GraphAttrMap graph_attrs;
    std::vector<std::string> target_names;
    std::vector<std::shared_ptr<TargetNameSource>> target_name_sources;
    GraphFieldMap graph_fields;
    PtrMap ptrs;
    FlagMap schema_flags;
    OrderedStringMap<std::int64_t> node_counts;
    std::string graph_kind;
    Schema schema;

private:
    // Where the open graph starts and which handles exist; the public members always hold
    // everything written so far.
    struct Bookkeeping;
    friend struct BuilderOps;
    std::unique_ptr<Bookkeeping> book_;
};

// Per-row graph indices of a vector of graph offsets; decreasing steps give no rows. The errors
// of a row count that cannot be made name the offsets as those of `node_type`.
std::vector<std::int64_t> ptr_to_batch(const std::vector<std::int64_t>& ptr, std::string_view node_type = {});

// The names the sources produce, asked in order and concatenated.
std::vector<std::string> target_names_of(const std::vector<std::shared_ptr<TargetNameSource>>& sources);
// Appends `names` to attrs["target_names"], creating it when missing. When that entry holds
// another alternative, throws std::invalid_argument(type_error) and changes nothing.
void append_target_names(GraphAttrMap& attrs, const std::vector<std::string>& names, const char* type_error);
// Appends `names` to the builder's graph attribute "target_names".
void merge_builder_target_names(BatchBuilder& builder, const std::vector<std::string>& names);
// Moves a record's pending target names, then its sources' names, into graph attribute
// "target_names"; both pending members are empty afterwards.
void materialize_target_names(BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
