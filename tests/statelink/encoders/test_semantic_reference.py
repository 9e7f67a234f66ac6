"""The Semantic reference translation: what it makes of Mimir's translation of Transport, its goal
levels and DAG edges, and that the Semantic engines take every record and DAG it makes."""

import pytest

from ...graphhub.semantic.conftest import encoding_values
from .conftest import leveled_goals, transition_dags
from .semantic_reference import FAMILIES, SemanticReference


def named(reference, objects, items):
    """Atoms, literals or ground actions of a record by name: Mimir numbers the typing predicates
    and orders its atoms and successors differently from one run to the next."""
    out = []
    for item in items:
        atom = getattr(item, "atom", item)
        if hasattr(atom, "predicate"):
            entry = (reference.predicates[atom.predicate].name, [objects[i] for i in atom.arguments])
        else:
            entry = (reference.actions[item.action].name, [objects[i] for i in item.arguments])
        out.append(entry + (item.positive,) if hasattr(item, "positive") else entry)
    return out


def goal(task, text):
    return next(literal for literal in task.goal_literals if str(literal) == text)


@pytest.fixture
def transport_reference(g, transport):
    return SemanticReference(g, transport.problem.get_domain())


def test_transport_vocabulary_keeps_the_domain_as_written(transport, transport_reference):
    domain = transport.problem.get_domain()
    # Mimir's own translation: move split in two schemas, refuel with the existential ?p appended.
    assert sorted((a.get_name(), a.get_arity()) for a in domain.get_actions()) == [
        ("move", 3), ("move", 3), ("refuel", 2)]
    assert "axiom_0" in transport.problem_only_predicates
    by_category = {}
    for p in transport_reference.predicates:
        by_category.setdefault(p.category.name, []).append((p.name, p.arity))
    assert list(by_category) == ["static", "fluent", "derived"]
    assert [name for name, _ in by_category["static"]] == [p.get_name() for p in domain.get_static_predicates()]
    assert sorted(by_category["static"]) == [("link", 2), ("number", 1), ("object", 1), ("place", 1), ("vehicle", 1)]
    assert by_category["fluent"] == [("at", 2), ("visited", 1), ("fuel", 1)]
    assert by_category["derived"] == [("stocked", 1)]
    assert sorted((a.name, a.arity) for a in transport_reference.actions) == [("move", 3), ("refuel", 1)]
    first_seen = dict.fromkeys(a.get_name() for a in domain.get_actions())
    assert [a.name for a in transport_reference.actions] == list(first_seen)


def test_transport_ground_actions_and_objects(transport, transport_reference):
    problem, root = transport.problem, transport.initial_state
    plans = {a.to_string_for_plan(problem): a for a in transport.actions_from(root)}
    assert set(plans) == {"(refuel t)", "(move t depot a)", "(move t depot b)"}
    # Both move schemas are used, and Mimir's refuel binds the place of its precondition too.
    assert len({plans[m].get_action().get_index() for m in ("(move t depot a)", "(move t depot b)")}) == 2
    assert [o.get_name() for o in plans["(refuel t)"].get_objects()] == ["t", "depot"]

    record = transport_reference.record(problem, root, actions=[plans[p] for p in sorted(plans)])
    assert record.objects == ["depot", "a", "b", "t"]
    assert named(transport_reference, record.objects, record.actions) == [
        ("move", ["t", "depot", "a"]), ("move", ["t", "depot", "b"]), ("refuel", ["t"])]


def test_transport_states_leave_out_atoms_of_the_problem_only_predicate(transport, transport_reference):
    problem = transport.problem
    refuelled = next(c for p, a, c in transport.transitions
                     if p == transport.initial_state and a.to_string_for_plan(problem) == "(refuel t)")
    derived = problem.get_repositories().get_derived_ground_atoms_from_indices(list(refuelled.get_derived_atoms()))
    assert sorted(str(atom) for atom in derived) == ["(axiom_0)", "(stocked t)"]

    record = transport_reference.record(problem, refuelled)
    facts = named(transport_reference, record.objects, record.state_facts)
    static = len(problem.get_static_initial_atoms())
    assert ("object", ["depot"]) in facts[:static] and ("place", ["depot"]) in facts[:static]
    assert sorted(facts[static:]) == [("at", ["t", "depot"]), ("fuel", ["t"]), ("stocked", ["t"]),
                                      ("visited", ["a"]), ("visited", ["depot"])]
    assert facts[-1] == ("stocked", ["t"])  # derived atoms come after the fluent ones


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


ON_AB, ON_BC, NOT_ONTABLE_A, ABOVE_AC, BLOCK_D = (("on", ["a", "b"], True), ("on", ["b", "c"], True),
                                                  ("ontable", ["a"], False), ("above", ["a", "c"], True),
                                                  ("block", ["d"], True))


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
    assert (named(reference, record.objects, record.goals),
            [named(reference, record.objects, layer) for layer in record.subgoal_layers]) == expected


def spot(reference, record):
    """Where a Transport state is: the truck's place, then whether it has fuel and b was visited."""
    facts = named(reference, record.objects, record.state_facts)
    place = next(objects[1] for name, objects in facts if name == "at")
    return place + ("+fuel" if ("fuel", ["t"]) in facts else "") + ("+b" if ("visited", ["b"]) in facts else "")


def test_dag_keeps_the_transitions_into_the_next_level(sl, transport, transport_reference):
    problem, root = transport.problem, transport.initial_state
    dags = transition_dags(sl, transport)
    for name in ("search", "rustworkx"):
        dag = transport_reference.dag(problem, root, dags[name], leveled_goals(sl, transport))
        nodes = dag.nodes
        spots = [spot(transport_reference, n.state) for n in nodes]
        if name == "search":  # it went back to the root and within level 1 (a to b)
            assert {("a", "depot"), ("a", "b+b")} <= {(spots[p], spots[c]) for p, c in dags[name].transitions()}
        assert sorted((spots[p], spots[c]) for p, c in dag.edges) == [
            ("a", "a+fuel"), ("b+b", "a+b"), ("b+b", "b+fuel+b"), ("b+b", "depot+b"), ("depot", "a"),
            ("depot", "b+b"), ("depot", "depot+fuel"), ("depot+fuel", "a+fuel"), ("depot+fuel", "b+fuel+b")]
        assert dag.edges == [t for t in dags[name].transitions() if t in dag.edges]
        assert [(n.index, n.depth) for n in nodes] == [(i, depth) for i, depth in enumerate([0, 1, 1, 1, 2, 2, 2, 2])]
        assert nodes[0].candidate_id is None and sorted(n.candidate_id for n in nodes[1:]) == list(range(100, 107))
        goals = [named(transport_reference, n.state.objects, n.state.goals) for n in nodes]
        assert goals == [[("visited", ["b"], True)]] + [[]] * 7
        assert nodes[0].incoming_action is None and nodes[0].delta_literals is None
        refuelled = nodes[spots.index("depot+fuel")]  # fuel and the derived stocked became true, not axiom_0
        assert named(transport_reference, refuelled.state.objects, [refuelled.incoming_action]) == [("refuel", ["t"])]
        assert sorted(named(transport_reference, refuelled.state.objects, refuelled.delta_literals)) == [
            ("fuel", ["t"], True), ("stocked", ["t"], True)]
        assert all(not n.state.actions and not n.state.history and n.display_name is None for n in nodes)
    alone = transport_reference.dag(problem, root, None, leveled_goals(sl, transport))
    assert len(alone) == 1 and alone.edges == []
    assert named(transport_reference, alone.nodes[0].state.objects, alone.nodes[0].state.goals) == [
        ("visited", ["b"], True)]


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
