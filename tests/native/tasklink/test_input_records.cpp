// The Semantic records that the adapter and the module's input completion make, beyond what
// Python sees of them: the task context they share and whether their goals are the task's own.

#include "vantrel/tasklink/graphhub_world.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "blocksworld_states.hpp"
#include "input_completion.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/task_context.hpp"

namespace {

using vantrel::SemanticFlatRelationInput;
using vantrel::SemanticLiteral;
using vantrel::SemanticPredicateCategory;
using vantrel::pytyr::CompactLiteralArgument;
using vantrel::pytyr::HistoryArguments;
using vantrel::pytyr::LiteralArguments;
using vantrel::pytyr::RawLiteralArgument;
using vantrel::pytyr::SemanticPlanningTaskAdapter;
using vantrel::tasklink_test::BlocksworldStates;

// Index of the predicate on in the task context's predicate list, as the first test checks.
constexpr std::int64_t kOn = 7;
// Number of static atoms that make_input puts at the front of state_facts for this task.
constexpr std::size_t kStaticAtoms = 8;

// Checks one adapted state's record. The record shares the adapter's task context and marks its
// goals as the task's own. Its objects, goals and predicates match the context, and its state
// facts list the static ones first.
template <class Adapted>
void expect_task_record(const Adapted& s, std::size_t goals) {
    const auto context = s.adapter.get_task_context();
    // Reference count before the record exists. It must rise by one while the record lives and
    // return to this value once the record's scope ends.
    const long shared = context.use_count();
    {
        const SemanticFlatRelationInput input = s.adapter.make_input(s.state, s.actions);
        EXPECT_EQ(input.task_context, context);
        EXPECT_EQ(context.use_count(), shared + 1);
        EXPECT_TRUE(input.implicit_goals);
        EXPECT_EQ(input.objects, context->objects);
        EXPECT_EQ(input.objects, (std::vector<std::string>{"c", "a", "b"}));
        EXPECT_EQ(input.goals.size(), goals);
        ASSERT_EQ(input.goals.size(), context->goals.size());
        for (std::size_t i = 0; i < goals; ++i) EXPECT_EQ(input.goals[i].atom.predicate, context->goals[i].atom.predicate);
        // The static atoms first (typing and `small`), all on static predicates.
        ASSERT_GT(input.state_facts.size(), kStaticAtoms);
        for (std::size_t i = 0; i < input.state_facts.size(); ++i) {
            // at throws if a fact names a predicate outside the context's list.
            const auto category = context->predicates.at(input.state_facts[i].predicate).category;
            EXPECT_EQ(category == SemanticPredicateCategory::static_, i < kStaticAtoms) << i;
        }
        EXPECT_EQ(input.actions.size(), 2u);
        EXPECT_FALSE(input.history_max_steps.has_value());
    }
    EXPECT_EQ(context.use_count(), shared);
}

TEST(InputRecords, MakeInputSharesTheTaskContextAndMarksTheTaskGoals) {
    const BlocksworldStates bw;
    expect_task_record(bw.lifted(), 4);
    expect_task_record(bw.ground(), 3);  // grounding proved the static goal
    const auto& predicates = bw.lifted().adapter.get_task_context()->predicates;
    ASSERT_EQ(predicates.size(), 10u);
    EXPECT_EQ(predicates[kOn].name, "on");
    EXPECT_EQ(predicates[kOn].category, SemanticPredicateCategory::fluent);
    EXPECT_EQ(bw.lifted().adapter.get_task_context()->actions.size(), 4u);
}

TEST(InputRecords, RawLiteralsAreCheckedAndMappedByCategory) {
    const BlocksworldStates bw;
    const SemanticPlanningTaskAdapter& adapter = bw.ground().adapter;
    // For example, arguments 1, 3, {1, 2}, false give a negative literal on predicate index 7 with
    // arguments 1 and 2.
    const SemanticLiteral on = adapter.make_raw_literal(1, 3, {1, 2}, false);
    EXPECT_EQ(on.atom.predicate, kOn);
    EXPECT_EQ(std::vector<std::int64_t>(on.atom.arguments.begin(), on.atom.arguments.end()),
              (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(on.positive);
    EXPECT_EQ(adapter.make_raw_literal(2, 0, {0, 1}, true).atom.predicate, 9);
    EXPECT_EQ(adapter.make_raw_literal(0, 0, {2}, true).atom.predicate, 0);
    // An out-of-range category or index throws out_of_range, a wrong argument count throws
    // invalid_argument, and object index 3 is out of range with only three objects.
    EXPECT_THROW((void)adapter.make_raw_literal(3, 0, {}, true), std::out_of_range);
    EXPECT_THROW((void)adapter.make_raw_literal(0, 4, {0}, true), std::out_of_range);
    EXPECT_THROW((void)adapter.make_raw_literal(1, 1, {0}, true), std::invalid_argument);  // handempty/0
    EXPECT_THROW((void)adapter.make_raw_literal(1, 3, {0, 3}, true), std::out_of_range);
}

// With no goals given, complete_input keeps the task goals and fills subgoal layers and history
// from its arguments. Given goals, even an empty list, replace the task goals and clear
// implicit_goals.
TEST(InputRecords, GivenGoalsReplaceTheTaskGoalsAndNoLongerStandForThem) {
    const BlocksworldStates bw;
    const auto s = bw.lifted();
    const LiteralArguments literal{CompactLiteralArgument{kOn, {1, 2}, true}};
    const HistoryArguments history{{3, {RawLiteralArgument{1, 3, {2, 1}, false}}}};

    SemanticFlatRelationInput kept = s.adapter.make_input(s.state, s.actions);
    kept.history_max_steps = 9;
    // One literal layer and one empty layer give two subgoal layers. history_max_steps was 9 and
    // ends unset because no step limit is passed.
    vantrel::pytyr::complete_input(s.adapter, kept, std::nullopt, {literal, {}}, history, std::nullopt);
    EXPECT_TRUE(kept.implicit_goals);
    EXPECT_EQ(kept.goals.size(), 4u);
    ASSERT_EQ(kept.subgoal_layers.size(), 2u);
    EXPECT_EQ(kept.subgoal_layers[0].at(0).atom.predicate, kOn);
    EXPECT_TRUE(kept.subgoal_layers[1].empty());
    ASSERT_EQ(kept.history.size(), 1u);
    EXPECT_EQ(kept.history[0].dt, 3);
    EXPECT_FALSE(kept.history[0].literals.at(0).positive);
    EXPECT_FALSE(kept.history_max_steps.has_value());

    // An empty goal list and a one-literal list both count as given goals, and the step limit of 5
    // is kept in both cases.
    for (const auto& goals : {LiteralArguments{}, literal}) {
        SemanticFlatRelationInput replaced = s.adapter.make_input(s.state, s.actions);
        vantrel::pytyr::complete_input(s.adapter, replaced, goals, {}, {}, 5);
        EXPECT_FALSE(replaced.implicit_goals);
        EXPECT_EQ(replaced.goals.size(), goals.size());
        EXPECT_EQ(replaced.history_max_steps, 5);
    }
}

}  // namespace
