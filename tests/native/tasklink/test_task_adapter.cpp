// SemanticPlanningTaskAdapter on a Blocksworld task parsed by Tyr, lifted and ground.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "blocksworld.hpp"
#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace {

using vantrel::tasklink_test::Blocksworld;
using vantrel::tasklink_test::parse_blocksworld;
using vantrel::GroundTuples;
using vantrel::PredicateCategory;
using vantrel::pytyr::SemanticPlanningTaskAdapter;
using vantrel::pytyr::TaskSnapshot;
namespace tp = tyr::planning;
namespace tfp = tyr::formalism::planning;
using tyr::GroundTag;
using tyr::LiftedTag;
using Strings = std::set<std::string>;

std::string render(const std::string& head, const std::vector<std::string>& objects,
                   std::span<const std::int64_t> arguments) {
    std::string text = head + "(";
    // Each argument indexes the snapshot's object list, so with objects {"c","a","b"} the head
    // "on" and arguments {0,1} render as "on(c,a)". An empty argument span gives "head()", as in
    // "handempty()", and an index past the list makes objects.at throw std::out_of_range.
    for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? "," : "") + objects.at(arguments[i]);
    return text + ")";
}

// Looks up each tuple's head among the snapshot's predicates and renders it. The results go into a
// set, so the comparisons below ignore tuple order and any duplicates.
Strings atoms(const TaskSnapshot& snapshot, const GroundTuples& tuples) {
    Strings out;
    for (std::size_t i = 0; i < tuples.size(); ++i)
        out.insert(render(snapshot.predicates.at(tuples.head(i)).name, snapshot.objects, tuples.objects(i)));
    return out;
}

// Works like atoms, but here a tuple's head indexes the snapshot's action schemas rather than its
// predicates.
Strings actions(const TaskSnapshot& snapshot, const GroundTuples& tuples) {
    Strings out;
    for (std::size_t i = 0; i < tuples.size(); ++i)
        out.insert(render(snapshot.actions.at(tuples.head(i)).name, snapshot.objects, tuples.objects(i)));
    return out;
}

// Goal literals in the snapshot's order, "-" marking a negative one.
std::vector<std::string> goals(const TaskSnapshot& snapshot) {
    // A vector rather than a set, because the tests compare goal order as well as content.
    // positive[i] gives the sign of the i-th goal atom by index.
    std::vector<std::string> out;
    const auto& goal = snapshot.goals;
    for (std::size_t i = 0; i < goal.atoms.size(); ++i)
        out.push_back((goal.positive[i] ? "" : "-") + render(snapshot.predicates.at(goal.atoms.head(i)).name,
                                                               snapshot.objects, goal.atoms.objects(i)));
    return out;
}

// The fluent atoms of the Blocksworld initial state. The derived atom above(c,a) is left out and
// added only where a state read includes derived atoms.
const Strings kInitialFluentAtoms = {"clear(b)", "clear(c)", "handempty()", "on(c,a)", "ontable(a)", "ontable(b)"};

void expect_blocksworld_vocabulary(const TaskSnapshot& snapshot) {
    std::vector<std::string> predicates;
    // Predicate order matters here: their positions are the heads that tuples refer to, so the
    // list is compared as a vector.
    for (const auto& p : snapshot.predicates) predicates.push_back(p.name + "/" + std::to_string(p.arity));
    EXPECT_EQ(predicates, (std::vector<std::string>{"block/1", "number/1", "object/1", "small/1", "clear/1",
                                                    "handempty/0", "holding/1", "on/2", "ontable/1", "above/2"}));
    // The bounds split predicate indices into categories: 0 to 3 are static, 4 to 8 fluent, and 9
    // derived. The last entry, 10, equals the number of predicates.
    EXPECT_EQ(snapshot.category_starts, (std::array<std::int64_t, 4>{0, 4, 9, 10}));
    for (std::size_t i = 0; i < snapshot.predicates.size(); ++i) {
        // Rebuilds each category from those bounds. For example, index 4 ("clear") is fluent and
        // index 9 ("above") is derived.
        const auto category = i < 4 ? PredicateCategory::static_ : i < 9 ? PredicateCategory::fluent : PredicateCategory::derived;
        EXPECT_EQ(snapshot.predicates[i].category, category) << snapshot.predicates[i].name;
    }
    std::vector<std::string> schemas;
    for (const auto& a : snapshot.actions) schemas.push_back(a.name + "/" + std::to_string(a.arity));
    EXPECT_EQ(schemas, (std::vector<std::string>{"pick-up/1", "put-down/1", "stack/2", "unstack/2"}));
    // Constants first.
    EXPECT_EQ(snapshot.objects, (std::vector<std::string>{"c", "a", "b"}));
    // Only a and b are small, so small(c) must not appear among the static atoms.
    EXPECT_EQ(atoms(snapshot, snapshot.static_atoms),
              (Strings{"block(a)", "block(b)", "block(c)", "object(a)", "object(b)", "object(c)", "small(a)", "small(b)"}));
}

TEST(TaskAdapter, ReadsLiftedTask) {
    Blocksworld bw;
    const SemanticPlanningTaskAdapter adapter(bw.lifted.task->get_formalism_task());
    const auto& snapshot = adapter.snapshot();
    EXPECT_FALSE(adapter.is_ground());
    expect_blocksworld_vocabulary(snapshot);
    // A lifted task holds only its initial fluent atoms, so the set has to match exactly rather
    // than merely contain them.
    EXPECT_EQ(atoms(snapshot, snapshot.fluent_atoms), kInitialFluentAtoms);
    // The lifted goal still includes the static literal small(a), and it keeps the negative
    // literal on clear(c).
    EXPECT_EQ(goals(snapshot), (std::vector<std::string>{"small(a)", "above(a,c)", "on(a,b)", "-clear(c)"}));
}

TEST(TaskAdapter, ReadsGroundTask) {
    Blocksworld bw;
    const SemanticPlanningTaskAdapter adapter(bw.ground.task->get_formalism_task());
    const auto& snapshot = adapter.snapshot();
    EXPECT_TRUE(adapter.is_ground());
    expect_blocksworld_vocabulary(snapshot);
    // A ground task lists every ground fluent atom it may reach, and Tyr drops the static
    // goal that grounding proved true.
    const Strings fluent = atoms(snapshot, snapshot.fluent_atoms);
    // std::includes needs both ranges sorted. std::set supplies that order for both sides.
    EXPECT_TRUE(std::includes(fluent.begin(), fluent.end(), kInitialFluentAtoms.begin(), kInitialFluentAtoms.end()));
    // on(a,b) is not true initially, so its presence shows that the ground list goes beyond the
    // initial state.
    EXPECT_TRUE(fluent.contains("on(a,b)"));
    EXPECT_EQ(goals(snapshot), (std::vector<std::string>{"above(a,c)", "on(a,b)", "-clear(c)"}));
}

TEST(TaskAdapter, ReadsStatesAndGroundActionsOfBothKinds) {
    Blocksworld bw;
    const SemanticPlanningTaskAdapter lifted(bw.lifted.task->get_formalism_task());
    const SemanticPlanningTaskAdapter ground(bw.ground.task->get_formalism_task());

    Strings state_atoms = kInitialFluentAtoms;
    // Reading a state also yields derived atoms, so above(c,a) joins the initial fluent atoms.
    state_atoms.insert("above(c,a)");
    EXPECT_EQ(atoms(lifted.snapshot(), lifted.read_state(bw.lifted.initial.get_state())), state_atoms);
    // Lifted and ground adapters render the same text, even though each maps indices through its
    // own snapshot.
    EXPECT_EQ(atoms(ground.snapshot(), ground.read_state(bw.ground.initial.get_state())), state_atoms);

    const Strings applicable = {"pick-up(b)", "unstack(c,a)"};
    EXPECT_EQ(actions(lifted.snapshot(), lifted.read_actions(bw.lifted.applicable_actions())), applicable);
    EXPECT_EQ(actions(ground.snapshot(), ground.read_actions(bw.ground.applicable_actions())), applicable);
    // An empty action list gives empty tuples rather than an error.
    EXPECT_TRUE(lifted.read_actions({}).empty());
}

TEST(TaskAdapter, RefusesStatesAndActionsOfOtherTasks) {
    Blocksworld bw;
    Blocksworld other;
    const SemanticPlanningTaskAdapter lifted(bw.lifted.task->get_formalism_task());
    const SemanticPlanningTaskAdapter ground(bw.ground.task->get_formalism_task());

    // The same PDDL parsed again is another task, with objects of its own.
    EXPECT_THROW((void)lifted.read_state(other.lifted.initial.get_state()), std::invalid_argument);
    EXPECT_THROW((void)lifted.read_actions(other.lifted.applicable_actions()), std::invalid_argument);
    EXPECT_THROW((void)ground.read_state(other.ground.initial.get_state()), std::invalid_argument);
    EXPECT_THROW((void)ground.read_actions(other.ground.applicable_actions()), std::invalid_argument);
    // The ground task made from the lifted one has objects of its own as well.
    EXPECT_THROW((void)lifted.read_actions(bw.ground.applicable_actions()), std::invalid_argument);
    EXPECT_THROW((void)ground.read_actions(bw.lifted.applicable_actions()), std::invalid_argument);
    // A state of the other kind never belongs to the adapter's task.
    EXPECT_THROW((void)lifted.read_state(bw.ground.initial.get_state()), std::invalid_argument);
    EXPECT_THROW((void)ground.read_state(bw.lifted.initial.get_state()), std::invalid_argument);
}

TEST(TaskAdapter, KeepsNothingOfTheTask) {
    std::unique_ptr<SemanticPlanningTaskAdapter> adapter;
    {
        Blocksworld bw;
        // The adapter is built inside a scope, so the Blocksworld and its task are destroyed
        // before the adapter is used.
        adapter = std::make_unique<SemanticPlanningTaskAdapter>(bw.lifted.task->get_formalism_task());
    }
    // The move-constructed adapter must still answer after both the source adapter and the task
    // are gone, so the snapshot has to be held by the adapter itself.
    SemanticPlanningTaskAdapter moved(std::move(*adapter));
    adapter.reset();
    EXPECT_EQ(moved.snapshot().objects, (std::vector<std::string>{"c", "a", "b"}));
    // Tasks made after the first one died are never taken for it.
    Blocksworld later;
    EXPECT_THROW((void)moved.read_state(later.lifted.initial.get_state()), std::invalid_argument);
    EXPECT_THROW((void)moved.read_actions(later.lifted.applicable_actions()), std::invalid_argument);
}

TEST(TaskAdapter, RefusesAPlanningTaskMovedIntoATask) {
    auto parsed = parse_blocksworld();
    // parsed is moved into the Task, and the next line then hands that moved-from object to the
    // adapter.
    const auto task = tp::Task<LiftedTag>::create(std::move(parsed));
    // The adapter must reject this moved-from planning task with std::invalid_argument instead of
    // reading from it.
    EXPECT_THROW(SemanticPlanningTaskAdapter{parsed}, std::invalid_argument);
}

}  // namespace
