/*
 * Builds the shared, read-only task context: predicate and action specs, object names and goal
 * literals, plus a 64-bit fingerprint of the vocabulary alone. The fingerprint is a byte hash fed
 * with fixed-width integers and length-prefixed names. Two contexts therefore share it when their
 * predicate and action lists match in order, category, name and arity, whatever their objects and
 * goals.
 */
#include "vantrel/semantic/task_context.hpp"

#include <string_view>
#include <utility>

namespace vantrel {

namespace {

class Fnv1a {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    void integer(std::int64_t value) {
        // Little-endian bytes whatever the host order, so that the value is stable.
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
        bytes(b, sizeof b);
    }
    void text(std::string_view s) {
        // The length goes in before the bytes, so the name pairs "ab","c" and "a","bc" hash apart.
        integer(static_cast<std::int64_t>(s.size()));
        bytes(s.data(), s.size());
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t semantic_vocabulary_fingerprint(const std::vector<SemanticPredicateSpec>& predicates,
                                              const std::vector<SemanticActionSpec>& actions) {
    Fnv1a h;
    // Each list's count is hashed before its items, so moving an entry from one list to the other
    // changes the fingerprint.
    h.integer(static_cast<std::int64_t>(predicates.size()));
    for (const auto& p : predicates) {
        h.integer(static_cast<std::int64_t>(p.category));
        h.text(p.name);
        h.integer(p.arity);
    }
    h.integer(static_cast<std::int64_t>(actions.size()));
    for (const auto& a : actions) {
        h.text(a.name);
        h.integer(a.arity);
    }
    return h.value();
}

std::shared_ptr<const SemanticTaskContext> make_semantic_task_context(std::vector<SemanticPredicateSpec> predicates,
                                                                      std::vector<SemanticActionSpec> actions,
                                                                      std::vector<std::string> objects,
                                                                      std::vector<SemanticLiteral> goals) {
    auto context = std::make_shared<SemanticTaskContext>();
    // Computed before the moves below, which leave the parameters in a moved-from state.
    context->vocabulary_fingerprint = semantic_vocabulary_fingerprint(predicates, actions);
    context->predicates = std::move(predicates);
    context->actions = std::move(actions);
    context->objects = std::move(objects);
    context->goals = std::move(goals);
    return context;
}

}  // namespace vantrel
