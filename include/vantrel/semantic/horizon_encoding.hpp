#pragma once
// What both horizon engines make of a SemanticTransitionDAG before laying it out as a
// hypergraph or as flat tuples.
//
// Nodes, in this order: the root's objects, the anchors of nullary relations, one state node
// per encoded graph node (in node order), the root's kept history entries, and the target
// nodes of the root's actions, goals and subgoals. The root is encoded unless the root
// policy excludes it; every other graph node is.
//
// Instances: what the graph's states share comes from the root (plain goal relations,
// history, target relations, ZARN links); each encoded state contributes, with its state node
// in slot 0, its facts (transition mode full, and the root in every mode), the literals the
// transition into it changed (delta mode: its delta_literals, or else the difference from its
// first parent) or the action that led to it (action mode), the derived goal relations of the
// root's goals evaluated in it (added_* relative to its first parent), and its own ground
// actions where the engine encodes them. Then the enabled parent, sibling and cousin pairs
// between state nodes.
//
// Targets: the root's, with the states source standing for the encoded states other than
// the root (and the root too under RootPolicy::include), placed between the subgoal and the
// history targets.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/semantic/fact_set.hpp"
#include "vantrel/semantic/graph_field_writes.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/state_encoding.hpp"
#include "vantrel/semantic/transition_dag.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

inline constexpr std::string_view kDeltaSuffix = "[delta]";
inline constexpr std::string_view kViaRelationPrefix = "via:";

// Ids of the horizon's own relations; -1 where not encoded.
struct HorizonRelations {
    std::vector<std::int32_t> delta;  // [removed * P + p], delta mode
    std::vector<std::int32_t> via;    // [a], action mode
    std::int32_t parent = -1;
    std::int32_t sibling = -1;
    std::int32_t cousin = -1;
};

// Refuses relation names of `options` that cannot be names, then appends to a vocabulary
// built with VocabularyOptions::state_indexed the relations of the transition mode
// ("[+]p[delta]" and "[-]p[delta]", or "via:<a>") and the enabled parent, sibling and cousin
// relations ([state, state]).
HorizonRelations add_horizon_relations(VocabularyBuilder& builder, const SemanticHorizonOptions& options);

struct HorizonNodes {
    std::int64_t objects = 0;
    std::int64_t anchors_begin = 0;
    std::int64_t states_begin = 0;
    std::int64_t states = 0;
    std::int64_t history_begin = 0;
    std::int64_t targets_begin = 0;
    std::int64_t total = 0;
};

// Per-call scratch, reused by the thread that owns it.
struct HorizonScratch {
    SemanticStateScratch root;  // the root's shared part
    SemanticDagAdjacency adjacency;
    std::vector<SemanticFactSet> facts;  // per graph node
    std::vector<std::int64_t> encoded;   // encoded graph nodes, in node order
    std::vector<std::int64_t> state_of;  // [graph node] its state node, or -1
    HorizonNodes nodes;
    std::vector<SemanticTarget> targets;  // a state target's item is its graph node
    RelationInstances instances;
    std::vector<std::uint32_t> sibling_mark, cousin_mark;
    std::vector<std::int64_t> pairs;
};

struct HorizonEncodeOptions {
    SemanticHorizonOptions horizon;
    bool encode_actions = false;  // each encoded state's own ground actions
};

// Validates the graph and fills `out`. Refused, with std::invalid_argument: a graph that
// fails the constructor's checks (node views may have changed it), predicates or actions
// other than the engine's, a state whose objects differ from the root's, partial or
// duplicate candidate ids (the root counted under RootPolicy::include), a missing incoming
// action in action mode, and any invalid item the encoding reads.
void collect_horizon(const SemanticVocabulary& vocab, const HorizonRelations& relations,
                     const HorizonEncodeOptions& options, const SemanticTransitionDAG& dag, HorizonScratch& out);

// display_name, else "candidate:<id>", else "node:<index>".
std::string horizon_state_text(const SemanticTransitionDAG::Node& node);
std::string horizon_target_text(const SemanticVocabulary& vocab, const SemanticTransitionDAG& dag,
                                const SemanticTarget& target);
// Names of every node in node order: object names, anchor names, state texts, "history:<dt>",
// and the target prefix followed by the target text.
void horizon_node_names(const SemanticVocabulary& vocab, const SemanticTransitionDAG& dag, const HorizonScratch& s,
                        std::vector<std::string>& out);
// One-hot role rows of every node.
void horizon_role_features(const SemanticVocabulary& vocab, const HorizonNodes& nodes, std::vector<float>& out);

// num_states (STACK), state_index (CAT, shifted by `state_node_type`), state_dag_index,
// state_depth and state_candidate_id (CAT; -1 without an id).
std::array<I64Field, 5> horizon_state_fields(std::string_view state_node_type);

// The state rows of one graph; `first_node` is subtracted from the state node indices (the
// number of objects where states are numbered within their own node type).
struct HorizonStateRows {
    std::vector<std::int64_t> index, dag_index, depth, candidate_id;
};
void stage_horizon_state_rows(const SemanticTransitionDAG& dag, const HorizonScratch& s, std::int64_t first_node,
                              HorizonStateRows& out);
void write_horizon_state_rows(BatchBuilder& builder, std::span<const I64Field, 5> fields, const HorizonStateRows& rows);

}  // namespace vantrel
