/*
 * Extends a shared vocabulary with extra relations given as name-to-arity pairs. Every name is
 * checked first, and names already present must agree on arity. Only unknown names are added,
 * through a builder seeded from the old vocabulary. relation_arity_map gives the reverse view,
 * listing every relation with its encoded arity.
 */
#include "vantrel/semantic/relation_merge.hpp"

#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace vantrel {

// The result is sorted by name; if two relations had the same name, emplace keeps the first.
std::map<std::string, std::int32_t> relation_arity_map(const SemanticVocabulary& vocab) {
    std::map<std::string, std::int32_t> out;
    for (std::size_t r = 0; r < vocab.num_relations(); ++r)
        out.emplace(vocab.names[r], static_cast<std::int32_t>(vocab.encoded_arities[r]));
    return out;
}

std::shared_ptr<const SemanticVocabulary> merge_relations(const std::shared_ptr<const SemanticVocabulary>& base,
                                                          const std::map<std::string, std::int32_t>& relations) {
    const SemanticVocabulary& v = *base;
    const std::string where = v.engine_name + ".update_relations";
    // These pointers address keys of the caller's map, which stays alive until the builder loop
    // ends.
    std::vector<std::pair<const std::string*, std::int32_t>> added;
    for (const auto& [name, arity] : relations) {
        check_relation_name_option(where, "relation name", name);
        if (arity < 0)
            throw std::invalid_argument(fmt::format("{}: relation '{}' has negative arity {}", where, name, arity));
        const auto id = v.find(name);
        if (id < 0) {
            added.emplace_back(&name, arity);
            continue;
        }
        const auto r = static_cast<std::size_t>(id);
        // A given arity of 0 also matches any relation whose logical arity is 0, whatever its
        // encoded arity is.
        const bool same = v.encoded_arities[r] == arity || (arity == 0 && v.logical_arities[r] == 0);
        if (!same)
            throw std::invalid_argument(fmt::format("{}: relation '{}' has arity {} in the engine but {} was given",
                                                    where, name, v.encoded_arities[r], arity));
    }
    // When nothing is new, the same shared vocabulary is returned and no rebuild happens.
    if (added.empty()) return base;
    VocabularyBuilder builder(v);
    for (const auto& [name, arity] : added) {
        std::vector<SlotRole> roles;
        if (arity == 0)
            roles.push_back(SlotRole::zarn);
        else if (name->starts_with(v.target_prefix))
            roles.push_back(SlotRole::target);
        // Slots are padded with object roles to max(arity, 1). For example, arity 0 gives a single
        // zarn slot, and arity 3 with the target prefix gives target, object, object.
        roles.resize(static_cast<std::size_t>(std::max<std::int32_t>(arity, 1)), SlotRole::object);
        // Zero-arity relations are recorded as zarn relations and all others as state relations.
        builder.add_relation(*name, arity == 0 ? RelationSource::zarn : RelationSource::states, arity, roles);
    }
    return std::move(builder).finish();
}

}  // namespace vantrel
