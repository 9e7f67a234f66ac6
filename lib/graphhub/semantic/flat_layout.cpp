/*
 * Lays out the relation tuples and targets of flat graphs and writes them into a BatchBuilder as
 * graph fields. layout_flat_tuples and stage_flat_state fill a FlatGraph. For a caller's builder,
 * check_flat_builder validates it before any write, and write_flat_graph then registers the
 * fields, writes the content and sets the flags. FlatBatchWriter owns a private builder for a
 * batch of known size: it registers the fields on the first graph, writes each graph and closes
 * it, and reserves capacity ahead. Its finish and finalize_flat_batch attach the relation tables
 * as graph attributes. finalize_flat_batch also validates the kind, the relation count and the
 * tuple ids of an encoding produced elsewhere.
 */
#include "vantrel/semantic/flat_layout.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "vantrel/buffer_stock.hpp"
#include "vantrel/semantic/field_keys.hpp"

namespace vantrel {

namespace {

struct FlatField {
    const char* key;
    GraphFieldSpec spec;
};

// Without an increment, a scalar per graph is a dim of 1; only the relation counts widen dim.
GraphFieldSpec i64_spec(GraphFieldMode mode, GraphFieldInc inc = {}, std::int32_t dim = 1) {
    GraphFieldSpec spec;
    spec.dtype = GraphFieldDType::I64;
    spec.mode = mode;
    spec.dim = dim;
    spec.inc = std::move(inc);
    return spec;
}

using namespace semantic_fields;

// Positions of the fields in fixed_fields() and in FlatFieldSlots, where flat_relation_counts
// follows them.
constexpr std::size_t kNumTuplesSlot = 0, kNumArgsSlot = 1, kTupleRelationSlot = 2, kTupleArgStartSlot = 3,
                      kTupleArgsSlot = 4, kNumTargetsSlot = 5, kTargetIndexSlot = 6, kTargetSourceSlot = 7,
                      kRelationCountsSlot = 8;
// Keeps the slot array sized to the fixed fields plus the relation-counts slot.
static_assert(std::tuple_size_v<FlatFieldSlots> == kRelationCountsSlot + 1);

// Offset sources come before the fields shifted by them.
const std::array<FlatField, kRelationCountsSlot>& fixed_fields() {
    // STACK fields give one row per graph; CAT fields are concatenated. On merge, arg starts shift
    // by the running total of flat_num_args, while tuple args and target indices shift by the node
    // offset of the flat node type.
    static const std::array<FlatField, kRelationCountsSlot> fields = {{
        {kFlatNumTuples, i64_spec(GraphFieldMode::STACK)},
        {kFlatNumArgs, i64_spec(GraphFieldMode::STACK)},
        {kFlatTupleRelation, i64_spec(GraphFieldMode::CAT)},
        {kFlatTupleArgStart,
         i64_spec(GraphFieldMode::CAT, GraphFieldInc{GraphFieldInc::Kind::FIELD_OFFSET, "", kFlatNumArgs})},
        {kFlatTupleArgs, i64_spec(GraphFieldMode::CAT,
                              GraphFieldInc{GraphFieldInc::Kind::NODE_OFFSET, std::string(kFlatNodeType), ""})},
        {kNumTargets, i64_spec(GraphFieldMode::STACK)},
        {kTargetIndex, i64_spec(GraphFieldMode::CAT,
                                GraphFieldInc{GraphFieldInc::Kind::NODE_OFFSET, std::string(kFlatNodeType), ""})},
        {kTargetSource, i64_spec(GraphFieldMode::CAT)},
    }};
    return fields;
}

// One STACK row of R counts per graph, so the spec differs for every relation count.
GraphFieldSpec relation_counts_spec(std::size_t relations) {
    return i64_spec(GraphFieldMode::STACK, {}, static_cast<std::int32_t>(relations));
}

// A missing key passes; a key that is present but has a different spec throws.
void check_field(const SemanticVocabulary& vocab, const BatchBuilder& builder, std::string_view key,
                 const GraphFieldSpec& spec) {
    auto it = builder.graph_fields.find(key);
    if (it != builder.graph_fields.end() && !(it->second.spec == spec))
        throw std::invalid_argument(
            fmt::format("{}: the builder's graph field '{}' is registered with another spec", vocab.engine_name, key));
}

// The handle of the field, registered first when the builder lacks it.
std::size_t ensure_field(BatchBuilder& builder, const char* key, const GraphFieldSpec& spec) {
    if (builder.graph_fields.find(std::string_view(key)) == builder.graph_fields.end())
        builder.register_field(key, spec);
    return builder.field_slot(key);
}

void set_i64(BatchBuilder& builder, std::size_t field, const std::vector<std::int64_t>& values) {
    builder.set_field(field, std::span<const std::int64_t>(values));
}

void set_i64(BatchBuilder& builder, std::size_t field, std::int64_t value) {
    builder.set_field(field, std::span<const std::int64_t>(&value, 1));
}

// Writes the flag only when it is missing or false.
void set_flag(BatchBuilder& builder, const std::string& key) {
    auto it = builder.schema_flags.find(key);
    if (it == builder.schema_flags.end() || !it->second) builder.set_schema_flag(key, true);
}

const std::string& feature_column_key() {
    static const std::string key = column_key(kFlatNodeType, "x");
    return key;
}

// Reserves only when the field currently holds an i64 vector; other value kinds are left alone.
void reserve_field(BatchBuilder& builder, std::size_t field, std::size_t values) {
    if (auto* v = std::get_if<std::vector<std::int64_t>>(&builder.graph_fields.nth(field).value().values))
        reserve_stocked(*v, values);
}

// slots starts value-initialized. When there are no relations, the relation-counts slot stays 0
// and is never read, because every use is guarded by num_relations() > 0.
FlatFieldSlots register_flat_fields(const SemanticVocabulary& vocab, BatchBuilder& builder) {
    FlatFieldSlots slots{};
    for (std::size_t i = 0; i < fixed_fields().size(); ++i)
        slots[i] = ensure_field(builder, fixed_fields()[i].key, fixed_fields()[i].spec);
    const std::size_t R = vocab.num_relations();
    if (R > 0) slots[kRelationCountsSlot] = ensure_field(builder, kFlatRelationCounts, relation_counts_spec(R));
    return slots;
}

void set_flat_flags(BatchBuilder& builder, const std::string& family_flag) {
    set_flag(builder, family_flag);
    static const std::string flat_relations(kFlatRelationsFlag);
    set_flag(builder, flat_relations);
}

// Whose builder a graph goes into. A caller's is written through its writers only. The
// builder private to one encode call, whose open graph never held anything before, may get
// names built straight onto the end of its name lists and its target names moved there, and
// empty per-graph pieces of the concatenated fields are left out (they add no rows).
enum class BuilderOwner { caller, engine };

// For example, an empty tuple_args is skipped for the engine's builder but still set for a
// caller's builder.
void set_cat_i64(BatchBuilder& builder, std::size_t field, const std::vector<std::int64_t>& values,
                 BuilderOwner owner) {
    if (!values.empty() || owner == BuilderOwner::caller) set_i64(builder, field, values);
}

// Finds or creates the flat node-type name list, so names can be appended in place.
std::vector<std::string>& flat_node_names(BatchBuilder& builder) {
    auto it = builder.node_names.find(kFlatNodeType);
    if (it == builder.node_names.end())
        it = builder.node_names.emplace(std::string(kFlatNodeType), std::vector<std::string>{}).first;
    return it.value();
}

// Nodes, features, names and field values of the staged graph; its names are moved out, or
// with `names` (the engine's own builder only) built in place.
void write_flat_content(const SemanticVocabulary& vocab, FlatGraph& graph, std::size_t node_slot,
                        const FlatFieldSlots& fields, BuilderOwner owner, BatchBuilder& builder,
                        const FlatBatchWriter::StateNames* names = nullptr) {
    builder.add_nodes(node_slot, graph.num_nodes);
    // Feature width is kNumSlotRoles per node; check_flat_builder refuses a builder whose flat
    // node type has another width.
    builder.add_node_features(node_slot, "x", graph.x, static_cast<std::int32_t>(kNumSlotRoles));
    if (names != nullptr) {
        // Passes target_names so that names can be filled into it too, before the targets are
        // moved out below.
        append_semantic_state_node_names(vocab, names->input, names->state, flat_node_names(builder),
                                         &graph.target_names);
        builder.object_names.insert(builder.object_names.end(), names->input.objects.begin(),
                                    names->input.objects.end());
    } else if (graph.object_names != nullptr) {
        builder.set_node_names(kFlatNodeType, std::move(graph.node_names));
        builder.set_object_names(*graph.object_names);
    }
    // Per-graph counts are written as STACK scalars; tuples are counted through tuple_relation and
    // args through tuple_args.
    set_i64(builder, fields[kNumTuplesSlot], static_cast<std::int64_t>(graph.tuple_relation.size()));
    set_i64(builder, fields[kNumArgsSlot], static_cast<std::int64_t>(graph.tuple_args.size()));
    set_cat_i64(builder, fields[kTupleRelationSlot], graph.tuple_relation, owner);
    set_cat_i64(builder, fields[kTupleArgStartSlot], graph.tuple_arg_start, owner);
    set_cat_i64(builder, fields[kTupleArgsSlot], graph.tuple_args, owner);
    if (vocab.num_relations() > 0) set_i64(builder, fields[kRelationCountsSlot], graph.relation_counts);
    set_i64(builder, fields[kNumTargetsSlot], static_cast<std::int64_t>(graph.target_index.size()));
    set_cat_i64(builder, fields[kTargetIndexSlot], graph.target_index, owner);
    set_cat_i64(builder, fields[kTargetSourceSlot], graph.target_source, owner);
    // A graph without targets adds no target names.
    if (graph.target_names.empty()) return;
    if (owner == BuilderOwner::caller) {
        builder.add_target_names(graph.target_names);
    } else {
        // Moves the names and then clears the husk, so the scratch graph holds no moved-from
        // strings at the next staging.
        builder.target_names.insert(builder.target_names.end(), std::make_move_iterator(graph.target_names.begin()),
                                    std::make_move_iterator(graph.target_names.end()));
        graph.target_names.clear();
    }
}

// The add-only part of finalising: the relation tables as graph attributes and the flag.
void attach_flat_tables(const SemanticVocabulary& vocab, BatchBuilder::BatchEncoding& encoding) {
    auto& attrs = encoding.graph_attrs;
    attrs["flat_relation_names"] = vocab.names;
    attrs["flat_relation_encoded_arities"] = vocab.encoded_arities;
    attrs["flat_relation_sources"] = vocab.sources;
    attrs["flat_relation_slot_roles"] = vocab.slot_roles;
    attrs["flat_relation_slot_role_offsets"] = vocab.slot_role_offsets;
    attrs["flat_slot_role_names"] = vocab.slot_role_names;
    // The flag is set both in the encoding's own flags and in its schema.
    encoding.schema_flags[std::string(kFlatRelationsFlag)] = true;
    encoding.schema.flags[std::string(kFlatRelationsFlag)] = true;
}

}  // namespace

// Expects every relation id to lie within the vocabulary and args to hold exactly the sum of the
// encoded arities of rels, in order. For example, with rels [1,0,1], arities [2,1] and counts
// [1,2], emission order gives arg_start [0,2,3]. Relation-major order gives relation [0,1,1] and
// arg_start [0,1,3]: tuple 1's single arg moves to position 0, and tuple 0's two args move to
// positions 1 and 2.
void layout_flat_tuples(const SemanticVocabulary& vocab, const RelationInstances& instances, bool relation_major,
                        FlatGraph& out) {
    const auto& rels = instances.relations;
    const auto& arity = vocab.encoded_arities;
    const std::size_t T = rels.size();
    out.relation_counts.assign(vocab.num_relations(), 0);
    for (auto r : rels) ++out.relation_counts[static_cast<std::size_t>(r)];
    out.tuple_relation.resize(T);
    out.tuple_arg_start.resize(T);
    out.tuple_args.resize(instances.args.size());
    // In emission order, each tuple's args start where the previous tuple's end, and args are
    // copied unchanged.
    if (!relation_major) {
        std::int64_t start = 0;
        for (std::size_t t = 0; t < T; ++t) {
            out.tuple_relation[t] = rels[t];
            out.tuple_arg_start[t] = start;
            start += arity[static_cast<std::size_t>(rels[t])];
        }
        std::copy(instances.args.begin(), instances.args.end(), out.tuple_args.begin());
        return;
    }
    // Stable counting sort: each relation's tuples keep their emission order.
    const std::size_t R = vocab.num_relations();
    // Per-thread offset buffers, reused across calls; resized to R on every call.
    thread_local std::vector<std::int64_t> tuple_pos, arg_pos;
    tuple_pos.resize(R);
    arg_pos.resize(R);
    std::int64_t tuples = 0, args = 0;
    // Prefix sums: relation r's tuples begin after all tuples of lower ids, and its args after
    // their args.
    for (std::size_t r = 0; r < R; ++r) {
        tuple_pos[r] = tuples;
        arg_pos[r] = args;
        tuples += out.relation_counts[r];
        args += out.relation_counts[r] * arity[r];
    }
    std::int64_t src = 0;
    for (std::size_t t = 0; t < T; ++t) {
        const auto r = static_cast<std::size_t>(rels[t]);
        const auto k = arity[r];
        // Post-increment takes the next free row of relation r, which keeps tuples of one relation
        // in emission order.
        const auto dst_tuple = static_cast<std::size_t>(tuple_pos[r]++);
        out.tuple_relation[dst_tuple] = rels[t];
        out.tuple_arg_start[dst_tuple] = arg_pos[r];
        std::copy_n(instances.args.begin() + src, k, out.tuple_args.begin() + arg_pos[r]);
        arg_pos[r] += k;
        src += k;
    }
}

// Stages one semantic state in the same shape encode_dag gives a horizon, for use with the flat
// writers.
void stage_flat_state(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                      const SemanticStateScratch& state, bool relation_major, bool export_names, FlatGraph& out) {
    out.num_nodes = state.nodes.total;
    semantic_state_role_features(vocab, state.nodes, out.x);
    layout_flat_tuples(vocab, state.instances, relation_major, out);
    out.target_index.clear();
    out.target_source.clear();
    out.target_names.clear();
    for (const auto& t : state.targets) {
        out.target_index.push_back(t.node);
        out.target_source.push_back(static_cast<std::int64_t>(t.source));
        out.target_names.push_back(semantic_target_text(vocab, input, t));
    }
    out.node_names.clear();
    out.object_names = nullptr;
    if (export_names) {
        // Runs after the targets are staged, because target_names is passed in and may be filled
        // here.
        semantic_state_node_names(vocab, input, state, out.node_names, &out.target_names);
        out.object_names = &input.objects;
    }
}

// Throws only on disagreement; fields or a node type the builder lacks are accepted and registered
// later by the write.
void check_flat_builder(const SemanticVocabulary& vocab, const BatchBuilder& builder) {
    for (const auto& f : fixed_fields()) check_field(vocab, builder, f.key, f.spec);
    if (vocab.num_relations() > 0)
        check_field(vocab, builder, kFlatRelationCounts, relation_counts_spec(vocab.num_relations()));
    if (auto it = builder.node_feature_dims.find(kFlatNodeType);
        it != builder.node_feature_dims.end() && it->second != static_cast<std::int32_t>(kNumSlotRoles))
        throw std::invalid_argument(fmt::format("{}: the builder's node type '{}' has feature dim {}, not {}",
                                                vocab.engine_name, kFlatNodeType, it->second, kNumSlotRoles));
    // Refuses a builder whose open graph already holds flat nodes, so every state must be followed
    // by next_graph.
    if (builder.open_graph_node_count(kFlatNodeType) > 0)
        throw std::invalid_argument(
            fmt::format("{}: the builder's open graph already holds nodes of type '{}'; call next_graph() after "
                        "each encoded state",
                        vocab.engine_name, kFlatNodeType));
}

void write_flat_graph(const SemanticVocabulary& vocab, FlatGraph& graph, const std::string& family_flag,
                      BatchBuilder& builder) {
    // Registers any missing fields on the caller's builder; their specs were already checked by
    // check_flat_builder.
    const FlatFieldSlots fields = register_flat_fields(vocab, builder);
    write_flat_content(vocab, graph, builder.node_type_slot(kFlatNodeType), fields, BuilderOwner::caller, builder);
    set_flat_flags(builder, family_flag);
}

FlatBatchWriter::FlatBatchWriter(const SemanticVocabulary& vocab, const std::string& family_flag, std::size_t graphs)
    : vocab_(vocab), family_flag_(family_flag), graphs_(graphs) {
    builder_.set_graph_kind(std::string(kFlatGraphKind));
}

void FlatBatchWriter::add(FlatGraph& graph, const StateNames* names) {
    // Registers the fields and caches the slots only on the first graph; later graphs reuse them.
    if (written_ == 0) {
        field_slots_ = register_flat_fields(vocab_, builder_);
        node_slot_ = builder_.node_type_slot(kFlatNodeType);
    }
    write_flat_content(vocab_, graph, node_slot_, field_slots_, BuilderOwner::engine, builder_, names);
    if (written_ == 0) set_flat_flags(builder_, family_flag_);
    // Closes each graph here, so graphs added through this writer never share an open graph.
    builder_.next_graph();
    ++written_;
    // Running totals per quantity, used by reserve_ahead to estimate the size of the remaining
    // graphs.
    used_[kTuples] += graph.tuple_relation.size();
    used_[kArgs] += graph.tuple_args.size();
    used_[kNodes] += static_cast<std::size_t>(graph.num_nodes);
    used_[kTargets] += graph.target_index.size();
    if (names != nullptr)
        used_[kObjects] += names->input.objects.size();
    else if (graph.object_names != nullptr)
        used_[kObjects] += graph.object_names->size();
    // No reservation after the last graph of the announced count.
    if (written_ < graphs_) reserve_ahead();
}

// Reserves room for the rest of the batch once the room left would not hold another graph of
// the average size so far, so that the batch's vectors grow about once instead of doubling
// their way up (each doubling copies everything written and faults in new pages).
void FlatBatchWriter::reserve_ahead() {
    bool short_of_room = false;
    for (std::size_t q = 0; q < kQuantities; ++q)
        short_of_room |= reserved_[q] < used_[q] + (used_[q] + written_ - 1) / written_;
    if (!short_of_room) return;
    const std::size_t left = graphs_ - written_;
    for (std::size_t q = 0; q < kQuantities; ++q) {
        const std::size_t per_graph = (used_[q] + written_ - 1) / written_;
        // An eighth more than the average: states of one batch vary in size.
        reserved_[q] = used_[q] + left * per_graph + (left * per_graph) / 8;
    }
    // STACK fields, relation counts and node pointers grow by a fixed amount per graph. They are
    // reserved once for the whole batch: graphs_ values, graphs_ * R counts and graphs_ + 1
    // pointers.
    if (!reserved_per_graph_) {
        reserved_per_graph_ = true;
        for (std::size_t i = 0; i < fixed_fields().size(); ++i)
            if (fixed_fields()[i].spec.mode == GraphFieldMode::STACK) reserve_field(builder_, field_slots_[i], graphs_);
        if (vocab_.num_relations() > 0)
            reserve_field(builder_, field_slots_[kRelationCountsSlot], graphs_ * vocab_.num_relations());
        if (auto it = builder_.ptrs.find(kFlatNodeType); it != builder_.ptrs.end()) it.value().reserve(graphs_ + 1);
    }
    reserve_field(builder_, field_slots_[kTupleRelationSlot], reserved_[kTuples]);
    reserve_field(builder_, field_slots_[kTupleArgStartSlot], reserved_[kTuples]);
    reserve_field(builder_, field_slots_[kTupleArgsSlot], reserved_[kArgs]);
    reserve_field(builder_, field_slots_[kTargetIndexSlot], reserved_[kTargets]);
    reserve_field(builder_, field_slots_[kTargetSourceSlot], reserved_[kTargets]);
    builder_.target_names.reserve(reserved_[kTargets]);
    if (auto it = builder_.columns.find(feature_column_key()); it != builder_.columns.end())
        if (auto* x = std::get_if<std::vector<float>>(&it.value().values))
            reserve_stocked(*x, reserved_[kNodes] * kNumSlotRoles);
    if (auto it = builder_.node_names.find(kFlatNodeType); it != builder_.node_names.end())
        it.value().reserve(reserved_[kNodes]);
    // Object names are reserved only once some graph has contributed objects.
    if (used_[kObjects] > 0) builder_.object_names.reserve(reserved_[kObjects]);
}

BatchBuilder::BatchEncoding FlatBatchWriter::finish() {
    // build_and_reset leaves the writer's builder empty.
    auto encoding = builder_.build_and_reset();
    // Made here, of kind "flat" and from this vocabulary: nothing for finalize_flat_batch to refuse.
    attach_flat_tables(vocab_, encoding);
    return encoding;
}

void finalize_flat_batch(const SemanticVocabulary& vocab, BatchBuilder::BatchEncoding& encoding) {
    // Accepts the flat kind, or an empty kind with zero graphs; an empty batch is then given the
    // flat kind below.
    if (encoding.graph_kind != kFlatGraphKind && !(encoding.graph_kind.empty() && encoding.num_graphs == 0))
        throw std::invalid_argument(fmt::format("{}.finalize_batch_encoding expects graph_kind 'flat' (got '{}')",
                                                vocab.engine_name, encoding.graph_kind));
    const auto R = static_cast<std::int64_t>(vocab.num_relations());
    // Refuses a batch whose relation-count width differs from this engine's relation count.
    if (auto it = encoding.graph_fields.find(std::string_view(kFlatRelationCounts)); it != encoding.graph_fields.end())
        if (it->second.spec.dim != R)
            throw std::invalid_argument(
                fmt::format("{}.finalize_batch_encoding: the batch was encoded with {} relations, the engine has {}",
                            vocab.engine_name, it->second.spec.dim, R));
    // Checks every concatenated tuple relation id against 0..R-1; a field that holds no i64 vector
    // is not checked.
    if (auto it = encoding.graph_fields.find(std::string_view(kFlatTupleRelation)); it != encoding.graph_fields.end())
        if (const auto* ids = std::get_if<std::vector<std::int64_t>>(&it->second.values))
            for (auto id : *ids)
                if (id < 0 || id >= R)
                    throw std::invalid_argument(
                        fmt::format("{}.finalize_batch_encoding: tuple relation {} is not a relation of the engine",
                                    vocab.engine_name, id));
    if (encoding.graph_kind.empty()) {
        encoding.graph_kind = kFlatGraphKind;
        encoding.schema.graph_kind = kFlatGraphKind;
    }
    // A batch merged from unfinalised graphs (a stream's flush, a caller's builder) holds its
    // target names as an attribute already; they wait again with the pending ones, so that every
    // finalised batch lists the relation tables before the target names, as encode_batch does.
    if (auto it = encoding.graph_attrs.find("target_names"); it != encoding.graph_attrs.end()) {
        if (auto* names = std::get_if<std::vector<std::string>>(&it.value())) {
            std::vector<std::string> pending = std::move(*names);
            pending.insert(pending.end(), std::make_move_iterator(encoding.target_names.begin()),
                           std::make_move_iterator(encoding.target_names.end()));
            encoding.target_names = std::move(pending);
            encoding.graph_attrs.erase(it);
        }
    }
    // Runs last, so the relation tables are added after any target names have been moved back to
    // wait.
    attach_flat_tables(vocab, encoding);
}

}  // namespace vantrel
