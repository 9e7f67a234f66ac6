/*
 * Builds a test task by parsing the domain and problem of a named folder in the test data,
 * expanding states breadth first up to a given depth, and collecting the problem's goal literals.
 * The private Impl owns the search context, the distinct states in the order they were found,
 * pointers into that vector, and the goals. states() hands out the pointers. The pointers are
 * taken only after expansion ends, so no later push_back can move the states they point to.
 */
#include "mimir_task.hpp"


#include <mimir/formalism/domain.hpp>
#include <mimir/formalism/problem.hpp>
#include <mimir/search/applicable_action_generators/interface.hpp>
#include <mimir/search/search_context.hpp>
#include <mimir/search/state.hpp>
#include <mimir/search/state_repository.hpp>

namespace vantrel::test {

struct MimirTask::Impl {
    mimir::search::SearchContext context;
    std::vector<mimir::search::State> states;
    // Filled only once states has stopped growing, because each entry points into states and any
    // reallocation would leave it dangling.
    std::vector<const mimir::search::State*> pointers;
    GoalInputs goals;
};

MimirTask::MimirTask(const std::string& name, int depth) : impl_(std::make_unique<Impl>()) {
    const std::string folder = std::string(VANTREL_STATELINK_TEST_DATA) + "/" + name + "/";
    impl_->context = mimir::search::SearchContextImpl::create(folder + "domain.pddl", folder + "problem.pddl");
    auto repository = impl_->context->get_state_repository();
    auto generator = impl_->context->get_applicable_action_generator();
    auto [initial, cost] = repository->get_or_create_initial_state();
    std::vector<mimir::search::State> layer{initial};
    impl_->states.push_back(initial);
    // Depth 0 keeps only the initial state. Each round expands only the states first found in the
    // round before, so depth 2 yields every distinct state within two steps of the initial state.
    for (int d = 0; d < depth; ++d) {
        std::vector<mimir::search::State> next;
        for (const auto& state : layer) {
            for (const auto action : generator->create_applicable_action_generator(state)) {
                auto [child, child_cost] = repository->get_or_create_successor_state(state, action, 0.0);
                bool seen = false;
                // Scans every state kept so far, so a successor reached along several paths, or an
                // earlier state reached again, is stored and expanded once.
                for (const auto& known : impl_->states) seen = seen || known == child;
                if (!seen) {
                    impl_->states.push_back(child);
                    next.push_back(child);
                }
            }
        }
        layer = std::move(next);
    }
    for (const auto& state : impl_->states) impl_->pointers.push_back(&state);
    const auto& problem = *impl_->context->get_problem();
    // Fluent, derived and static goal literals are all added at level 0, in that order.
    for (const auto* literal : problem.get_goal_literals<mimir::formalism::FluentTag>()) impl_->goals.add_goal(literal, 0);
    for (const auto* literal : problem.get_goal_literals<mimir::formalism::DerivedTag>()) impl_->goals.add_goal(literal, 0);
    for (const auto* literal : problem.get_goal_literals<mimir::formalism::StaticTag>()) impl_->goals.add_goal(literal, 0);
}

MimirTask::~MimirTask() = default;

const mimir::formalism::DomainImpl& MimirTask::domain() const { return *impl_->context->get_problem()->get_domain(); }
const std::vector<const mimir::search::State*>& MimirTask::states() const { return impl_->pointers; }
const GoalInputs& MimirTask::goals() const { return impl_->goals; }

}  // namespace vantrel::test
