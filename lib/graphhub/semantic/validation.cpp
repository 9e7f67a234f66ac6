#include "vantrel/semantic/validation.hpp"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace vantrel {

namespace {

// The position of an item, formatted only when a message needs it.
struct Where {
    const char* list;
    std::size_t i;
    std::ptrdiff_t j = -1;         // second index of subgoal_layers[i][j]
    bool history_literal = false;  // history[i].literals[j]

    std::string text() const {
        if (history_literal) return fmt::format("{}[{}].literals[{}]", list, i, j);
        if (j >= 0) return fmt::format("{}[{}][{}]", list, i, j);
        return fmt::format("{}[{}]", list, i);
    }
};

class Validator {
public:
    Validator(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input, SemanticTaskScope scope)
        : v_(vocab), in_(input), scope_(scope), objects_(static_cast<std::int64_t>(input.objects.size())) {}

    void run() const {
        if (in_.task_context && !same_task(*in_.task_context))
            fail("input task context does not match the engine's task");
        for (std::size_t i = 0; i < in_.state_facts.size(); ++i) atom(in_.state_facts[i], {"state_facts", i});
        for (std::size_t i = 0; i < in_.goals.size(); ++i) literal(in_.goals[i], {"goals", i});
        if (scope_ == SemanticTaskScope::predicates_and_actions)
            for (std::size_t i = 0; i < in_.actions.size(); ++i) action(in_.actions[i], {"actions", i});
        for (std::size_t i = 0; i < in_.subgoal_layers.size(); ++i) {
            const auto& layer = in_.subgoal_layers[i];
            for (std::size_t j = 0; j < layer.size(); ++j)
                literal(layer[j], {"subgoal_layers", i, static_cast<std::ptrdiff_t>(j)});
        }
        for (std::size_t i = 0; i < in_.history.size(); ++i) {
            const auto& entry = in_.history[i];
            if (entry.dt < 0) fail(fmt::format("history[{}] has negative dt {}", i, entry.dt));
            for (std::size_t j = 0; j < entry.literals.size(); ++j)
                literal(entry.literals[j], {"history", i, static_cast<std::ptrdiff_t>(j), true});
        }
        if (in_.history_max_steps && *in_.history_max_steps < 0)
            fail(fmt::format("history_max_steps must be non-negative (got {})", *in_.history_max_steps));
    }

private:
    bool same_task(const SemanticTaskContext& task) const {
        const SemanticTaskContext& own = *v_.context;
        if (&task == &own || task.vocabulary_fingerprint == own.vocabulary_fingerprint) return true;
        if (scope_ != SemanticTaskScope::predicates || task.predicates.size() != own.predicates.size()) return false;
        for (std::size_t p = 0; p < own.predicates.size(); ++p) {
            const auto &a = task.predicates[p], &b = own.predicates[p];
            if (a.category != b.category || a.arity != b.arity || a.name != b.name) return false;
        }
        return true;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(fmt::format("{}: {}", v_.engine_name, what));
    }

    void arguments(const SemanticArguments& args, const Where& where) const {
        for (std::size_t k = 0; k < args.size(); ++k)
            if (args[k] < 0 || args[k] >= objects_)
                fail(fmt::format("{} argument {} is object index {} but the input has {} objects", where.text(), k,
                                 args[k], objects_));
    }

    void atom(const SemanticAtom& a, const Where& where) const {
        const auto& predicates = v_.context->predicates;
        const auto count = static_cast<std::int64_t>(predicates.size());
        if (a.predicate < 0 || a.predicate >= count)
            fail(fmt::format("{} has predicate index {} but the engine has {} predicates", where.text(), a.predicate,
                             count));
        const auto& spec = predicates[static_cast<std::size_t>(a.predicate)];
        if (static_cast<std::int64_t>(a.arguments.size()) != spec.arity)
            fail(fmt::format("{} has {} arguments but predicate '{}' has arity {}", where.text(), a.arguments.size(),
                             spec.name, spec.arity));
        arguments(a.arguments, where);
    }

    void literal(const SemanticLiteral& l, const Where& where) const {
        atom(l.atom, where);
        // Dropping negative goals silently would encode another goal.
        if (!l.positive && !v_.support_literals)
            fail(fmt::format("negative literal at {} requires support_literals=True", where.text()));
    }

    void action(const SemanticGroundAction& a, const Where& where) const {
        const auto& actions = v_.context->actions;
        const auto count = static_cast<std::int64_t>(actions.size());
        if (a.action < 0 || a.action >= count)
            fail(fmt::format("{} has action index {} but the engine has {} actions", where.text(), a.action, count));
        const auto& spec = actions[static_cast<std::size_t>(a.action)];
        if (static_cast<std::int64_t>(a.arguments.size()) != spec.arity)
            fail(fmt::format("{} has {} arguments but action '{}' has arity {}", where.text(), a.arguments.size(),
                             spec.name, spec.arity));
        arguments(a.arguments, where);
    }

    const SemanticVocabulary& v_;
    const SemanticFlatRelationInput& in_;
    SemanticTaskScope scope_;
    std::int64_t objects_;
};

}  // namespace

void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                             SemanticTaskScope scope) {
    Validator(vocab, input, scope).run();
}

}  // namespace vantrel
