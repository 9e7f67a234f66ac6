// Mimir's objects read into a domain's vocabulary (see vantrel/statelink/mimir_reading.hpp).
// A Mimir-world source: it reads Mimir's complete types.

#include "vantrel/statelink/mimir_reading.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <mimir/formalism/action.hpp>
#include <mimir/formalism/domain.hpp>
#include <mimir/formalism/ground_action.hpp>
#include <mimir/formalism/ground_atom.hpp>
#include <mimir/formalism/ground_literal.hpp>
#include <mimir/formalism/object.hpp>
#include <mimir/formalism/predicate.hpp>
#include <mimir/formalism/problem.hpp>
#include <mimir/formalism/repositories.hpp>
#include <mimir/search/state.hpp>
#include <mimir/search/state_repository.hpp>

#include "problem_membership.hpp"
#include "vantrel/input_bundles.hpp"
#include "vantrel/semantic/naming.hpp"

namespace vantrel {

namespace {

namespace mf = mimir::formalism;
using mf::DerivedTag;
using mf::FluentTag;
using mf::StaticTag;
using State = mimir::search::State;

constexpr std::int64_t kNone = -1;

template <class Tag>
constexpr PredicateCategory category_of() {
    if constexpr (std::is_same_v<Tag, StaticTag>) return PredicateCategory::static_;
    else if constexpr (std::is_same_v<Tag, FluentTag>) return PredicateCategory::fluent;
    else return PredicateCategory::derived;
}

// An element's index must be its position: the readers below number by get_index().
template <class T>
void check_positions(const std::vector<T>& list, std::string_view engine, std::string_view what) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->get_index() != i)
            throw std::invalid_argument(
                fmt::format("{}: Mimir's {} {} has index {}, not its position", engine, what, i, list[i]->get_index()));
}

}  // namespace

namespace mimir_numbering {

// The vocabulary of a domain and, for each of its schemas (by Mimir's action index), the
// vocabulary's action and the schema's original arity.
struct DomainNumbering {
    MimirVocabulary vocabulary;
    std::vector<std::int64_t> action_of_schema;
    std::vector<std::size_t> original_arity;
};

}  // namespace mimir_numbering

namespace {

using mimir_numbering::DomainNumbering;

template <class Tag>
void add_predicates(const mf::DomainImpl& domain, std::string_view engine, MimirVocabulary& out) {
    const auto& predicates = domain.get_predicates<Tag>();
    check_positions(predicates, engine, "predicate");
    for (const auto* predicate : predicates)
        out.predicates.push_back({category_of<Tag>(), predicate->get_name(),
                                  static_cast<std::int64_t>(predicate->get_arity())});
}

DomainNumbering read_domain(const mf::DomainImpl& domain, std::string_view engine) {
    DomainNumbering out;
    add_predicates<StaticTag>(domain, engine, out.vocabulary);
    add_predicates<FluentTag>(domain, engine, out.vocabulary);
    add_predicates<DerivedTag>(domain, engine, out.vocabulary);
    // Mimir splits a schema with a disjunctive precondition into schemas of one name and adds
    // parameters for existential preconditions: the planner's actions are the named schemas
    // with their own parameters.
    const auto& schemas = domain.get_actions();
    check_positions(schemas, engine, "action schema");
    std::unordered_map<std::string, std::int64_t> by_name;
    for (const auto* schema : schemas) {
        const std::string& name = schema->get_name();
        const auto arity = static_cast<std::int64_t>(schema->get_original_arity());
        auto [it, added] = by_name.try_emplace(name, static_cast<std::int64_t>(out.vocabulary.actions.size()));
        if (added) {
            out.vocabulary.actions.push_back({name, arity});
        } else if (out.vocabulary.actions[static_cast<std::size_t>(it->second)].arity != arity) {
            throw std::invalid_argument(fmt::format("{}: the schemas named '{}' have different numbers of parameters",
                                                    engine, name));
        }
        out.action_of_schema.push_back(it->second);
        out.original_arity.push_back(schema->get_original_arity());
    }
    return out;
}

// --- Texts of refused objects, formed as RelationFormatter forms them. ---

template <class Tag>
std::string literal_text(const mf::GroundLiteralImpl<Tag>* literal) {
    const auto* atom = literal->get_atom();
    const auto& objects = atom->get_objects();
    return naming::format_literal_text(literal->get_polarity(), atom->get_predicate()->get_name(),
                                       atom->get_predicate()->get_arity(),
                                       [&](std::size_t i) -> std::string_view { return objects[i]->get_name(); });
}

std::string literal_text(const GroundLiteralVariant& literal) {
    return std::visit([](auto native) { return literal_text(native); }, literal);
}

std::string action_text(GroundActionPtr action) {
    const auto& objects = action->get_objects();
    return naming::format_action_text(action->get_action()->get_name(), objects.size(),
                                      [&](std::size_t i) -> std::string_view { return objects[i]->get_name(); });
}

}  // namespace

// --- One problem, numbered for the vocabulary. ---

namespace mimir_numbering {

// A problem's Mimir indices mapped to the vocabulary, made once per problem. Every index
// Mimir hands out for the problem is below the sizes of these tables, except that the
// repositories grow during a search: an index beyond a table is refused, never read.
struct ProblemNumbering {
    std::weak_ptr<mf::ProblemImpl> problem;
    std::shared_ptr<const MimirProblemTables> tables;
    // Mimir's predicate index of each kind -> the vocabulary's, kNone for a predicate only the
    // problem declares.
    std::vector<std::int64_t> static_predicates;
    std::vector<std::int64_t> fluent_predicates;
    std::vector<std::int64_t> derived_predicates;
    std::vector<std::int64_t> action_of_schema;
    std::vector<std::size_t> original_arity;

    template <class Tag>
    const std::vector<std::int64_t>& predicates() const {
        if constexpr (std::is_same_v<Tag, StaticTag>) return static_predicates;
        else if constexpr (std::is_same_v<Tag, FluentTag>) return fluent_predicates;
        else return derived_predicates;
    }
};

}  // namespace mimir_numbering

namespace {

using mimir_numbering::ProblemNumbering;

}  // namespace

struct MimirDomainReader::Impl {
    Impl(const mf::DomainImpl& domain, std::string engine)
        : engine_name(std::move(engine)), numbering(read_domain(domain, engine_name)) {
        const auto& predicates = numbering.vocabulary.predicates;
        for (std::size_t i = 0; i < predicates.size(); ++i)
            predicate_index[static_cast<std::size_t>(predicates[i].category)].emplace(predicates[i].name,
                                                                                      static_cast<std::int64_t>(i));
        const auto& actions = numbering.vocabulary.actions;
        for (std::size_t i = 0; i < actions.size(); ++i) action_index.emplace(actions[i].name, static_cast<std::int64_t>(i));
    }

    std::string engine_name;
    DomainNumbering numbering;
    // The vocabulary's positions by name: another parse of the same files may list its
    // predicates and schemas in another order (Mimir's typing predicates, for one).
    std::unordered_map<std::string, std::int64_t> predicate_index[kPredicateCategoryCount];
    std::unordered_map<std::string, std::int64_t> action_index;

    // Problems are identified by their shared pointer's control block, which a problem made
    // later at the same address cannot have; an entry whose problem is gone is dropped when the
    // next problem is added. Entries are never moved, so a reader may keep one while another
    // thread adds a problem.
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<const ProblemNumbering>> problems;
    mutable const ProblemNumbering* last = nullptr;

    const ProblemNumbering& numbering_of(const State& state) const;
    std::unique_ptr<const ProblemNumbering> number_problem(const mf::Problem& problem) const;

    template <class Tag>
    void add_atom(const ProblemNumbering& p, const mf::GroundAtomImpl<Tag>* atom, GroundTuples& out) const;
    template <class Tag>
    void read_facts(const ProblemNumbering& p, const State& state, GroundTuples& out) const;
    // The state's fluent atoms, then its derived ones.
    void read_state_facts(const ProblemNumbering& p, const State& state, GroundTuples& out) const {
        read_facts<FluentTag>(p, state, out);
        read_facts<DerivedTag>(p, state, out);
    }
    void add_literal(const ProblemNumbering& p, const mf::ProblemImpl& problem, const GroundLiteralVariant& literal,
                     std::string_view role, GroundLiterals& out) const;
    void read_goals(const ProblemNumbering& p, const mf::ProblemImpl& problem, const MimirStateRequest& request,
                    MimirStateReading& out) const;
    void read_actions(const ProblemNumbering& p, const mf::ProblemImpl& problem,
                      std::span<const GroundActionPtr> actions, GroundTuples& out) const;
    // With `same_request`, `out` holds the reading of another state under the same request.
    void read(const State& state, const MimirStateRequest& request, MimirStateReading& out,
              bool same_request = false) const;

    // std::out_of_range or std::invalid_argument for a graph changed behind its index, and
    // std::invalid_argument for a root that is not the graph's (`entry`: its batch index).
    void check_root(const State& root, const TransitionDAG& dag, std::optional<std::size_t> entry) const;
    // Everything of a checked graph but the root's own reading.
    void read_dag_nodes(const TransitionDAG& dag, MimirDagReading& out) const;
    // With `same_request`, `out` holds the reading of another graph under the same request.
    void read_dag(const State& root, const TransitionDAG* dag, const MimirStateRequest& request,
                  MimirDagReading& out, bool same_request = false) const;
    // std::invalid_argument for a successor of another problem than the current state's
    // (`entry`: the current state's batch index).
    void check_successor(const State& current, const State& successor, std::optional<std::size_t> entry) const;
};

std::unique_ptr<const ProblemNumbering> MimirDomainReader::Impl::number_problem(const mf::Problem& problem) const {
    const std::string_view engine = engine_name;
    const mf::DomainImpl& domain = *problem->get_domain();
    // Another domain object is accepted when it has the same predicates and schemas, in any
    // order: every parse of the same files makes a domain of its own.
    const auto refuse = [engine]() {
        return std::invalid_argument(
            fmt::format("{}: the state's problem belongs to a domain with other predicates or action schemas", engine));
    };
    DomainNumbering other = read_domain(domain, engine);
    if (other.vocabulary.predicates.size() != numbering.vocabulary.predicates.size() ||
        other.vocabulary.actions.size() != numbering.vocabulary.actions.size())
        throw refuse();
    const auto position_of = [&](const PredicateEntry& p) {
        const auto& index = predicate_index[static_cast<std::size_t>(p.category)];
        const auto it = index.find(p.name);
        if (it == index.end() || numbering.vocabulary.predicates[static_cast<std::size_t>(it->second)].arity != p.arity)
            throw refuse();
        return it->second;
    };
    auto out = std::make_unique<ProblemNumbering>();
    out->problem = problem;
    // Mimir's index of a predicate is its position among the domain's predicates of its kind.
    std::vector<std::int64_t> domain_derived;
    for (const PredicateEntry& p : other.vocabulary.predicates) {
        const std::int64_t position = position_of(p);
        switch (p.category) {
            case PredicateCategory::static_: out->static_predicates.push_back(position); break;
            case PredicateCategory::fluent: out->fluent_predicates.push_back(position); break;
            case PredicateCategory::derived: domain_derived.push_back(position); break;
        }
    }
    std::vector<std::int64_t> action_of_name;
    for (const ActionEntry& a : other.vocabulary.actions) {
        const auto it = action_index.find(a.name);
        if (it == action_index.end() || numbering.vocabulary.actions[static_cast<std::size_t>(it->second)].arity != a.arity)
            throw refuse();
        action_of_name.push_back(it->second);
    }
    for (const std::int64_t action : other.action_of_schema)
        out->action_of_schema.push_back(action_of_name[static_cast<std::size_t>(action)]);
    out->original_arity = std::move(other.original_arity);
    // The problem's derived predicates extend the domain's; those only the problem declares
    // (made by Mimir's translator, e.g. for a disjunctive goal) have no place in the vocabulary.
    const auto& derived = domain.get_predicates<DerivedTag>();
    for (const auto* predicate : problem->get_problem_and_domain_derived_predicates()) {
        const auto index = static_cast<std::size_t>(predicate->get_index());
        if (out->derived_predicates.size() <= index) out->derived_predicates.resize(index + 1, kNone);
        const auto it = std::find(derived.begin(), derived.end(), predicate);
        if (it != derived.end()) out->derived_predicates[index] = domain_derived[static_cast<std::size_t>(it - derived.begin())];
    }

    auto tables = std::make_shared<MimirProblemTables>();
    const auto& objects = problem->get_problem_and_domain_objects();
    check_positions(objects, engine, "object");
    tables->objects.reserve(objects.size());
    for (const auto* object : objects) tables->objects.push_back(object->get_name());
    const auto& static_atoms = problem->get_static_initial_atoms();
    tables->static_atoms.reserve(static_atoms.size());
    for (const auto* atom : static_atoms) add_atom(*out, atom, tables->static_atoms);
    out->tables = std::move(tables);
    return out;
}

const ProblemNumbering& MimirDomainReader::Impl::numbering_of(const State& state) const {
    // The state keeps its repository, and with it the problem, alive while it is read.
    const mf::Problem& problem = state.get_state_repository()->get_problem();
    const auto same = [&problem](const ProblemNumbering* p) {
        return !p->problem.owner_before(problem) && !problem.owner_before(p->problem);
    };
    std::lock_guard lock(mutex);
    if (last != nullptr && same(last)) return *last;
    for (const auto& p : problems)
        if (same(p.get())) return *(last = p.get());
    auto added = number_problem(problem);
    std::erase_if(problems, [](const auto& p) { return p->problem.expired(); });
    problems.push_back(std::move(added));
    return *(last = problems.back().get());
}

template <class Tag>
void MimirDomainReader::Impl::add_atom(const ProblemNumbering& p, const mf::GroundAtomImpl<Tag>* atom,
                                        GroundTuples& out) const {
    const auto& table = p.predicates<Tag>();
    const auto index = static_cast<std::size_t>(atom->get_predicate()->get_index());
    if (index >= table.size())
        throw std::invalid_argument(fmt::format("{}: Mimir's predicate index {} is unknown to the problem's domain",
                                                engine_name, index));
    const std::int64_t predicate = table[index];
    if (predicate == kNone) return;
    out.add_tuple(predicate);
    for (const auto* object : atom->get_objects()) out.add_object(static_cast<std::int64_t>(object->get_index()));
}

template <class Tag>
void MimirDomainReader::Impl::read_facts(const ProblemNumbering& p, const State& state, GroundTuples& out) const {
    const auto& repositories = state.get_problem().get_repositories();
    for (const auto index : state.get_atoms<Tag>()) add_atom(p, repositories.template get_ground_atom<Tag>(index), out);
}

void MimirDomainReader::Impl::add_literal(const ProblemNumbering& p, const mf::ProblemImpl& problem,
                                          const GroundLiteralVariant& literal, std::string_view role,
                                          GroundLiterals& out) const {
    if (!belongs_to(problem, literal))
        throw std::invalid_argument(fmt::format("{}: {} literal {} belongs to another problem than the state",
                                                engine_name, role, literal_text(literal)));
    std::visit(
        [&](auto native) {
            const auto* atom = native->get_atom();
            const std::size_t before = out.atoms.size();
            add_atom(p, atom, out.atoms);
            if (out.atoms.size() == before)
                throw std::invalid_argument(fmt::format(
                    "{}: {} literal {} is on '{}', a derived predicate of the problem that its domain does not declare",
                    engine_name, role, literal_text(native), atom->get_predicate()->get_name()));
            out.positive.push_back(native->get_polarity());
        },
        literal);
}

void MimirDomainReader::Impl::read_goals(const ProblemNumbering& p, const mf::ProblemImpl& problem,
                                         const MimirStateRequest& request, MimirStateReading& out) const {
    // Layer k - 1 holds the goals of level k; the layers below a level given are made empty.
    const auto layer = [&out](std::uint64_t level) -> GroundLiterals& {
        while (out.subgoal_layers.size() < level) out.subgoal_layers.push_back();
        return out.subgoal_layers[static_cast<std::size_t>(level - 1)];
    };
    const auto add = [&](const GroundLiteralVariant& literal, std::uint64_t level) {
        if (level > request.max_goal_level) return;
        add_literal(p, problem, literal, "goal", level == 0 ? out.goals : layer(level));
    };
    if (const GoalInputs* goals = request.goals) {
        // Fluent, derived, static: the order of the literal variant.
        const auto add_kind = [&](const auto& literals, const auto& levels) {
            for (const auto* literal : literals) {
                const auto it = levels.find(literal);
                add(GroundLiteralVariant{literal}, it == levels.end() ? 0 : it->second);
            }
        };
        add_kind(goals->fluent_goals, goals->fluent_goal_levels);
        add_kind(goals->derived_goals, goals->derived_goal_levels);
        add_kind(goals->static_goals, goals->static_goal_levels);
    }
    if (request.goal_list != nullptr)
        for (const auto& literal : *request.goal_list) add(literal, 0);
    if (request.subgoal_layers != nullptr) {
        // A layer given is a layer of the record, also when it is empty.
        const auto& layers = *request.subgoal_layers;
        for (std::size_t j = 0; j < layers.size(); ++j) {
            if (j + 1 > request.max_goal_level) break;
            layer(j + 1);
            for (const auto& literal : layers[j]) add(literal, j + 1);
        }
    }
}

void MimirDomainReader::Impl::read_actions(const ProblemNumbering& p, const mf::ProblemImpl& problem,
                                           std::span<const GroundActionPtr> actions, GroundTuples& out) const {
    for (const GroundActionPtr action : actions) {
        if (!belongs_to(problem, action))
            throw std::invalid_argument(fmt::format("{}: action {} belongs to another problem than the state",
                                                    engine_name, action_text(action)));
        const auto schema = static_cast<std::size_t>(action->get_action()->get_index());
        if (schema >= p.action_of_schema.size())
            throw std::invalid_argument(
                fmt::format("{}: action {} has a schema its domain does not declare", engine_name, action_text(action)));
        // The schema's own parameters come first; Mimir appends those of existential preconditions.
        out.add_tuple(p.action_of_schema[schema]);
        const auto& objects = action->get_objects();
        const std::size_t arity = std::min(p.original_arity[schema], objects.size());
        for (std::size_t i = 0; i < arity; ++i) out.add_object(static_cast<std::int64_t>(objects[i]->get_index()));
    }
}

void MimirDomainReader::Impl::read(const State& state, const MimirStateRequest& request, MimirStateReading& out,
                                   bool same_request) const {
    const ProblemNumbering& p = numbering_of(state);
    if (same_request && out.problem == p.tables) {
        // The request was read for the previous state of the same problem: only the facts differ.
        out.facts.clear();
        read_state_facts(p, state, out.facts);
        return;
    }
    out.clear();
    static std::atomic<std::uint64_t> generations{0};
    out.parts_generation = ++generations;
    const mf::ProblemImpl& problem = state.get_problem();
    out.problem = p.tables;
    read_state_facts(p, state, out.facts);
    read_goals(p, problem, request, out);
    read_actions(p, problem, request.actions, out.actions);
    for (const auto& [dt, literals] : request.history) {
        MimirHistoryReading& entry = out.history.push_back();
        entry.dt = dt;
        for (const auto& literal : literals) add_literal(p, problem, literal, "history", entry.literals);
    }
}

// --- Graphs of states and successors. ---

void MimirDomainReader::Impl::check_root(const State& root, const TransitionDAG& dag,
                                         std::optional<std::size_t> entry) const {
    // Python's node-list view can change the nodes behind the graph's index maps.
    dag.check_consistency();
    if (root == dag.root()) return;
    if (entry)
        throw std::invalid_argument(fmt::format("{}: roots[{}] is not the root of its DAG", engine_name, *entry));
    throw std::invalid_argument(fmt::format("{}: root is not the root of the transition DAG", engine_name));
}

void MimirDomainReader::Impl::read_dag_nodes(const TransitionDAG& dag, MimirDagReading& out) const {
    const auto& nodes = dag.nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TransitionDAG::Node& node = nodes[i];
        // Each node is read with its own problem: a node copied in from another graph keeps
        // its objects, and the encoders compare them with the root's.
        const ProblemNumbering& p = numbering_of(node.state);
        const mf::ProblemImpl& problem = node.state.get_problem();
        MimirDagNodeReading& reading = out.nodes.push_back();
        reading.problem = p.tables;
        reading.depth = node.depth;
        if (node.action) {
            reading.has_action = true;
            read_actions(p, problem, std::span<const GroundActionPtr>(&*node.action, 1), reading.action);
        }
        reading.candidate_id = node.candidate_id;
        if (node.delta_literals) {
            reading.has_delta_literals = true;
            for (const auto& literal : *node.delta_literals)
                add_literal(p, problem, literal, "delta", reading.delta_literals);
        }
        if (i == 0) continue;  // the root's facts are its full reading's
        read_state_facts(p, node.state, reading.facts);
    }
    // A breadth-first search registers edges back to the root, to ancestors and within a level;
    // the layered graph keeps the edges into the next level, which reach every node.
    for (const auto& [parent, child] : dag.transitions()) {
        const auto& from = nodes[static_cast<std::size_t>(parent)];
        const auto& to = nodes[static_cast<std::size_t>(child)];
        if (static_cast<std::int64_t>(to.depth) == static_cast<std::int64_t>(from.depth) + 1)
            out.edges.emplace_back(parent, child);
    }
}

void MimirDomainReader::Impl::read_dag(const State& root, const TransitionDAG* dag, const MimirStateRequest& request,
                                       MimirDagReading& out, bool same_request) const {
    read(root, request, out.root, same_request);
    out.nodes.clear();
    out.edges.clear();
    if (dag == nullptr) {
        out.nodes.push_back().problem = out.root.problem;
        return;
    }
    read_dag_nodes(*dag, out);
}

void MimirDomainReader::Impl::check_successor(const State& current, const State& successor,
                                              std::optional<std::size_t> entry) const {
    // The encoders need the objects of both states to be equal; two problems of one domain may
    // have other ones.
    if (&successor.get_problem() == &current.get_problem()) return;
    if (entry)
        throw std::invalid_argument(fmt::format(
            "{}: the successor of states[{}] belongs to another problem than that state", engine_name, *entry));
    throw std::invalid_argument(
        fmt::format("{}: successor belongs to another problem than the current state", engine_name));
}

MimirDomainReader::MimirDomainReader(const mf::DomainImpl& domain, std::string engine_name)
    : impl_(std::make_unique<Impl>(domain, std::move(engine_name))) {}
MimirDomainReader::MimirDomainReader(MimirDomainReader&&) noexcept = default;
MimirDomainReader& MimirDomainReader::operator=(MimirDomainReader&&) noexcept = default;
MimirDomainReader::~MimirDomainReader() = default;

const MimirVocabulary& MimirDomainReader::vocabulary() const { return impl_->numbering.vocabulary; }
const std::string& MimirDomainReader::engine_name() const { return impl_->engine_name; }

void MimirDomainReader::read(const State& state, const MimirStateRequest& request, MimirStateReading& out) const {
    impl_->read(state, request, out);
}

void MimirDomainReader::read_dag(const State& root, const TransitionDAG* dag, const MimirStateRequest& request,
                                 MimirDagReading& out) const {
    if (dag != nullptr) impl_->check_root(root, *dag, std::nullopt);
    impl_->read_dag(root, dag, request, out);
}

void MimirDomainReader::read_successor(const State& current, const State& successor, MimirStateReading& out) const {
    impl_->check_successor(current, successor, std::nullopt);
    impl_->read(successor, {}, out);
}

// --- Bundles. ---

namespace {

namespace parsed = batch_input::parsed;

// The value a parameter gives state i: the shared one, the one in slot i, or none.
template <class T>
const T* value_for(const parsed::ParsedParam<T>& param, std::size_t i) {
    switch (param.kind) {
        case parsed::ParamKind::shared:
            return param.shared_value ? &*param.shared_value : nullptr;
        case parsed::ParamKind::separate:
            return i < param.per_state_values.size() && param.per_state_values[i] ? &*param.per_state_values[i]
                                                                                   : nullptr;
        default:
            return nullptr;
    }
}

thread_local MimirStateReading batch_scratch;

// Two requests that read the same parts: a state read with the second may keep the first's.
bool same_request(const MimirStateRequest& a, const MimirStateRequest& b) noexcept {
    return a.goals == b.goals && a.goal_list == b.goal_list && a.subgoal_layers == b.subgoal_layers &&
           a.actions.data() == b.actions.data() && a.actions.size() == b.actions.size() &&
           a.history.data() == b.history.data() && a.history.size() == b.history.size() &&
           a.max_goal_level == b.max_goal_level;
}

// The request of state i of a bundle: the parameters the bundle has (a shared one gives every
// state its value, a separate one its slot).
template <class Bundle>
MimirStateRequest request_for(const Bundle& bundle, std::size_t i, std::uint64_t max_goal_level) {
    MimirStateRequest request;
    request.goal_list = value_for(bundle.goals, i);
    request.subgoal_layers = value_for(bundle.subgoal_layers, i);
    if constexpr (requires { bundle.actions; })
        if (const auto* actions = value_for(bundle.actions, i)) request.actions = *actions;
    if constexpr (requires { bundle.history_subgoals; })
        if (const auto* history = value_for(bundle.history_subgoals, i)) request.history = *history;
    request.max_goal_level = max_goal_level;
    return request;
}

// Every state of a bundle with its request. A shared parameter gives every state the very same
// value: it is read once per problem, not once per state (the goal of a large problem is
// hundreds of literals).
template <class Bundle>
void read_states(const MimirDomainReader::Impl& reader, const Bundle& bundle, std::uint64_t max_goal_level,
                 const MimirBatchSink& sink) {
    MimirStateRequest previous;
    for (std::size_t i = 0; i < bundle.states.size(); ++i) {
        const MimirStateRequest request = request_for(bundle, i, max_goal_level);
        reader.read(bundle.states[i], request, batch_scratch, i > 0 && same_request(request, previous));
        previous = request;
        sink(i, batch_scratch);
    }
}

}  // namespace

std::size_t batch_size(const parsed::HGraphBatchInputs& bundle) noexcept { return bundle.states.size(); }
std::size_t batch_size(const parsed::FlatBatchInputs& bundle) noexcept { return bundle.states.size(); }
std::size_t batch_size(const parsed::ColorBatchInputs& bundle) noexcept { return bundle.states.size(); }
std::size_t batch_size(const parsed::SuccessorBatchInputs& bundle) noexcept { return bundle.states.size(); }
std::size_t batch_size(const parsed::HorizonBatchInputs& bundle) noexcept { return bundle.states.size(); }

bool shares_one_graph(const parsed::HorizonBatchInputs& bundle) noexcept {
    return bundle.dags.kind == parsed::ParamKind::shared && bundle.goals.kind != parsed::ParamKind::separate &&
           bundle.subgoal_layers.kind != parsed::ParamKind::separate;
}

bool shares_one_successor(const parsed::SuccessorBatchInputs& bundle) noexcept {
    return bundle.successors.kind == parsed::ParamKind::shared;
}

void MimirDomainReader::read_batch(const parsed::HGraphBatchInputs& bundle, std::uint64_t max_goal_level,
                                   const MimirBatchSink& sink) const {
    read_states(*impl_, bundle, max_goal_level, sink);
}

void MimirDomainReader::read_batch(const parsed::FlatBatchInputs& bundle, std::uint64_t max_goal_level,
                                   const MimirBatchSink& sink) const {
    read_states(*impl_, bundle, max_goal_level, sink);
}

// Goals at level 0 only: the colour encoders encode no subgoal layers.
void MimirDomainReader::read_batch(const parsed::ColorBatchInputs& bundle, const MimirBatchSink& sink) const {
    read_states(*impl_, bundle, 0, sink);
}

void MimirDomainReader::read_batch(const parsed::HorizonBatchInputs& bundle, std::uint64_t max_goal_level,
                                   const MimirDagBatchSink& sink) const {
    thread_local MimirDagReading reading;
    const std::size_t n = bundle.states.size();
    if (n > 0 && shares_one_graph(bundle)) {
        const TransitionDAG& dag = *bundle.dags.shared_value;
        for (std::size_t i = 0; i < n; ++i) impl_->check_root(bundle.states[i], dag, i);
        impl_->read_dag(bundle.states[0], &dag, request_for(bundle, 0, max_goal_level), reading);
        sink(0, reading);
        return;
    }
    MimirStateRequest previous;
    for (std::size_t i = 0; i < n; ++i) {
        const TransitionDAG* dag = value_for(bundle.dags, i);
        if (dag != nullptr) impl_->check_root(bundle.states[i], *dag, i);
        const MimirStateRequest request = request_for(bundle, i, max_goal_level);
        impl_->read_dag(bundle.states[i], dag, request, reading, i > 0 && same_request(request, previous));
        previous = request;
        sink(i, reading);
    }
}

void MimirDomainReader::read_batch(const parsed::SuccessorBatchInputs& bundle, std::uint64_t max_goal_level,
                                   const MimirBatchSink& currents, const MimirBatchSink& successors) const {
    const std::size_t n = bundle.states.size();
    // Every pair is checked before anything is read; a separate parameter has a successor in
    // every slot (the parser's rule).
    for (std::size_t i = 0; i < n; ++i) {
        const State* successor = value_for(bundle.successors, i);
        if (successor == nullptr)
            throw std::invalid_argument(fmt::format("{}: states[{}] has no successor", impl_->engine_name, i));
        impl_->check_successor(bundle.states[i], *successor, i);
    }
    read_states(*impl_, bundle, max_goal_level, currents);
    const std::size_t distinct = shares_one_successor(bundle) ? std::min<std::size_t>(n, 1) : n;
    for (std::size_t i = 0; i < distinct; ++i) {
        // Successors are read without a request: only their facts differ.
        impl_->read(*value_for(bundle.successors, i), {}, batch_scratch, i > 0);
        successors(i, batch_scratch);
    }
}

}  // namespace vantrel
