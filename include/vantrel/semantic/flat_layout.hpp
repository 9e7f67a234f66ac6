#pragma once
// The flat-relation layout of a graph: one node type "node" whose x is the one-hot slot role,
// relation instances as tuples in graph fields, and the relation tables that finalising a
// batch stores in its graph attributes. Shared by the flat-relation and flat-horizon engines.
//
// Per-graph fields: flat_num_tuples and flat_num_args (STACK), flat_tuple_relation (CAT),
// flat_tuple_arg_start (CAT, shifted by the running flat_num_args), flat_tuple_args (CAT,
// shifted by the node offset), flat_relation_counts (STACK, one column per relation; absent
// without relations), num_targets (STACK), target_index (CAT, node offset), target_source
// (CAT, TargetSource values).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/state_encoding.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr std::string_view kFlatNodeType = "node";
inline constexpr std::string_view kFlatGraphKind = "flat";
// Schema flag of every flat layout; as_pyg routes batches carrying it through the flat decoder.
inline constexpr std::string_view kFlatRelationsFlag = "flat_relations";

// One graph, staged completely before anything reaches the builder.
struct FlatGraph {
    std::int64_t num_nodes = 0;
    std::vector<float> x;  // num_nodes rows of kNumSlotRoles
    std::vector<std::string> node_names;
    const std::vector<std::string>* object_names = nullptr;  // written with the node names
    std::vector<std::int64_t> tuple_relation;
    std::vector<std::int64_t> tuple_arg_start;
    std::vector<std::int64_t> tuple_args;
    std::vector<std::int64_t> relation_counts;
    std::vector<std::int64_t> target_index;
    std::vector<std::int64_t> target_source;
    std::vector<std::string> target_names;
};

// The tuples of `instances`, in emission order or, with relation_major, stably sorted by
// relation id.
void layout_flat_tuples(const SemanticVocabulary& vocab, const RelationInstances& instances, bool relation_major,
                        FlatGraph& out);

// Nodes, features, names and targets of a single-state graph; names only when asked.
void stage_flat_state(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                      const SemanticStateScratch& state, bool relation_major, bool export_names, FlatGraph& out);

// Throws std::invalid_argument, before anything is written, when the builder cannot take the
// graph: a flat field registered with another spec, another feature width for "node", or an
// open graph that already holds "node" nodes (a state written without next_graph() after it).
void check_flat_builder(const SemanticVocabulary& vocab, const BatchBuilder& builder);

// Writes the staged graph (its node names are moved out) into the builder's open graph, with
// the schema flags `family_flag` and "flat_relations"; never sets the graph kind and never
// closes the graph.
void write_flat_graph(const SemanticVocabulary& vocab, FlatGraph& graph, const std::string& family_flag,
                      BatchBuilder& builder);

// Handles of the flat fields in one builder: those always written, then flat_relation_counts.
using FlatFieldSlots = std::array<std::size_t, 9>;

// The builder of one encode or encode_batch call, which nobody else sees. The first graph
// registers the fields and flags, later ones only write; names can be built straight onto the
// end of the builder's name lists, and storage is reserved for the whole batch from the sizes
// of the graphs written so far.
class FlatBatchWriter {
public:
    // The state whose node and object names a graph staged without names gets.
    struct StateNames {
        const SemanticFlatRelationInput& input;
        const SemanticStateScratch& state;
    };

    FlatBatchWriter(const SemanticVocabulary& vocab, const std::string& family_flag, std::size_t graphs);
    // Writes the staged graph (its names are moved out) as the next graph and closes it. With
    // `names`, the state's names are built straight into the builder's name lists instead.
    void add(FlatGraph& graph, const StateNames* names = nullptr);
    // The batch, finalised.
    BatchBuilder::BatchEncoding finish();

private:
    enum Quantity : std::size_t { kTuples, kArgs, kNodes, kTargets, kObjects, kQuantities };
    void reserve_ahead();

    const SemanticVocabulary& vocab_;
    const std::string& family_flag_;
    std::size_t graphs_;
    std::size_t written_ = 0;
    std::size_t node_slot_ = 0;
    FlatFieldSlots field_slots_{};
    bool reserved_per_graph_ = false;
    std::array<std::size_t, kQuantities> used_{};
    std::array<std::size_t, kQuantities> reserved_{};
    BatchBuilder builder_;
};

// Stores the relation tables in the graph attributes flat_relation_names,
// flat_relation_encoded_arities, flat_relation_sources, flat_relation_slot_roles,
// flat_relation_slot_role_offsets and flat_slot_role_names, and sets "flat_relations" in both
// flag maps. Adds only: columns and fields are untouched, so tensors lent from them stay
// valid, and a second call changes nothing. Refuses a batch of another graph kind (an empty
// kind is accepted for an empty batch and becomes "flat") and one whose tuples refer to
// relations this vocabulary does not have.
void finalize_flat_batch(const SemanticVocabulary& vocab, BatchBuilder::BatchEncoding& encoding);

}  // namespace vantrel
