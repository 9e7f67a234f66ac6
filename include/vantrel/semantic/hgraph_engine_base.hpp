#pragma once
// What the hypergraph, successor and horizon engines share: the task context, the copies of
// the configuration and the spec lists that the getters hand out, and the relation
// table that update_relations grows. A moved-from engine refuses every call with
// std::logic_error.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/semantic/hetero_relation_table.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"
#include "vantrel/semantic/vocabulary.hpp"

namespace vantrel {

template <class Config>
class HGraphEngineBase {
public:
    const Config& get_config() const { return shared().config; }
    const std::vector<SemanticPredicateSpec>& get_predicates() const { return shared().predicates; }
    const std::vector<SemanticActionSpec>& get_actions() const { return shared().actions; }
    // Relation name to number of slots, in ascending byte order; valid until the next
    // update_relations.
    const std::map<std::string, std::int32_t>& get_relation_arities() const { return shared().table.arities(); }
    // Merges relations into the table (see merge_relations); the one change an engine takes
    // after construction.
    void update_relations(std::map<std::string, std::int32_t> relations) { shared().table.update(relations); }
    const std::shared_ptr<const SemanticTaskContext>& task_context() const { return shared().context; }
    std::shared_ptr<const SemanticVocabulary> vocabulary() const { return shared().table.current()->vocab; }

protected:
    struct Shared {
        HeteroRelationTable table;
        std::shared_ptr<const SemanticTaskContext> context;
        Config config;
        std::vector<SemanticPredicateSpec> predicates;
        std::vector<SemanticActionSpec> actions;
    };

    explicit HGraphEngineBase(const char* engine_name) : name_(engine_name) {}
    HGraphEngineBase(HGraphEngineBase&&) noexcept = default;
    HGraphEngineBase& operator=(HGraphEngineBase&&) noexcept = default;
    ~HGraphEngineBase() = default;

    // Every engine holds a context; one built from spec lists makes its own.
    using Context = std::shared_ptr<const SemanticTaskContext>;
    const Context& require(const Context& context) const {
        if (!context) throw std::invalid_argument(std::string(name_) + ": the task context is missing");
        return context;
    }
    void init(std::shared_ptr<const HeteroLayout> layout, std::shared_ptr<const SemanticTaskContext> context,
              Config config) {
        auto predicates = context->predicates;
        auto actions = context->actions;
        // Built in place: the table's mutex cannot move.
        shared_.reset(new Shared{HeteroRelationTable(std::move(layout)), std::move(context), std::move(config),
                                 std::move(predicates), std::move(actions)});
    }
    const Shared& shared() const {
        if (!shared_) throw std::logic_error(std::string(name_) + " was moved from");
        return *shared_;
    }
    Shared& shared() {
        if (!shared_) throw std::logic_error(std::string(name_) + " was moved from");
        return *shared_;
    }

private:
    const char* name_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace vantrel
