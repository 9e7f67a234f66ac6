"""The Semantic reference translation: what it makes of Mimir's translation of Transport, its goal
levels and DAG edges, and that the Semantic engines take every record and DAG it makes."""

import pytest

from ...graphhub.semantic.conftest import encoding_values
from .conftest import leveled_goals, transition_dags
from .semantic_reference import FAMILIES, SemanticReference


def literals(records):
    return [(r.atom.predicate, list(r.atom.arguments), r.positive) for r in records]


def goal(task, text):
    return next(literal for literal in task.goal_literals if str(literal) == text)


def specs(reference):
    return ([(p.category.name, p.name, p.arity) for p in reference.predicates],
            [(a.name, a.arity) for a in reference.actions])


@pytest.fixture
def transport_reference(g, transport):
    return SemanticReference(g, transport.problem.get_domain())


def test_transport_vocabulary_keeps_the_domain_as_written(transport, transport_reference):
    domain = transport.problem.get_domain()
    # Mimir's own translation: move split in two schemas, refuel with the existential ?p appended.
    assert [(a.get_name(), a.get_arity()) for a in domain.get_actions()] == [("move", 3), ("move", 3), ("refuel", 2)]
    assert "axiom_0" in transport.problem_only_predicates
    assert specs(transport_reference) == (
        [("static", "object", 1), ("static", "place", 1), ("static", "vehicle", 1), ("static", "number", 1),
         ("static", "link", 2), ("fluent", "at", 2), ("fluent", "visited", 1), ("fluent", "fuel", 1),
         ("derived", "stocked", 1)],
        [("move", 3), ("refuel", 1)],
    )


def test_transport_ground_actions_and_objects(transport, transport_reference):
    problem, root = transport.problem, transport.initial_state
    actions = transport.actions_from(root)
    plans = {a.to_string_for_plan(problem): a for a in actions}
    assert set(plans) == {"(refuel t)", "(move t depot a)", "(move t depot b)"}
    # Both move schemas are used, and Mimir's refuel binds the place of its precondition too.
    assert {plans[m].get_action().get_index() for m in ("(move t depot a)", "(move t depot b)")} == {0, 1}
    assert [o.get_name() for o in plans["(refuel t)"].get_objects()] == ["t", "depot"]

    record = transport_reference.record(problem, root, actions=[plans[p] for p in sorted(plans)])
    assert record.objects == ["depot", "a", "b", "t"]
    assert [(a.action, list(a.arguments)) for a in record.actions] == [(0, [3, 0, 1]), (0, [3, 0, 2]), (1, [3])]


def test_transport_states_leave_out_atoms_of_the_problem_only_predicate(transport, transport_reference):
    problem = transport.problem
    refuelled = next(c for p, a, c in transport.transitions
                     if p == transport.initial_state and a.to_string_for_plan(problem) == "(refuel t)")
    derived = problem.get_repositories().get_derived_ground_atoms_from_indices(list(refuelled.get_derived_atoms()))
    assert sorted(str(atom) for atom in derived) == ["(axiom_0)", "(stocked t)"]

    facts = [(a.predicate, list(a.arguments)) for a in transport_reference.record(problem, refuelled).state_facts]
    assert facts[:2] == [(0, [0]), (1, [0])]  # the constant's typing atoms come first
    assert [f for f in facts if f[0] >= 5] == [(5, [3, 0]), (6, [0]), (6, [1]), (7, [3]), (8, [3])]


@pytest.mark.parametrize("place", ["goals", "goal list", "subgoal layer", "history", "delta literals"])
def test_a_literal_on_the_problem_only_predicate_cannot_be_translated(sl, transport, transport_reference, place):
    problem, root = transport.problem, transport.initial_state
    axiom = list(problem.get_derived_goal_literals())
    assert [str(literal) for literal in axiom] == ["(axiom_0)"]
    if place == "delta literals":
        dag = sl.TransitionDAG(root)
        dag.register_transition(root, transport.states_by_depth[1][0], None, 1, axiom)
        translate = lambda: transport_reference.dag(problem, root, dag)  # noqa: E731
    else:
        kwargs = {"goals": {"goals": sl.GoalInputs(axiom)}, "goal list": {"goals": axiom},
                  "subgoal layer": {"subgoal_layers": [axiom], "max_goal_level": 1},
                  "history": {"history": [(1, axiom)]}}[place]
        translate = lambda: transport_reference.record(problem, root, **kwargs)  # noqa: E731
    with pytest.raises(ValueError, match="derived predicate axiom_0 is not in the domain's vocabulary"):
        translate()


ON_AB, ON_BC, NOT_ONTABLE_A, ABOVE_AC, BLOCK_D = (3, [0, 1], True), (3, [1, 2], True), (4, [0], False), \
    (8, [0, 2], True), (2, [3], True)


def goal_inputs(sl, task, *leveled, unleveled_static=False):
    goals = sl.GoalInputs()
    for name, level in leveled:
        goals.append(goal(task, name), level)
    if unleveled_static:
        goals.static_goals = task.problem.get_static_goal_literals()  # a goal the level map does not know
    return goals


@pytest.mark.parametrize("make,max_goal_level,expected", [
    (lambda sl, t: (leveled_goals(sl, t), None), 0, ([ON_AB, ABOVE_AC], [])),
    (lambda sl, t: (leveled_goals(sl, t), None), 2, ([ON_AB, ABOVE_AC], [[ON_BC, BLOCK_D], [NOT_ONTABLE_A]])),
    # The last level given wins, a literal given twice stays twice, and layers below a level exist.
    (lambda sl, t: (goal_inputs(sl, t, ("(on a b)", 1), ("(on a b)", 2), unleveled_static=True), None), 2,
     ([BLOCK_D], [[], [ON_AB, ON_AB]])),
    (lambda sl, t: (goal_inputs(sl, t, ("(on a b)", 3), ("(on b c)", 1)), None), 2, ([], [[ON_BC]])),
    # Plain lists: goals at level 0, layer j at level j + 1, an empty layer kept, none above the limit.
    (lambda sl, t: ([goal(t, "(on a b)"), goal(t, "(not (ontable a))")],
                    [[goal(t, "(on b c)")], [], [goal(t, "(block d)")]]), 2, ([ON_AB, NOT_ONTABLE_A], [[ON_BC], []])),
    (lambda sl, t: (goal_inputs(sl, t, ("(on b c)", 1)), [[goal(t, "(on a b)")]]), 1, ([], [[ON_BC, ON_AB]])),
    (lambda sl, t: (None, None), 2, ([], [])),
])
def test_goal_levels(g, sl, blocksworld, make, max_goal_level, expected):
    goals, subgoal_layers = make(sl, blocksworld)
    reference = SemanticReference(g, blocksworld.problem.get_domain())
    record = reference.record(blocksworld.problem, blocksworld.initial_state, goals, subgoal_layers,
                              max_goal_level=max_goal_level)
    assert (literals(record.goals), [literals(layer) for layer in record.subgoal_layers]) == expected


def test_dag_keeps_the_transitions_into_the_next_level(sl, transport, transport_reference):
    problem, root = transport.problem, transport.initial_state
    dags = transition_dags(sl, transport)
    # The search went back to the root (2 -> 0) and within level 1 (2 -> 3).
    assert {(2, 0), (2, 3)} <= set(dags["search"].transitions())
    goals = leveled_goals(sl, transport)
    for name in ("search", "rustworkx"):
        dag = transport_reference.dag(problem, root, dags[name], goals)
        assert dag.edges == [(0, 1), (0, 2), (0, 3), (1, 4), (1, 5), (2, 4), (3, 5), (3, 6), (3, 7)]
        nodes = dag.nodes
        assert [(n.index, n.depth, n.candidate_id) for n in nodes] == [
            (0, 0, None), (1, 1, 100), (2, 1, 101), (3, 1, 102), (4, 2, 103), (5, 2, 104), (6, 2, 105), (7, 2, 106)]
        assert [literals(n.state.goals) for n in nodes] == [[(6, [2], True)]] + [[]] * 7
        assert nodes[0].incoming_action is None and nodes[0].delta_literals is None
        refuelled = nodes[1]  # fuel and the derived stocked became true, axiom_0 is left out
        assert (refuelled.incoming_action.action, refuelled.incoming_action.arguments) == (1, [3])
        assert literals(refuelled.delta_literals) == [(7, [3], True), (8, [3], True)]
        assert all(not n.state.actions and not n.state.history and n.display_name is None for n in nodes)
    alone = transport_reference.dag(problem, root, None, goals)
    assert len(alone) == 1 and alone.edges == [] and literals(alone.nodes[0].state.goals) == [(6, [2], True)]


def negative_literals(record):
    return any(not literal.positive for layer in [record.goals, *record.subgoal_layers] for literal in layer)


@pytest.mark.parametrize("max_goal_level", [0, 2])
def test_the_semantic_engines_take_every_reference_record_and_dag(g, sl, task, max_goal_level):
    problem, root = task.problem, task.initial_state
    reference = SemanticReference(g, problem.get_domain())
    goals = leveled_goals(sl, task)
    states = [s for layer in task.states_by_depth[:3] for s in layer]
    history = [(1, [literal for literal in goals.fluent_goals if literal.get_polarity()])]
    records = [reference.record(problem, s, goals, actions=task.actions_from(s), history=history,
                                history_max_steps=2, max_goal_level=max_goal_level) for s in states]
    # Default configurations, but for the goal levels translated and Blocksworld's negative goal
    # literal (level 2), which the Semantic engines take with support_literals only.
    options = {"max_goal_level": max_goal_level} if max_goal_level else {}
    if any(map(negative_literals, records)):
        options["support_literals"] = True

    def engine(family):
        config = getattr(g, FAMILIES[family][1])
        return reference.engine(family, config() if family == "color" else config(**options))

    for family in ("hgraph", "flat_relation"):
        assert engine(family).encode_batch(records).num_graphs == len(states)
    assert engine("color").encode_batch([reference.record(problem, s, goals) for s in states]).num_graphs == len(states)

    successor = engine("successor")
    for parent, _, child in task.transitions[:4]:
        pair = reference.pair(problem, parent, child, goals, max_goal_level=max_goal_level)
        assert successor.encode(*pair).num_graphs == 1

    dags = {name: reference.dag(problem, root, dag, goals, max_goal_level=max_goal_level)
            for name, dag in transition_dags(sl, task).items()}
    dags["none"] = reference.dag(problem, root, None, goals, max_goal_level=max_goal_level)
    for family in ("horizon", "flat_horizon"):
        encoder = engine(family)
        values = {name: encoding_values(g, encoder.encode(dag)) for name, dag in dags.items()}
        assert values["search"] == values["rustworkx"]  # the two roads to one search graph
        assert values["none"] == values["root"]
