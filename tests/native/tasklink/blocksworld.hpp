/*
 * Parses the Blocksworld domain and problem of the test data into a lifted planning task and
 * grounds it into a ground task. Search holds, for one task kind, the task with its state
 * repository, axiom evaluator, successor generator and initial node. applicable_actions turns the
 * bindings applicable in that node into ground action views. Blocksworld owns a single-thread
 * execution context, the lifted Search and the ground Search, whose task is instantiated from the
 * lifted one.
 */
#pragma once
// The Blocksworld task of the tests parsed by Tyr, lifted and ground, with what Tyr's own
// search makes of it. Sources with Tyr's full headers only.

#include <string>
#include <utility>
#include <vector>

#include <tyr/formalism/planning/parser.hpp>
#include <tyr/planning/factory.hpp>
#include <tyr/planning/ground/axiom_evaluator.hpp>
#include <tyr/planning/ground/state_repository.hpp>
#include <tyr/planning/ground/successor_generator.hpp>
#include <tyr/planning/lifted/axiom_evaluator.hpp>
#include <tyr/planning/lifted/state_repository.hpp>
#include <tyr/planning/lifted/successor_generator.hpp>
#include <tyr/planning/lifted/task_grounder.hpp>
#include <yggdrasil/execution/onetbb.hpp>

namespace vantrel::tasklink_test {

namespace tp = tyr::planning;
namespace tfp = tyr::formalism::planning;
using tyr::GroundTag;
using tyr::LiftedTag;

inline tfp::PlanningTask<LiftedTag> parse_blocksworld() {
    tfp::Parser parser(std::string(VANTREL_TASKLINK_TEST_DATA) + "/blocksworld-domain.pddl");
    return parser.parse_task(std::string(VANTREL_TASKLINK_TEST_DATA) + "/blocksworld-problem.pddl");
}

// A lifted task, its ground counterpart and what it takes to make their states.
template <typename Kind>
struct Search {
    // Members are built in declaration order: task, repository, evaluator, successors, initial.
    // initial needs the three before it, so those declarations must stay ahead of it.
    explicit Search(tp::TaskPtr<Kind> task_, const ygg::ExecutionContextPtr& context)
        : task(std::move(task_)),
          repository(tp::StateRepositoryFactory<Kind>().create(task)),
          evaluator(tp::AxiomEvaluatorFactory<Kind>().create(task, context)),
          successors(tp::SuccessorGeneratorFactory<Kind>().create(task, context)),
          initial(successors->get_initial_node(*repository, *evaluator)) {}

    // Each applicable binding of the initial node is grounded, so lifted and ground tasks both
    // yield ground action views.
    std::vector<tfp::ActionView<GroundTag>> applicable_actions() {
        std::vector<tfp::ActionView<GroundTag>> out;
        for (const auto& binding : successors->get_applicable_action_bindings(initial))
            out.push_back(successors->ground_action(binding));
        return out;
    }

    tp::TaskPtr<Kind> task;
    tp::StateRepositoryPtr<Kind> repository;
    tp::AxiomEvaluatorPtr<Kind> evaluator;
    tp::SuccessorGeneratorPtr<Kind> successors;
    tp::Node<Kind> initial;
};

struct Blocksworld {
    // context is declared first, so it exists before lifted and ground use it. ground is made from
    // lifted's task, so lifted must stay declared before ground.
    Blocksworld()
        : context(ygg::ExecutionContext::create(1)),
          lifted(tp::Task<LiftedTag>::create(parse_blocksworld()), context),
          ground(lifted.task->instantiate_ground_task(*context).task, context) {}

    ygg::ExecutionContextPtr context;
    Search<LiftedTag> lifted;
    Search<GroundTag> ground;
};

}  // namespace vantrel::tasklink_test
