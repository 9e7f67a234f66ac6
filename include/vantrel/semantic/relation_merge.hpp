#pragma once
// The relation-arity table of the hypergraph engines and the merge behind their
// update_relations: relations another engine knows (for example of another task of the same
// domain) join the vocabulary as empty edge types, so that the schemas of the two engines
// line up.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

// Every relation's name with its encoded arity (its number of slots), in ascending byte order.
std::map<std::string, std::int32_t> relation_arity_map(const SemanticVocabulary& vocab);

// The vocabulary with the relations of `relations` it lacks appended in map order; `base`
// itself when it has all of them. A known name matches when the given arity is its encoded
// arity, or 0 for a nullary relation anchored at a slot of its own, so merging a table twice
// changes nothing. A new relation gets [target, object...] slots when its name starts with the
// target prefix, [zarn] with arity 0, and object slots otherwise; the engines emit no
// instances of it. Throws std::invalid_argument, before anything changes, for a negative
// arity, a name that is empty or holds '/' or '|', or a known name with another arity.
std::shared_ptr<const SemanticVocabulary> merge_relations(const std::shared_ptr<const SemanticVocabulary>& base,
                                                          const std::map<std::string, std::int32_t>& relations);

}  // namespace vantrel
