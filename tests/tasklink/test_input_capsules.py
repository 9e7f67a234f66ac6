"""_make_input_capsule and _make_inputs_capsule: records of pytyr states with the caller's goals,
subgoal layers and history, taken over by _graphhub's consumers."""

import ctypes

import pytest
from pytyr.planning import lifted

from .tasks import ABOVE, ON, A, B, C, Search, actions_of, facts_of, ground_task_of, literals_of, parse_blocksworld

INVALID = "invalid or already-consumed Vantrel capsule"
STATIC_FACTS = {"block(a)", "block(b)", "block(c)", "object(a)", "object(b)", "object(c)", "small(a)", "small(b)"}
INITIAL_FACTS = {"clear(b)", "clear(c)", "handempty()", "on(c,a)", "ontable(a)", "ontable(b)", "above(c,a)"}
# A ground task drops the static goal that grounding proved true.
TASK_GOALS = {"lifted": ["small(a)", "above(a,c)", "on(a,b)", "-clear(c)"],
              "ground": ["above(a,c)", "on(a,b)", "-clear(c)"]}

_get_name = ctypes.pythonapi.PyCapsule_GetName
_get_name.restype = ctypes.c_char_p
_get_name.argtypes = [ctypes.py_object]


def capsule_name(capsule):
    return _get_name(capsule).decode()


def record(g, adapter, state, **kwargs):
    return g._consume_semantic_flat_input_capsule(adapter._make_input_capsule(state, **kwargs))


def test_a_state_becomes_the_task_snapshot_with_its_atoms_and_actions(g, adapter, search, kind):
    capsule = adapter._make_input_capsule(search.state, search.actions())
    assert capsule_name(capsule) == "vantrel.SemanticFlatRelationInput.v1"
    x = g._consume_semantic_flat_input_capsule(capsule)
    assert x.objects == ["c", "a", "b"]
    facts = facts_of(x)
    assert set(facts[:len(STATIC_FACTS)]) == STATIC_FACTS and set(facts[len(STATIC_FACTS):]) == INITIAL_FACTS
    assert literals_of(x.goals) == TASK_GOALS[kind]
    assert sorted(actions_of(x)) == ["pick-up(b)", "unstack(c,a)"]
    assert (x.subgoal_layers, x.history, x.history_max_steps) == ([], [], None)
    # A successor reached through Tyr's own search: c unstacked (and only small blocks stack).
    _, node = search.successors()[1]
    y = record(g, adapter, node.get_state(), actions=search.actions(node), history_max_steps=4)
    assert set(facts_of(y)) - STATIC_FACTS == {"clear(a)", "clear(b)", "holding(c)", "ontable(a)", "ontable(b)"}
    assert actions_of(y) == ["put-down(c)"]
    assert y.history_max_steps == 4


@pytest.mark.parametrize(
    "goals,expected",
    [(None, "task"), ([], []), ([(ON, [B, A], False), (ABOVE, [A, C], True)], ["-on(b,a)", "above(a,c)"])],
    ids=["None keeps", "empty clears", "given replace"],
)
def test_goals(g, adapter, search, kind, goals, expected):
    x = record(g, adapter, search.state, goals=goals)
    assert literals_of(x.goals) == (TASK_GOALS[kind] if expected == "task" else expected)


def test_compact_literals_pass_unchanged_and_raw_ones_are_mapped_by_category(g, adapter, search):
    # Compact: (predicate, objects, positive), not checked (object 5 does not exist). Raw:
    # (category, index within it, objects, positive), as list or tuple.
    layer = [(2, [0, 5], True), (1, 3, [A, B], False), [2, 0, (C, A), True], (0, 3, [B], True)]
    x = record(g, adapter, search.state, subgoal_layers=[[], layer], history=[(3, [(ON, [A, B], True)])])
    assert [[(l.atom.predicate, l.atom.arguments, l.positive) for l in layer] for layer in x.subgoal_layers] == [
        [], [(2, [0, 5], True), (ON, [A, B], False), (ABOVE, [C, A], True), (3, [B], True)]]
    assert [(h.dt, literals_of(h.literals)) for h in x.history] == [(3, ["on(a,b)"])]


@pytest.mark.parametrize(
    "literal,error,message",
    [
        ((3, 0, [], True), IndexError, "raw literal category 3 is out of range"),
        ((-1, 0, [], True), IndexError, "raw literal category -1 is out of range"),
        ((1, 5, [A], True), IndexError, "raw literal predicate index 5 is out of range for the task's 5 fluent"),
        ((2, -1, [A], True), IndexError, "raw literal predicate index -1 is out of range for the task's 1 derived"),
        ((2, 0, [A], True), ValueError, "raw literal on predicate 'above' has 1 objects but the predicate has arity 2"),
        ((1, 3, [A, 3], True), IndexError, "raw literal object index 3 is out of range for the task's 3 objects"),
        ((1, 3, [-1, A], True), IndexError, "raw literal object index -1 is out of range"),
    ],
)
@pytest.mark.parametrize("where", ["goals", "subgoal_layers", "history"])
def test_raw_literals_are_checked_against_the_task(adapter, search, literal, error, message, where):
    argument = {"goals": [literal], "subgoal_layers": [[literal]], "history": [(1, [literal])]}[where]
    with pytest.raises(error, match=message):
        adapter._make_input_capsule(search.state, **{where: argument})


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(goals=[(ON, [A, B])]),  # two items
        dict(goals=[(ON, [A, B], 1)]),  # an int for the bool
        dict(goals=[(1, 3, [A, B], True, 0)]),  # five items
        dict(goals=[("on", [A, B], True)]),
        dict(goals=[(2**63, [A], True)]),
        dict(goals=[(ON, [A, B], True), None]),
        dict(subgoal_layers=[(ON, [A, B], True)]),  # a literal where a layer belongs
        dict(history=[([(ON, [A, B], True)],)]),
        dict(history=[(2**63, [])]),
        dict(actions=None),
        dict(history_max_steps=2**63),
        dict(history_max_steps=1.0),
    ],
)
def test_malformed_arguments_are_type_errors(adapter, search, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        adapter._make_input_capsule(search.state, **kwargs)


@pytest.mark.parametrize(
    "make_kwargs",
    [
        lambda s, o: dict(states=None),
        lambda s, o: dict(states=[s.state, o.state]),  # a lifted and a ground state
        lambda s, o: dict(states=[s.state], goals=None),  # None only as a state's entry
        lambda s, o: dict(states=[s.state], actions=[None]),
        lambda s, o: dict(states=[s.state], subgoal_layers=[[(ON, [A, B], True)]]),
        lambda s, o: dict(states=[s.state], history=[(1, [])]),  # a pair where a state's list belongs
    ],
)
def test_malformed_batch_arguments_are_type_errors(adapter, search, lifted_task, kind, make_kwargs):
    other_kind = Search(ground_task_of(lifted_task) if kind == "lifted" else lifted_task)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        adapter._make_inputs_capsule(**make_kwargs(search, other_kind))


@pytest.fixture
def stranger(kind):
    """Search objects of another parse of the same files, of the adapter's kind."""
    task = lifted.Task(parse_blocksworld())
    return Search(task if kind == "lifted" else ground_task_of(task))


def test_states_and_actions_of_other_tasks_are_refused(adapter, search, stranger, kind, lifted_task):
    other_kind = Search(ground_task_of(lifted_task) if kind == "lifted" else lifted_task)
    foreign_action = "ground action of schema '.*' (does not belong to the adapter's task|has object '.' of another task)"
    cases = [
        (dict(state=stranger.state), "the state belongs to another task than the adapter's"),
        (dict(state=other_kind.state),
         f"a {'ground' if kind == 'lifted' else 'lifted'} state cannot belong to the adapter's {kind} task"),
        (dict(state=search.state, actions=stranger.actions()), foreign_action),
        (dict(state=search.state, actions=other_kind.actions()), foreign_action),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError, match=message):
            adapter._make_input_capsule(**kwargs)
    for wrong in (None, 3, search.task, search.root):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            adapter._make_input_capsule(wrong)


def states_and_actions(search):
    """The root and its successors, with the actions applicable in each."""
    nodes = [search.root] + [node for _, node in search.successors()]
    return [n.get_state() for n in nodes], [search.actions(n) for n in nodes]


def test_a_batch_completes_each_state_with_its_own_entries(g, adapter, search, kind):
    states, actions = states_and_actions(search)
    inputs = g._consume_semantic_flat_inputs_capsule(adapter._make_inputs_capsule(
        states, actions, goals=[None, [(ON, [A, B], True)], []], subgoal_layers=[[], [[(ON, [B, A], True)]], []],
        history=[[(1, [])], [], []], history_max_steps=7))
    singles = [record(g, adapter, s, actions=a) for s, a in zip(states, actions)]
    assert [facts_of(x) for x in inputs] == [facts_of(x) for x in singles]
    assert [actions_of(x) for x in inputs] == [actions_of(x) for x in singles]
    assert [literals_of(x.goals) for x in inputs] == [TASK_GOALS[kind], ["on(a,b)"], []]
    assert [[literals_of(layer) for layer in x.subgoal_layers] for x in inputs] == [[], [["on(b,a)"]], []]
    assert [[(h.dt, h.literals) for h in x.history] for x in inputs] == [[(1, [])], [], []]
    assert [x.history_max_steps for x in inputs] == [7, 7, 7]

    # Only the states: no actions, the task's goals, nothing else.
    plain = g._consume_semantic_flat_inputs_capsule(adapter._make_inputs_capsule(states=states))
    assert [(facts_of(x), x.actions, literals_of(x.goals), x.subgoal_layers, x.history, x.history_max_steps)
            for x in plain] == [(facts_of(x), [], TASK_GOALS[kind], [], [], None) for x in singles]


@pytest.mark.parametrize(
    "kwargs,named",
    [
        (dict(actions=[[]]), "actions"),
        (dict(goals=[None]), "goals"),
        (dict(subgoal_layers=[[], [], []]), "subgoal_layers"),
        (dict(history=[[]]), "history"),
        (dict(actions=[[]], history=[[]]), "actions"),
        (dict(actions=[[], []], history=[[]]), "history"),
        (dict(goals=[None], subgoal_layers=[[]]), "goals"),
    ],
)
def test_per_state_lists_must_be_empty_or_match_the_states(adapter, search, stranger, kwargs, named):
    # Checked before any state is read: the second state belongs to another task.
    with pytest.raises(ValueError) as info:
        adapter._make_inputs_capsule([search.state, stranger.state], **kwargs)
    assert str(info.value) == f"PyTyr semantic flat {named} batch length must match states"


def test_no_states_make_an_empty_batch(g, adapter):
    assert g._consume_semantic_flat_inputs_capsule(adapter._make_inputs_capsule([])) == []
    with pytest.raises(ValueError, match="PyTyr semantic flat goals batch length must match states"):
        adapter._make_inputs_capsule([], goals=[None])


@pytest.mark.parametrize("batch", [False, True])
def test_a_capsule_is_taken_over_once(g, adapter, search, batch):
    if batch:
        capsule, consume = adapter._make_inputs_capsule([search.state]), g._consume_semantic_flat_inputs_capsule
    else:
        capsule, consume = adapter._make_input_capsule(search.state), g._consume_semantic_flat_input_capsule
    other = g._consume_semantic_flat_input_capsule if batch else g._consume_semantic_flat_inputs_capsule
    with pytest.raises(ValueError, match=INVALID):
        other(capsule)
    consume(capsule)
    assert capsule_name(capsule) == "vantrel.consumed.v1"
    with pytest.raises(ValueError) as info:
        consume(capsule)
    assert str(info.value) == INVALID
