#pragma once
// The one validation pass every Semantic engine runs over an input before it writes
// anything: indices, arities, history offsets, literal polarity and the task context.
// An out-of-range object index would otherwise become, after offsetting, a node of the
// next graph of the batch.

#include <cstdint>

#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

// What of the task an engine reads. An engine that reads predicates only (the colour
// engine) may have been made without action specs: it leaves ground actions unchecked and
// accepts the input of any task with the same predicates.
enum class SemanticTaskScope : std::uint8_t { predicates_and_actions, predicates };

// Throws std::invalid_argument naming the first offending item, e.g.
// "<engine>: goals[0] has predicate index 9 but the engine has 5 predicates".
// Every part of the input within the scope is checked, whether or not the configuration
// encodes it.
void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                             SemanticTaskScope scope = SemanticTaskScope::predicates_and_actions);

}  // namespace vantrel
