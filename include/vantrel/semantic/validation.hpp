#pragma once
// The one validation pass every Semantic engine runs over an input before it writes
// anything: indices, arities, history offsets, literal polarity and the task context.
// An out-of-range object index would otherwise become, after offsetting, a node of the
// next graph of the batch.

#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

// Throws std::invalid_argument naming the first offending item, e.g.
// "<engine>: goals[0] has predicate index 9 but the engine has 5 predicates".
// Every part of the input is checked, whether or not the configuration encodes it.
void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input);

}  // namespace vantrel
