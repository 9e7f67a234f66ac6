#pragma once
// The hypergraph layout of the hypergraph, successor and horizon engines. Objects are nodes of
// type "object"; every other node (nullary symbol, states, history entries, targets) is a node
// of the configured symbol type; each relation instance is one "hyperedge" node. Hyperedge
// nodes are numbered by relation id, instances of one relation in emission order.
//
// Relation r gives up to two edge types, both into "hyperedge": ("object", r, ...) for its
// object slots and (<symbol>, r, ...) for its other slots. Within each, an instance
// contributes its slots of that node type in slot order, so `edge_index[0].view(-1, k)` gives
// the argument tuples, k being r's number of slots of that node type. Edge types are written
// in ascending byte order of the relation names, every relation of the vocabulary in every
// graph unless empty ones are left out.
//
// Node features: object/x all ones (n, 1); <symbol>/x the one-hot slot role (m, 6); hyperedges
// have none. Per-graph fields: num_targets (STACK), target_index (CAT, shifted by the symbol
// offset), target_source (CAT).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/graph_field_writes.hpp"
#include "vantrel/semantic/state_encoding.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr std::string_view kObjectNodeType = "object";
// No trailing underscore: PyTorch Geometric's HeteroConv keys its modules by the edge type's
// names joined with "___", and a source or relation name that ends in '_' does not come back
// from that key, so the module is skipped without a word. The hyperedge type is the source of
// every reverse edge type a model adds.
inline constexpr std::string_view kHyperedgeNodeType = "hyperedge";
inline constexpr std::string_view kHeteroGraphKind = "hetero";

// Refuses a symbol type that is no valid type name or that names one of the other two types.
void check_symbol_type_id(std::string_view engine_name, std::string_view symbol_type);

struct HeteroLayoutOptions {
    std::string symbol_type;
    std::string family_flag;  // schema flag of the engine family
    bool include_empty_edge_types = true;
    bool export_names = true;
};

// What an encode reads besides the vocabulary; made again when the vocabulary grows.
struct HeteroLayout {
    std::shared_ptr<const SemanticVocabulary> vocab;
    HeteroLayoutOptions options;
    std::vector<std::int32_t> by_name;        // relation ids in ascending byte order of names
    std::vector<std::int64_t> object_slots;   // per relation
    std::vector<std::int64_t> symbol_slots;   // per relation
    std::vector<std::uint8_t> slot_is_object;  // per slot, laid out as vocab->slot_roles
    std::map<std::string, std::int32_t> arities;
    std::array<I64Field, 3> targets;
};

std::shared_ptr<const HeteroLayout> make_hetero_layout(std::shared_ptr<const SemanticVocabulary> vocab,
                                                       HeteroLayoutOptions options);

// One graph, staged completely before anything reaches the builder. Nodes are numbered
// objects first: node v < objects is object v, any other is symbol v - objects.
struct HeteroGraph {
    std::int64_t objects = 0;
    std::int64_t symbols = 0;
    std::int64_t hyperedges = 0;
    std::vector<float> object_x;
    std::vector<float> symbol_x;
    // Per relation (R + 1 entries): its first hyperedge, object edge and symbol edge.
    std::vector<std::int64_t> hyperedge_begin, object_begin, symbol_begin;
    std::vector<std::int64_t> object_src, object_dst, symbol_src, symbol_dst;
    std::vector<std::string> symbol_names;
    const std::vector<std::string>* object_names = nullptr;  // written with the node names
    std::vector<std::int64_t> target_index;                   // symbol numbering
    std::vector<std::int64_t> target_source;
    std::vector<std::string> target_names;
};

// Nodes, features and edges of `total` nodes whose one-hot roles are `role_rows` (total rows
// of kNumSlotRoles) and whose relation instances are `instances`.
void stage_hetero_graph(const HeteroLayout& layout, std::int64_t objects, std::int64_t total,
                        std::span<const float> role_rows, const RelationInstances& instances, HeteroGraph& out);

// Names of a graph whose node names, objects first, are `names` (moved out); only when the
// layout exports names.
void stage_hetero_names(const HeteroLayout& layout, std::vector<std::string>& names,
                        const std::vector<std::string>& object_names, HeteroGraph& out);

// The targets, their nodes renumbered within the symbol type; `text(target)` names each.
template <class TargetText>
void stage_hetero_targets(std::int64_t objects, std::span<const SemanticTarget> targets, TargetText&& text,
                          HeteroGraph& out) {
    out.target_index.clear();
    out.target_source.clear();
    out.target_names.clear();
    for (const auto& t : targets) {
        out.target_index.push_back(t.node - objects);
        out.target_source.push_back(static_cast<std::int64_t>(t.source));
        out.target_names.push_back(text(t));
    }
}

// Names and targets of a single-state graph.
void stage_hetero_state_names_and_targets(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                                          const SemanticStateScratch& state, HeteroGraph& out);

// Handles of the layout's node and edge types in one builder, resolved on first use; valid
// while the builder is neither reset nor reloaded.
struct HeteroSlots {
    bool node_types_resolved = false;
    std::size_t object_type = 0, symbol_type = 0, hyperedge_type = 0;
    std::vector<std::int64_t> edge_slot;  // per relation: object edge type, symbol edge type; -1 unresolved
};

// std::invalid_argument, before anything is written, when the builder cannot take a graph:
// one of the fields registered with another spec, other feature widths for the object or
// symbol types, or an open graph that already holds nodes of the layout's types.
void check_hetero_builder(const HeteroLayout& layout, const BatchBuilder& builder);

// The nodes, node features and edges of the staged graph, written into the builder's open graph.
void write_hetero_nodes_and_edges(const HeteroLayout& layout, const HeteroGraph& graph, HeteroSlots& slots,
                                  BatchBuilder& builder);

// Writes the staged graph (its symbol names are moved out) into the builder's open graph with
// the family flag; never sets the graph kind and never closes the graph.
void write_hetero_graph(const HeteroLayout& layout, HeteroGraph& graph, HeteroSlots& slots, BatchBuilder& builder);

// Lays out and writes a single-state graph that collect_semantic_state collected into `state`
// (with any instances an engine appended), checking a caller's builder before the write.
void write_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                        const SemanticStateScratch& state, HeteroSlots& slots, BatchBuilder& builder,
                        bool into_callers_builder);

// Stages a single-state graph that collect_semantic_state collected into `state`; its names
// only `with_names`. The graph is the calling thread's, reused by the next call.
HeteroGraph& stage_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                                const SemanticStateScratch& state, bool with_names);

class HeteroBatchWriter;
// Lays out a single-state graph as write_hetero_state above and writes it as the writer's next
// graph, its names built straight into the batch.
void write_hetero_state(const HeteroLayout& layout, const SemanticFlatRelationInput& input,
                        const SemanticStateScratch& state, HeteroBatchWriter& writer);

}  // namespace vantrel
