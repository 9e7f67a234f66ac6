#pragma once
// The one validation pass every Semantic engine runs over an input before it writes
// anything: indices, arities, history offsets, literal polarity and the task context.
// An out-of-range object index would otherwise become, after offsetting, a node of the
// next graph of the batch.

#include <cstdint>
#include <string_view>

#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

// Throws std::invalid_argument naming the first offending item, e.g.
// "<engine>: goals[0] has predicate index 9 but the engine has 5 predicates".
// Every part of the input is checked, whether or not the configuration encodes it.
void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input);

// The parts of an input that an engine reads, for inputs read only in part (the successor
// of a pair, the states of a transition graph other than its root). The task context is
// always checked.
struct SemanticInputParts {
    bool state_facts = true;
    bool goals = true;
    bool actions = true;
    bool subgoal_layers = true;
    bool history = true;
};

// validate_semantic_input over `parts` only, with `prefix` before the position of every
// item: "<engine>: successor.state_facts[2] has ...".
void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                             const SemanticInputParts& parts, std::string_view prefix);

// A literal or ground action kept outside an input's lists (delta literals, the action that
// led to a state), over `num_objects` objects and named `where` in messages. Literals of
// either polarity are accepted.
void validate_semantic_literal(const SemanticVocabulary& vocab, const SemanticLiteral& literal,
                               std::int64_t num_objects, std::string_view where);
void validate_semantic_action(const SemanticVocabulary& vocab, const SemanticGroundAction& action,
                              std::int64_t num_objects, std::string_view where);

}  // namespace vantrel
