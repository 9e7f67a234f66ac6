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

// What of the task an engine reads. An engine that reads predicates only (the colour
// engine) may have been made without action specs: it leaves ground actions unchecked and
// accepts the input of any task with the same predicates.
enum class SemanticTaskScope : std::uint8_t { predicates_and_actions, predicates };

// What an engine reads of an input: the parts checked (for inputs read only in part, such as
// the successor of a pair or the states of a transition graph other than its root) and the
// scope of the task. The task context is always checked.
struct SemanticInputParts {
    bool state_facts = true;
    bool goals = true;
    bool actions = true;
    bool subgoal_layers = true;
    bool history = true;
    SemanticTaskScope task = SemanticTaskScope::predicates_and_actions;
};

// Throws std::invalid_argument naming the first offending item, e.g.
// "<engine>: goals[0] has predicate index 9 but the engine has 5 predicates", or with a
// prefix "<engine>: successor.state_facts[2] has ...". Every part in `parts` is checked,
// whether or not the configuration encodes it.
void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                             const SemanticInputParts& parts = {}, std::string_view prefix = {});

// A literal or ground action kept outside an input's lists (delta literals, the action that
// led to a state), over `num_objects` objects and named `where` in messages. Literals of
// either polarity are accepted.
void validate_semantic_literal(const SemanticVocabulary& vocab, const SemanticLiteral& literal,
                               std::int64_t num_objects, std::string_view where);
void validate_semantic_action(const SemanticVocabulary& vocab, const SemanticGroundAction& action,
                              std::int64_t num_objects, std::string_view where);

}  // namespace vantrel
