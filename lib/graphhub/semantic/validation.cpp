/*
 * Checks flat relational input against an engine's vocabulary and throws std::invalid_argument,
 * prefixed with the engine name, at the first bad item. Validator holds references to the
 * vocabulary, the input and an object count. run walks the parts chosen by SemanticInputParts in a
 * fixed order: task context, state facts, goals, actions, subgoal layers, then history. Each item
 * gets a cheap boolean test, and only a failing one is rechecked by the throwing functions, which
 * build its position text through Where. The free functions make one Validator per call, using a
 * shared empty input when a single literal or action is checked.
 */
#include "vantrel/semantic/validation.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vantrel {

namespace {

// The position of an item, formatted only when a message needs it.
struct Where {
    const char* list;
    std::size_t i;
    std::ptrdiff_t j = -1;         // second index of subgoal_layers[i][j]
    bool history_literal = false;  // history[i].literals[j]
    bool whole = false;            // `list` names the item itself
    std::string_view prefix = {};

    // Examples with prefix "x.": whole gives "x.goal", history_literal gives
    // "x.history[2].literals[0]", j >= 0 gives "x.subgoal_layers[1][3]", otherwise "x.goals[4]".
    std::string text() const {
        if (whole) return fmt::format("{}{}", prefix, list);
        if (history_literal) return fmt::format("{}{}[{}].literals[{}]", prefix, list, i, j);
        if (j >= 0) return fmt::format("{}{}[{}][{}]", prefix, list, i, j);
        return fmt::format("{}{}[{}]", prefix, list, i);
    }
};

class Validator {
public:
    Validator(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input, std::string_view prefix = {})
        : Validator(vocab, input, static_cast<std::int64_t>(input.objects.size()), prefix) {}
    Validator(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input, std::int64_t objects,
              std::string_view prefix)
        : v_(vocab),
          in_(input),
          objects_(objects),
          prefix_(prefix),
          predicates_(vocab.context->predicates),
          actions_(vocab.context->actions) {}

    // Items pass the quick test first; only one that fails it goes through the checks that
    // name the fault, in the same order, so the first offending item is still the one reported.
    void run(const SemanticInputParts& parts) const {
        // Checked only when the input carries its own task context.
        if (in_.task_context && !same_task(*in_.task_context, parts.task))
            fail(prefix_.empty() ? std::string("input task context does not match the engine's task")
                                 : fmt::format("{}task_context does not match the engine's task", prefix_));
        if (parts.state_facts)
            for (std::size_t i = 0; i < in_.state_facts.size(); ++i)
                if (!atom_ok(in_.state_facts[i])) atom(in_.state_facts[i], at("state_facts", i));
        if (parts.goals)
            for (std::size_t i = 0; i < in_.goals.size(); ++i)
                if (!literal_ok(in_.goals[i])) literal(in_.goals[i], at("goals", i));
        // Actions are checked only when the task scope includes actions, even if parts.actions is
        // set.
        if (parts.actions && parts.task == SemanticTaskScope::predicates_and_actions)
            for (std::size_t i = 0; i < in_.actions.size(); ++i)
                if (!action_ok(in_.actions[i])) action(in_.actions[i], at("actions", i));
        if (parts.subgoal_layers)
            for (std::size_t i = 0; i < in_.subgoal_layers.size(); ++i) {
                const auto& layer = in_.subgoal_layers[i];
                for (std::size_t j = 0; j < layer.size(); ++j)
                    if (!literal_ok(layer[j]))
                        literal(layer[j], {"subgoal_layers", i, static_cast<std::ptrdiff_t>(j), false, false, prefix_});
            }
        if (parts.history) {
            for (std::size_t i = 0; i < in_.history.size(); ++i) {
                const auto& entry = in_.history[i];
                // dt is checked before the entry's literals, so a negative dt is reported even
                // when one of its literals is also bad.
                if (entry.dt < 0) fail(fmt::format("{}history[{}] has negative dt {}", prefix_, i, entry.dt));
                for (std::size_t j = 0; j < entry.literals.size(); ++j)
                    if (!literal_ok(entry.literals[j]))
                        literal(entry.literals[j], {"history", i, static_cast<std::ptrdiff_t>(j), true, false, prefix_});
            }
            if (in_.history_max_steps && *in_.history_max_steps < 0)
                fail(fmt::format("{}history_max_steps must be non-negative (got {})", prefix_, *in_.history_max_steps));
        }
    }

    // An item outside the input's lists: `where` is its whole name.
    void loose_literal(const SemanticLiteral& l, std::string_view where) const {
        // Copied into a std::string so Where gets a NUL-terminated pointer, which a string_view
        // need not give. Only the atom is checked, so a negative literal passes here whatever
        // support_literals says.
        const std::string name(where);
        atom(l.atom, {name.c_str(), 0, -1, false, true});
    }
    void loose_action(const SemanticGroundAction& a, std::string_view where) const {
        const std::string name(where);
        action(a, {name.c_str(), 0, -1, false, true});
    }

private:
    Where at(const char* list, std::size_t i) const { return {list, i, -1, false, false, prefix_}; }

    // Identity or equal fingerprints accept at once. Otherwise a match is possible only under the
    // predicates scope, where both predicate lists must agree item by item on category, arity and
    // name; actions are then ignored.
    bool same_task(const SemanticTaskContext& task, SemanticTaskScope scope) const {
        const SemanticTaskContext& own = *v_.context;
        if (&task == &own || task.vocabulary_fingerprint == own.vocabulary_fingerprint) return true;
        if (scope != SemanticTaskScope::predicates || task.predicates.size() != own.predicates.size()) return false;
        for (std::size_t p = 0; p < own.predicates.size(); ++p) {
            const auto &a = task.predicates[p], &b = own.predicates[p];
            if (a.category != b.category || a.arity != b.arity || a.name != b.name) return false;
        }
        return true;
    }

    // Whether the arguments are `arity` object indices of the input (negative ones wrap above it).
    bool arguments_ok(const SemanticArguments& args, std::int64_t arity) const {
        // The cast to unsigned folds both bounds into one compare: -1 becomes 2^64-1, which
        // exceeds any non-negative object count.
        const std::size_t n = args.size();
        if (static_cast<std::int64_t>(n) != arity) return false;
        const std::int64_t* x = args.data();
        const auto objects = static_cast<std::uint64_t>(objects_);
        for (std::size_t k = 0; k < n; ++k)
            if (static_cast<std::uint64_t>(x[k]) >= objects) return false;
        return true;
    }

    bool atom_ok(const SemanticAtom& a) const {
        // The same cast turns a negative predicate index into one past the end.
        const auto p = static_cast<std::uint64_t>(a.predicate);
        return p < predicates_.size() && arguments_ok(a.arguments, predicates_[p].arity);
    }

    // A negative literal passes only when the vocabulary supports literals.
    bool literal_ok(const SemanticLiteral& l) const { return atom_ok(l.atom) && (l.positive || v_.support_literals); }

    bool action_ok(const SemanticGroundAction& a) const {
        const auto index = static_cast<std::uint64_t>(a.action);
        return index < actions_.size() && arguments_ok(a.arguments, actions_[index].arity);
    }

    // Every message starts with the engine name, as in "<engine>: history[0] has negative dt -1".
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(fmt::format("{}: {}", v_.engine_name, what));
    }

    // The throwing checks follow the quick ones in the same order: index range, arity, argument
    // range, then polarity. Whenever a quick test returns false one of them must throw, or the bad
    // item would be accepted silently, so change both together.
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

    // References only: a Validator must not outlive the vocabulary and input it reads, which the
    // free functions meet by using it as a temporary.
    const SemanticVocabulary& v_;
    const SemanticFlatRelationInput& in_;
    std::int64_t objects_;
    std::string_view prefix_;
    const std::vector<SemanticPredicateSpec>& predicates_;
    const std::vector<SemanticActionSpec>& actions_;
};

// One static empty input for the loose checks, which read only the object count passed in.
const SemanticFlatRelationInput& no_input() {
    static const SemanticFlatRelationInput empty;
    return empty;
}

}  // namespace

void validate_semantic_input(const SemanticVocabulary& vocab, const SemanticFlatRelationInput& input,
                             const SemanticInputParts& parts, std::string_view prefix) {
    // Objects are counted from input.objects; prefix is written before each list name in messages.
    Validator(vocab, input, prefix).run(parts);
}

void validate_semantic_literal(const SemanticVocabulary& vocab, const SemanticLiteral& literal,
                               std::int64_t num_objects, std::string_view where) {
    // num_objects bounds the arguments, and where names the literal in full in any message.
    Validator(vocab, no_input(), num_objects, {}).loose_literal(literal, where);
}

void validate_semantic_action(const SemanticVocabulary& vocab, const SemanticGroundAction& action,
                              std::int64_t num_objects, std::string_view where) {
    Validator(vocab, no_input(), num_objects, {}).loose_action(action, where);
}

}  // namespace vantrel
