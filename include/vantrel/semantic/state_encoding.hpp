#pragma once
// What every single-state Semantic engine makes of one input before it lays it out for the
// builder: the graph's nodes in one order (objects, anchors, history entries, new target
// nodes), the relation instances with their slot nodes, and the targets. The flat engine
// writes the instances as tuples; hypergraph engines map objects and the other nodes to
// their two node types.

#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/semantic/fact_set.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

// The node ranges of one graph.
struct SemanticStateNodes {
    std::int64_t objects = 0;
    std::int64_t anchors_begin = 0;
    std::int64_t anchors = 0;
    std::int64_t history_begin = 0;
    std::int64_t history = 0;
    std::int64_t targets_begin = 0;
    std::int64_t targets = 0;
    std::int64_t total = 0;

    SlotRole role(std::int64_t node, SlotRole anchor_role) const {
        if (node < anchors_begin) return SlotRole::object;
        if (node < history_begin) return anchor_role;
        if (node < targets_begin) return SlotRole::history;
        return SlotRole::target;
    }
};

// One prediction target: its node and the input item it stands for.
struct SemanticTarget {
    TargetSource source = TargetSource::actions;
    std::int64_t node = 0;
    std::int64_t item = 0;   // index into actions, into the literal's list, or into history
    std::int64_t level = 0;  // goal level of a goal (0) or subgoal (layer + 1) literal
    const SemanticLiteral* literal = nullptr;
};

// Relation instances in emission order: the slots of instance i are the next
// encoded_arities[relations[i]] values of `args`.
struct RelationInstances {
    std::vector<std::int32_t> relations;
    std::vector<std::int64_t> args;
    void clear() {
        relations.clear();
        args.clear();
    }
};

// Per-call scratch, reused by the thread that owns it so that steady-state encodes do not
// allocate.
struct SemanticStateScratch {
    SemanticFactSet facts;
    SemanticStateNodes nodes;
    std::vector<std::int64_t> kept_history;  // indices of the history entries encoded
    std::vector<SemanticTarget> targets;
    RelationInstances instances;
};

// Validates the input, then fills `out`. Instances come in this order: state facts (first
// occurrences), goal and subgoal variants (literal after literal, derivations in enum
// order), history literals and links, "action:" relations, target relations (targets in
// source order), ZARN links. Goal levels and subgoal layers beyond max_goal_level are
// ignored; history entries with dt above history_max_steps are left out.
void collect_semantic_state(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                            SemanticStateScratch& out);

// The text of a target: "(move a b)", "[+](on a b)[g]", "state" or "history:<dt>".
std::string semantic_target_text(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                 const SemanticTarget& target);

// Node names in node order: the object names, the anchor names, "history:<dt>" and the
// target prefix followed by the target text. `target_texts`, when given, holds the text of
// every target of `state` in order, so that none is formatted twice.
void semantic_state_node_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                               const SemanticStateScratch& state, std::vector<std::string>& out,
                               const std::vector<std::string>* target_texts = nullptr);
// The same names appended to `out`.
void append_semantic_state_node_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                      const SemanticStateScratch& state, std::vector<std::string>& out,
                                      const std::vector<std::string>* target_texts = nullptr);
// The names of every node but the objects, appended to `out`.
void append_semantic_state_symbol_names(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                                        const SemanticStateScratch& state, std::vector<std::string>& out,
                                        const std::vector<std::string>* target_texts = nullptr);

// One-hot role rows (kNumSlotRoles columns), node after node.
void semantic_state_role_features(const SemanticVocabulary& vocab, const SemanticStateNodes& nodes,
                                  std::vector<float>& out);

}  // namespace vantrel
