#pragma once
// What the two flat engines of Mimir states (flat-relation and flat horizon) show of the
// relation tables of the Semantic engine they run: the eight tables, read in place, and the
// relation dictionary made of them. `Derived::semantic_engine()` is that Semantic engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/statelink/relation_dict.hpp"

namespace vantrel {

template <class Derived>
class FlatRelationTables {
public:
    [[nodiscard]] const std::vector<std::string>& get_relation_names() const {
        return semantic().get_relation_names();
    }
    [[nodiscard]] const std::vector<std::int64_t>& get_relation_arities() const {
        return semantic().get_relation_arities();
    }
    [[nodiscard]] const std::vector<std::string>& get_relation_sources() const {
        return semantic().get_relation_sources();
    }
    [[nodiscard]] const std::vector<std::int64_t>& get_relation_logical_arities() const {
        return semantic().get_relation_logical_arities();
    }
    [[nodiscard]] const std::vector<std::int64_t>& get_relation_encoded_arities() const {
        return semantic().get_relation_encoded_arities();
    }
    [[nodiscard]] const std::vector<std::int64_t>& get_relation_slot_roles() const {
        return semantic().get_relation_slot_roles();
    }
    [[nodiscard]] const std::vector<std::int64_t>& get_relation_slot_role_offsets() const {
        return semantic().get_relation_slot_role_offsets();
    }
    [[nodiscard]] const std::vector<std::string>& get_slot_role_names() const {
        return semantic().get_slot_role_names();
    }

protected:
    // Each relation with its slots counted as the hypergraph family counts them (its encoded
    // arity), under the options of `config`.
    template <class Config>
    RelationDict relation_dict_of(const Config& config) const {
        RelationDict out;
        const auto& names = get_relation_names();
        const auto& arities = get_relation_arities();
        for (std::size_t i = 0; i < names.size(); ++i) out.arity.emplace(names[i], static_cast<std::int32_t>(arities[i]));
        // The engine refused a max_goal_level beyond the last goal-level tag: it fits.
        out.max_goal_level = static_cast<std::int32_t>(config.max_goal_level);
        out.support_literals = config.support_literals;
        out.goal_derivations = config.goal_derivations;
        return out;
    }

private:
    const auto& semantic() const { return static_cast<const Derived&>(*this).semantic_engine(); }
};

}  // namespace vantrel
