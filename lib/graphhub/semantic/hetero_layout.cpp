/*
 * Precomputes, per vocabulary, the relations sorted by name, which argument slots are objects, and
 * per-relation counts of object and symbol slots. stage_hetero_graph then turns one state's
 * relation instances into a thread-local HeteroGraph with object, symbol and hyperedge nodes, and
 * two edge lists (object to hyperedge, symbol to hyperedge) grouped by relation through a counting
 * sort. Writing resolves node and edge type slots lazily in a HeteroSlots, then adds nodes,
 * features, edges, names, target fields and the family flag. States go either straight into a
 * builder or through a HeteroBatchWriter, which is followed by next_graph.
 */
#include "vantrel/semantic/hetero_layout.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/semantic/hetero_batch_writer.hpp"
#include "vantrel/semantic/relation_merge.hpp"

namespace vantrel {

// Symbols get a node type of their own, so the name may not coincide with the object or hyperedge
// node type.
void check_symbol_type_id(std::string_view engine_name, std::string_view symbol_type) {
    check_relation_name_option(engine_name, "symbol_type_id", symbol_type);
    if (symbol_type == kObjectNodeType || symbol_type == kHyperedgeNodeType)
        throw std::invalid_argument(
            fmt::format("{}: symbol_type_id '{}' names another node type of the encoding", engine_name, symbol_type));
}

std::shared_ptr<const HeteroLayout> make_hetero_layout(std::shared_ptr<const SemanticVocabulary> vocab,
                                                       HeteroLayoutOptions options) {
    auto layout = std::make_shared<HeteroLayout>();
    const SemanticVocabulary& v = *vocab;
    const std::size_t R = v.num_relations();
    layout->by_name.resize(R);
    // Relation indices are sorted by name, so edge types are later registered in name order; names
    // ["on","clear","at"] give by_name [2,1,0].
    std::iota(layout->by_name.begin(), layout->by_name.end(), 0);
    const auto name = [&](std::int32_t r) -> const std::string& { return v.names[static_cast<std::size_t>(r)]; };
    std::sort(layout->by_name.begin(), layout->by_name.end(),
              [&](std::int32_t a, std::int32_t b) { return name(a) < name(b); });
    layout->object_slots.assign(R, 0);
    layout->symbol_slots.assign(R, 0);
    layout->slot_is_object.resize(v.slot_roles.size());
    // slot_role_offsets has R+1 entries, and relation r owns the slots from offsets[r] up to
    // offsets[r+1]. Roles [object, symbol, object] give object_slots 2 and symbol_slots 1.
    for (std::size_t r = 0; r < R; ++r)
        for (auto k = v.slot_role_offsets[r]; k < v.slot_role_offsets[r + 1]; ++k) {
            const bool object = v.slot_roles[static_cast<std::size_t>(k)] == static_cast<std::int64_t>(SlotRole::object);
            layout->slot_is_object[static_cast<std::size_t>(k)] = object;
            ++(object ? layout->object_slots : layout->symbol_slots)[r];
        }
    layout->arities = relation_arity_map(v);
    layout->targets = target_fields(options.symbol_type);
    layout->vocab = std::move(vocab);
    layout->options = std::move(options);
    return layout;
}

void stage_hetero_graph(const HeteroLayout& layout, std::int64_t objects, std::int64_t total,
                        std::span<const float> role_rows, const RelationInstances& instances, HeteroGraph& out) {
    const SemanticVocabulary& v = *layout.vocab;
    const std::size_t R = v.num_relations();
    const auto& rels = instances.relations;
    out.objects = objects;
    out.symbols = total - objects;
    out.hyperedges = static_cast<std::int64_t>(rels.size());
    out.object_x.assign(static_cast<std::size_t>(objects), 1.0f);
    // role_rows holds kNumSlotRoles floats per node, objects first. Each object gets a constant
    // feature of 1, and the symbols take the remaining rows.
    out.symbol_x.assign(role_rows.begin() + static_cast<std::ptrdiff_t>(objects * kNumSlotRoles), role_rows.end());

    auto& hyper = out.hyperedge_begin;
    auto& obj = out.object_begin;
    auto& sym = out.symbol_begin;
    // Counting sort: each relation's instance count lands in hyper[r+1], and the loop below turns
    // the counts into prefix sums. The object and symbol offsets grow by count times that
    // relation's slot count. Two instances of a one-object-slot relation and one of a two-slot
    // relation give hyper [0,2,3] and obj [0,2,4].
    hyper.assign(R + 1, 0);
    for (auto r : rels) ++hyper[static_cast<std::size_t>(r) + 1];
    obj.assign(R + 1, 0);
    sym.assign(R + 1, 0);
    for (std::size_t r = 0; r < R; ++r) {
        const auto count = hyper[r + 1];
        hyper[r + 1] = hyper[r] + count;
        obj[r + 1] = obj[r] + count * layout.object_slots[r];
        sym[r + 1] = sym[r] + count * layout.symbol_slots[r];
    }
    out.object_src.resize(static_cast<std::size_t>(obj[R]));
    out.object_dst.resize(static_cast<std::size_t>(obj[R]));
    out.symbol_src.resize(static_cast<std::size_t>(sym[R]));
    out.symbol_dst.resize(static_cast<std::size_t>(sym[R]));

    // Write cursors per relation.
    thread_local std::vector<std::int64_t> next_hyper, next_obj, next_sym;
    // Each cursor starts at its relation's first position; end()-1 drops the total.
    next_hyper.assign(hyper.begin(), hyper.end() - 1);
    next_obj.assign(obj.begin(), obj.end() - 1);
    next_sym.assign(sym.begin(), sym.end() - 1);
    std::int64_t* const obj_src = out.object_src.data();
    std::int64_t* const obj_dst = out.object_dst.data();
    std::int64_t* const sym_src = out.symbol_src.data();
    std::int64_t* const sym_dst = out.symbol_dst.data();
    const std::uint8_t* const is_object = layout.slot_is_object.data();
    // args lists each instance's arguments in instance order. The loop consumes exactly
    // encoded_arities[r] values per instance, so args must match rels exactly.
    const std::int64_t* arg = instances.args.data();
    for (auto rel : rels) {
        const auto r = static_cast<std::size_t>(rel);
        // Hyperedges are numbered by their position in the relation-index-grouped order, not in
        // input order.
        const auto h = next_hyper[r]++;
        auto o = next_obj[r];
        auto y = next_sym[r];
        const std::uint8_t* role = is_object + v.slot_role_offsets[r];
        for (auto k = v.encoded_arities[r]; k > 0; --k, ++arg, ++role) {
            if (*role) {
                obj_src[o] = *arg;
                obj_dst[o++] = h;
            } else {
                // Symbol node ids follow the objects, so subtracting objects gives the index
                // within the symbol type; with objects 3, argument 5 becomes symbol 2.
                sym_src[y] = *arg - objects;
                sym_dst[y++] = h;
            }
        }
        next_obj[r] = o;
        next_sym[r] = y;
    }
}

// names holds the object names first and then the symbol names. The symbol part is moved out,
// leaving those strings moved-from, and object_names points at the caller's vector, which must
// outlive the write. Without export_names, object_names stays null and no names are written.
void stage_hetero_names(const HeteroLayout& layout, std::vector<std::string>& names,
                        const std::vector<std::string>& object_names, HeteroGraph& out) {
    out.object_names = nullptr;
    out.symbol_names.clear();
    if (!layout.options.export_names) return;
    const auto objects = static_cast<std::ptrdiff_t>(object_names.size());
    out.symbol_names.assign(std::make_move_iterator(names.begin() + objects), std::make_move_iterator(names.end()));
    out.object_names = &object_names;
}

void stage_hetero_state_names_and_targets(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                                          const SemanticStateScratch& state, HeteroGraph& out) {
    const SemanticVocabulary& v = *layout.vocab;
    // Reused across calls on the thread; semantic_state_node_names refills it.
    thread_local std::vector<std::string> names;
    stage_hetero_targets(state.nodes.objects, state.targets,
                         [&](const SemanticTarget& t) { return semantic_target_text(v, input, t); }, out);
    // The target texts are formatted once, for both the target names and the node names.
    if (layout.options.export_names) semantic_state_node_names(v, input, state, names, &out.target_names);
    stage_hetero_names(layout, names, input.objects, out);
}

// Reads the builder without writing it. It rejects conflicting target field specs, feature widths
// other than 1 for objects and kNumSlotRoles for symbols, any hyperedge features, and an open
// graph that already holds nodes of these types.
void check_hetero_builder(const HeteroLayout& layout, const BatchBuilder& builder) {
    const std::string& engine = layout.vocab->engine_name;
    check_i64_fields(engine, builder, layout.targets);
    const std::pair<std::string_view, std::int32_t> widths[] = {
        {kObjectNodeType, 1}, {layout.options.symbol_type, static_cast<std::int32_t>(kNumSlotRoles)}};
    for (const auto& [type, width] : widths)
        if (auto it = builder.node_feature_dims.find(type); it != builder.node_feature_dims.end() && it->second != width)
            throw std::invalid_argument(fmt::format("{}: the builder's node type '{}' has feature dim {}, not {}", engine,
                                                    type, it->second, width));
    if (builder.node_feature_dims.find(kHyperedgeNodeType) != builder.node_feature_dims.end())
        throw std::invalid_argument(
            fmt::format("{}: the builder's node type '{}' has features; hyperedge nodes have none", engine,
                        kHyperedgeNodeType));
    for (std::string_view type : {kObjectNodeType, std::string_view(layout.options.symbol_type), kHyperedgeNodeType})
        if (builder.open_graph_node_count(type) > 0)
            throw std::invalid_argument(fmt::format(
                "{}: the builder's open graph already holds nodes of type '{}'; call next_graph() after each "
                "encoded graph",
                engine, type));
}

void write_hetero_nodes_and_edges(const HeteroLayout& layout, const HeteroGraph& graph, HeteroSlots& slots,
                                  BatchBuilder& builder) {
    const SemanticVocabulary& v = *layout.vocab;
    const HeteroLayoutOptions& o = layout.options;
    // The cached slots are indices into this builder, so a HeteroSlots should go with one builder
    // only.
    if (!slots.node_types_resolved) {
        slots.object_type = builder.node_type_slot(kObjectNodeType);
        slots.symbol_type = builder.node_type_slot(o.symbol_type);
        slots.hyperedge_type = builder.node_type_slot(kHyperedgeNodeType);
        slots.node_types_resolved = true;
    }
    builder.add_nodes(slots.object_type, graph.objects);
    builder.add_nodes(slots.symbol_type, graph.symbols);
    builder.add_nodes(slots.hyperedge_type, graph.hyperedges);
    builder.add_node_features(slots.object_type, "x", graph.object_x, 1);
    builder.add_node_features(slots.symbol_type, "x", graph.symbol_x, static_cast<std::int32_t>(kNumSlotRoles));

    // Two slots per relation: 2r for the object part and 2r+1 for the symbol part, -1 until
    // resolved. resize keeps the slots already resolved.
    slots.edge_slot.resize(2 * v.num_relations(), -1);
    const std::span<const std::int64_t> object_src(graph.object_src), object_dst(graph.object_dst);
    const std::span<const std::int64_t> symbol_src(graph.symbol_src), symbol_dst(graph.symbol_dst);
    for (auto rel : layout.by_name) {
        const auto r = static_cast<std::size_t>(rel);
        const bool has_instances = graph.hyperedge_begin[r + 1] > graph.hyperedge_begin[r];
        // A relation without instances is skipped unless include_empty_edge_types is set; in that
        // case it is registered with no edges.
        if (!has_instances && !o.include_empty_edge_types) continue;
        for (int part = 0; part < 2; ++part) {
            // A part whose relation has no slots of that kind never gets an edge type.
            if ((part == 0 ? layout.object_slots : layout.symbol_slots)[r] == 0) continue;
            const auto& begin = part == 0 ? graph.object_begin : graph.symbol_begin;
            const auto first = static_cast<std::size_t>(begin[r]);
            const auto count = static_cast<std::size_t>(begin[r + 1] - begin[r]);
            auto& slot = slots.edge_slot[2 * r + static_cast<std::size_t>(part)];
            // An empty write only registers the edge type, which the first one has done.
            if (count == 0 && slot >= 0) continue;
            if (slot < 0)
                slot = static_cast<std::int64_t>(builder.edge_type_slot(part == 0 ? kObjectNodeType : o.symbol_type,
                                                                        v.names[r], kHyperedgeNodeType));
            builder.add_edges(static_cast<std::size_t>(slot), (part == 0 ? object_src : symbol_src).subspan(first, count),
                              (part == 0 ? object_dst : symbol_dst).subspan(first, count));
        }
    }
}

void write_hetero_graph(const HeteroLayout& layout, HeteroGraph& graph, HeteroSlots& slots, BatchBuilder& builder) {
    const HeteroLayoutOptions& o = layout.options;
    // After the first call this only finds the fields already registered.
    register_i64_fields(builder, layout.targets);
    write_hetero_nodes_and_edges(layout, graph, slots, builder);
    if (graph.object_names != nullptr) {
        builder.set_node_names(kObjectNodeType, *graph.object_names);
        // symbol_names is moved out, so the graph's names are spent after this write.
        builder.set_node_names(o.symbol_type, std::move(graph.symbol_names));
        builder.set_object_names(*graph.object_names);
    }
    // Binds by position, relying on the order target_fields returns.
    const auto& [num_targets, target_index, target_source] = layout.targets;
    set_i64_field(builder, num_targets.key, static_cast<std::int64_t>(graph.target_index.size()));
    set_i64_field(builder, target_index.key, graph.target_index);
    set_i64_field(builder, target_source.key, graph.target_source);
    if (!graph.target_names.empty()) builder.add_target_names(graph.target_names);
    raise_schema_flag(builder, o.family_flag);
}

// Returns a thread-local graph that stays valid until the next staging on this thread. Without
// names, object_names is null and the caller supplies the names.
HeteroGraph& stage_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                                const SemanticStateScratch& state, bool with_names) {
    thread_local std::vector<float> roles;
    thread_local HeteroGraph graph;
    semantic_state_role_features(*layout.vocab, state.nodes, roles);
    stage_hetero_graph(layout, state.nodes.objects, state.nodes.total, roles, state.instances, graph);
    if (with_names) {
        stage_hetero_state_names_and_targets(layout, input, state, graph);
    } else {
        graph.object_names = nullptr;
        graph.symbol_names.clear();
        stage_hetero_targets(state.nodes.objects, state.targets,
                             [&](const SemanticTarget& t) { return semantic_target_text(*layout.vocab, input, t); },
                             graph);
    }
    return graph;
}

void write_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                        const SemanticStateScratch& state, HeteroSlots& slots, BatchBuilder& builder,
                        bool into_callers_builder) {
    HeteroGraph& graph = stage_hetero_state(layout, input, state, true);
    // The check runs after staging and before any write, and only for a builder the caller owns.
    if (into_callers_builder) check_hetero_builder(layout, builder);
    write_hetero_graph(layout, graph, slots, builder);
}

void write_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                        const SemanticStateScratch& state, HeteroBatchWriter& writer) {
    // Staged without names because the writer appends them from input and state; next_graph then
    // closes the graph.
    HeteroGraph& graph = stage_hetero_state(layout, input, state, false);
    const HeteroBatchWriter::StateNames names{input, state};
    writer.write(graph, &names);
    writer.next_graph();
}

}  // namespace vantrel
