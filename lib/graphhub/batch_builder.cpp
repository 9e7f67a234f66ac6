/*
 * Builds a batch of typed graphs, one graph at a time. Almost every member forwards to BuilderOps,
 * which does the real work on this builder. The named writers turn type names into slots first.
 * The slot overloads take slots that the caller kept, so they skip the name lookup. The
 * bookkeeping behind book_ counts the closed graphs and records whether the open graph has been
 * written to, and num_graphs and open_graph_node_count read it. A BatchEncoding gives its value
 * buffers back to the buffer stock when it is destroyed, and moving a builder works by swapping
 * with a fresh one.
 */
#include "vantrel/batch_builder.hpp"

#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"

#include "batch_names.hpp"
#include "builder_ops.hpp"

namespace vantrel {

void BuilderOps::swap_all(B& a, B& b) noexcept {
    // Swaps every member that for_each_member_pair visits, then book_ on its own after the loop.
    for_each_member_pair(a, b, [](auto& x, auto& y) noexcept {
        using std::swap;
        swap(x, y);
    });
    using std::swap;
    swap(a.book_, b.book_);
}

BatchBuilder::BatchEncoding::~BatchEncoding() {
    // Hands each column's and graph field's value buffer, whatever alternative it holds, to
    // restock, so that later batches can reuse the memory instead of allocating it again.
    const auto give_back = [](auto& values) { restock(std::move(values)); };
    for (auto it = columns.begin(); it != columns.end(); ++it) std::visit(give_back, it.value().values);
    for (auto it = graph_fields.begin(); it != graph_fields.end(); ++it) std::visit(give_back, it.value().values);
}

BatchBuilder::BatchEncoding::BatchEncoding(const BatchEncoding& other) : num_graphs(other.num_graphs) {
    // num_graphs is copied in the initializer; every other member is copied by AssignMember.
    BuilderOps::for_each_member_pair(*this, other, BuilderOps::AssignMember{});
}

BatchBuilder::BatchEncoding& BatchBuilder::BatchEncoding::operator=(const BatchEncoding& other) {
    // The copy is made before *this is touched, so a copy that throws leaves the target as it was.
    BatchEncoding copy(other);
    return *this = std::move(copy);
}

BatchBuilder::BatchBuilder() : book_(std::make_unique<Bookkeeping>()) {}
BatchBuilder::~BatchBuilder() = default;

// Delegating to the default constructor gives this object its own Bookkeeping first, so after the
// swap `other` holds a fresh empty builder with a valid book_ rather than a null one.
BatchBuilder::BatchBuilder(BatchBuilder&& other) noexcept : BatchBuilder() { BuilderOps::swap_all(*this, other); }

BatchBuilder& BatchBuilder::operator=(BatchBuilder&& other) noexcept {
    if (this != &other) {
        // The old contents leave with `taken`; `other` is left empty.
        BatchBuilder taken(std::move(other));
        BuilderOps::swap_all(*this, taken);
    }
    return *this;
}

// The old contents, buffers included, are destroyed with the temporary that takes them in the
// assignment.
void BatchBuilder::reset() { *this = BatchBuilder{}; }

void BatchBuilder::add_nodes(std::string_view node_type, std::int64_t count) {
    BuilderOps::declaring(*this, [&] { BuilderOps::add_nodes(*this, node_type_slot(node_type), count); });
}

void BatchBuilder::add_edge(std::string_view src, std::string_view rel, std::string_view dst, std::int64_t src_index,
                            std::int64_t dst_index) {
    // One edge is written as two one-element spans over the parameters, so it takes the same path
    // and checks as add_edges.
    add_edges(src, rel, dst, std::span<const std::int64_t>(&src_index, 1), std::span<const std::int64_t>(&dst_index, 1));
}

void BatchBuilder::add_edges(std::string_view src, std::string_view rel, std::string_view dst,
                             std::span<const std::int64_t> src_indices, std::span<const std::int64_t> dst_indices) {
    BuilderOps::declaring(*this, [&] {
        BuilderOps::add_edges(*this, edge_type_slot(src, rel, dst), src_indices, dst_indices);
    });
}

void BatchBuilder::add_node_features(std::string_view node_type, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    BuilderOps::declaring(*this, [&] {
        BuilderOps::add_node_features(*this, node_type_slot(node_type), attr, values, width);
    });
}

void BatchBuilder::add_edge_features(std::string_view src, std::string_view rel, std::string_view dst,
                                     std::string_view attr, std::span<const float> values, std::int32_t width) {
    BuilderOps::declaring(*this, [&] {
        BuilderOps::add_edge_features(*this, edge_type_slot(src, rel, dst), attr, values, width);
    });
}

void BatchBuilder::set_node_names(std::string_view node_type, std::vector<std::string> names) {
    BuilderOps::declaring(*this, [&] { BuilderOps::set_node_names(*this, node_type, std::move(names)); });
}

void BatchBuilder::set_object_names(std::vector<std::string> names) {
    BuilderOps::set_object_names(*this, std::move(names));
}

void BatchBuilder::set_graph_kind(std::string kind) {
    // Both copies of the kind are written only after the check passes. schema.graph_kind is copied
    // from `kind` before `kind` is moved into graph_kind, and the two statements must stay in that
    // order.
    check_no_nul("graph kind", kind);
    schema.graph_kind = kind;
    graph_kind = std::move(kind);
}

void BatchBuilder::set_schema_flag(std::string key, bool value) {
    check_no_nul("schema flag", key);
    // The key is copied into schema.flags before it is moved, for the same reason as in
    // set_graph_kind.
    schema.flags[key] = value;
    schema_flags[std::move(key)] = value;
}

void BatchBuilder::next_graph() { BuilderOps::next_graph(*this); }

void BatchBuilder::register_field(std::string key, GraphFieldSpec spec) {
    BuilderOps::register_field(*this, std::move(key), std::move(spec));
}

GraphFieldSpec BatchBuilder::get_graph_field_spec(std::string_view key) const {
    auto it = graph_fields.find(key);
    // An unknown key goes to field_not_registered. A found key returns a copy of its spec.
    if (it == graph_fields.end()) field_not_registered(key);
    return it->second.spec;
}

void BatchBuilder::set_field(std::string_view key, std::span<const float> values) {
    BuilderOps::writable(*this);
    // The key is resolved only after writable has accepted the builder.
    BuilderOps::set_field(*this, BuilderOps::field_index(*this, key), values);
}

void BatchBuilder::set_field(std::string_view key, std::span<const std::int64_t> values) {
    BuilderOps::writable(*this);
    BuilderOps::set_field(*this, BuilderOps::field_index(*this, key), values);
}

std::vector<std::string> BatchBuilder::field_keys() const {
    std::vector<std::string> keys;
    keys.reserve(graph_fields.size());
    // Keys come out in graph_fields' iteration order, the same order that field_specs uses.
    for (const auto& [key, storage] : graph_fields) keys.push_back(key);
    return keys;
}

KeyOrderedMap<GraphFieldSpec> BatchBuilder::field_specs() const {
    KeyOrderedMap<GraphFieldSpec> specs;
    for (const auto& [key, storage] : graph_fields) specs.emplace(key, storage.spec);
    return specs;
}

void BatchBuilder::declare_node_type(std::string_view node_type, std::optional<std::int32_t> feature_dim) {
    // Both checks run before the builder changes. For example, a type declared with dim 4 may be
    // declared again with 4 or with no dim, but declaring it with 8 throws. Leaving the dim out
    // keeps any dim already recorded.
    if (feature_dim) {
        if (*feature_dim < 0)
            throw std::invalid_argument(
                fmt::format("Feature dim of node type '{}' must be non-negative, got {}", node_type, *feature_dim));
        if (auto it = node_feature_dims.find(node_type); it != node_feature_dims.end() && it->second != *feature_dim)
            throw std::invalid_argument(fmt::format("Node type '{}' has feature dim {}, got {}", node_type, it->second,
                                                    *feature_dim));
    }
    node_type_slot(node_type);
    if (feature_dim) node_feature_dims[std::string(node_type)] = *feature_dim;
}

void BatchBuilder::declare_edge_type(std::string_view src, std::string_view rel, std::string_view dst) {
    edge_type_slot(src, rel, dst);
}

void BatchBuilder::set_graph_attr(std::string key, GraphAttrValue value) {
    BuilderOps::writable(*this);
    check_new_graph_attr(*this, key);
    // Like the other graph-level setters, this makes room first, then changes the attribute, then
    // marks the open graph as touched.
    BuilderOps::make_room_to_touch(*this);
    graph_attrs[std::move(key)] = std::move(value);
    BuilderOps::touch(*this);
}

void BatchBuilder::append_graph_attr(std::string key, GraphAttrValue value) {
    BuilderOps::writable(*this);
    auto it = graph_attrs.find(key);
    // Only an existing key with a value of alternative 2 or higher is extended. Any other case
    // goes through the same path as set_graph_attr.
    if (it != graph_attrs.end() && value.index() >= 2) {
        if (it->second.index() != value.index())
            throw std::invalid_argument("Graph attr '" + key + "' cannot be extended with a value of another type");
        BuilderOps::make_room_to_touch(*this);
        std::visit(
            [&](auto& existing) {
                using V = std::decay_t<decltype(existing)>;
                // Only the two vector alternatives grow, by moving the new elements onto the end,
                // so {1, 2} appended with {3} becomes {1, 2, 3}. Any other alternative at index 2
                // or higher is left as it was, although the graph is still touched.
                if constexpr (std::is_same_v<V, std::vector<std::int64_t>> ||
                              std::is_same_v<V, std::vector<std::string>>) {
                    auto& more = std::get<V>(value);
                    existing.insert(existing.end(), std::make_move_iterator(more.begin()),
                                    std::make_move_iterator(more.end()));
                }
            },
            it.value());
        BuilderOps::touch(*this);
        return;
    }
    check_new_graph_attr(*this, key);
    BuilderOps::make_room_to_touch(*this);
    graph_attrs[std::move(key)] = std::move(value);
    BuilderOps::touch(*this);
}

void BatchBuilder::add_target_names(std::span<const std::string> names) {
    BuilderOps::writable(*this);
    BuilderOps::make_room_to_touch(*this);
    // The names are copied and appended after those already present, in the order given.
    target_names.insert(target_names.end(), names.begin(), names.end());
    BuilderOps::touch(*this);
}

void BatchBuilder::add_target_name_source(std::shared_ptr<TargetNameSource> source) {
    BuilderOps::writable(*this);
    BuilderOps::make_room_to_touch(*this);
    target_name_sources.push_back(std::move(source));
    BuilderOps::touch(*this);
}

void BatchBuilder::append_batch_encoding(const BatchEncoding& encoding) { BuilderOps::append(*this, encoding); }

void BatchBuilder::load_from_batch_encoding(const BatchEncoding& encoding) { BuilderOps::load(*this, encoding); }

BatchBuilder::BatchEncoding BatchBuilder::build() { return BuilderOps::build(*this); }
BatchBuilder::BatchEncoding BatchBuilder::build_and_reset() { return BuilderOps::build_and_reset(*this); }

void BatchBuilder::prepare_export() { BuilderOps::prepare_export(*this); }

// The open graph counts only once it has been touched. For example, 3 closed graphs and a touched
// open one give 4.
std::int64_t BatchBuilder::num_graphs() const { return book_->closed + (book_->touched ? 1 : 0); }

std::int64_t BatchBuilder::open_graph_node_count(std::string_view node_type) const {
    const Bookkeeping& k = *book_;
    // An untouched open graph, or a type never declared, has no nodes in the open graph.
    if (!k.touched) return 0;
    auto it = k.node_index.find(node_type);
    if (it == k.node_index.end()) return 0;
    const auto& ptr = ptrs.nth(k.nodes[it->second].ptr_index)->second;
    // ptr holds running node offsets, and its entry at position `closed` is where the open graph
    // begins. For example, with ptr {0, 3, 5, 9} and 2 closed graphs, the open graph has 9 - 5 = 4
    // nodes.
    return ptr.back() - ptr[static_cast<std::size_t>(k.closed)];
}

std::size_t BatchBuilder::node_type_slot(std::string_view node_type) { return BuilderOps::node_slot(*this, node_type); }

std::size_t BatchBuilder::edge_type_slot(std::string_view src, std::string_view rel, std::string_view dst) {
    return BuilderOps::edge_slot(*this, src, rel, dst);
}

// Unlike the feature writers, the slot forms of add_nodes and add_edges are not wrapped in
// declaring.
void BatchBuilder::add_nodes(std::size_t node_slot, std::int64_t count) { BuilderOps::add_nodes(*this, node_slot, count); }

void BatchBuilder::add_edges(std::size_t edge_slot, std::span<const std::int64_t> src_indices,
                             std::span<const std::int64_t> dst_indices) {
    BuilderOps::add_edges(*this, edge_slot, src_indices, dst_indices);
}

// The handle writers may declare a column on their way, as the named ones do.
void BatchBuilder::add_node_features(std::size_t node_slot, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    BuilderOps::declaring(*this, [&] { BuilderOps::add_node_features(*this, node_slot, attr, values, width); });
}

std::span<float> BatchBuilder::add_zeroed_node_features(std::size_t node_slot, std::string_view attr,
                                                        std::int64_t rows, std::int32_t width) {
    return BuilderOps::declaring(
        *this, [&] { return BuilderOps::add_zeroed_node_features(*this, node_slot, attr, rows, width); });
}

void BatchBuilder::add_edge_features(std::size_t edge_slot, std::string_view attr, std::span<const float> values,
                                     std::int32_t width) {
    BuilderOps::declaring(*this, [&] { BuilderOps::add_edge_features(*this, edge_slot, attr, values, width); });
}

std::size_t BatchBuilder::field_slot(std::string_view key) {
    // The slot form of set_field skips writable, so this check, made when the slot is obtained, is
    // the one those writes rely on.
    BuilderOps::writable(*this);
    return BuilderOps::field_index(*this, key);
}

void BatchBuilder::set_field(std::size_t field_slot, std::span<const float> values) {
    // field_at resolves a slot that field_slot returned earlier. No name lookup happens here.
    BuilderOps::set_field(*this, BuilderOps::field_at(*this, field_slot), values);
}

void BatchBuilder::set_field(std::size_t field_slot, std::span<const std::int64_t> values) {
    BuilderOps::set_field(*this, BuilderOps::field_at(*this, field_slot), values);
}

}  // namespace vantrel
