#pragma once
// What an engine knows of its planning task. Immutable once made and shared by engines and
// inputs through std::shared_ptr<const SemanticTaskContext>; the engines never change it, so
// it can be read from several threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/semantic/records.hpp"

namespace vantrel {

struct SemanticTaskContext {
    std::vector<SemanticPredicateSpec> predicates;
    std::vector<SemanticActionSpec> actions;
    // The task's objects and goal, where the producer knows them (the Tyr adapter does);
    // engines encode the objects and goals of each input, never these.
    std::vector<std::string> objects;
    std::vector<SemanticLiteral> goals;
    // Identifies the predicate and action vocabulary (see semantic_vocabulary_fingerprint):
    // an input made for one task is refused by an engine of another.
    std::uint64_t vocabulary_fingerprint = 0;
};

// FNV-1a over the categories, names and arities of the predicates, then the names and
// arities of the actions, each text prefixed by its length so that no two lists collide.
std::uint64_t semantic_vocabulary_fingerprint(const std::vector<SemanticPredicateSpec>& predicates,
                                              const std::vector<SemanticActionSpec>& actions);

// The one way contexts are made: the fingerprint is computed here.
std::shared_ptr<const SemanticTaskContext> make_semantic_task_context(
    std::vector<SemanticPredicateSpec> predicates, std::vector<SemanticActionSpec> actions,
    std::vector<std::string> objects = {}, std::vector<SemanticLiteral> goals = {});

}  // namespace vantrel
