"""TransitionDAG.register_transitions (tuple records, converted completely before the first is
registered) and the delta literals of register_transition and the records."""

from collections import namedtuple

import pytest

Record = namedtuple("Record", "parent child action")


@pytest.fixture
def chain(blocksworld):
    """root -> a -> b -> c through one state of each layer, with an action of the search."""
    root = blocksworld.initial_state
    a, b, c = (layer[0] for layer in blocksworld.states_by_depth[1:4])
    action = blocksworld.transitions[0][1]
    return root, a, b, c, action


def test_records_of_every_shape(sl, chain, blocksworld):
    root, a, b, c, action = chain
    literals = blocksworld.goal_literals
    dag = sl.TransitionDAG(root)
    dag.register_transitions(
        [
            (root, a, action),
            Record(a, b, None),
            (b, c, None, 11),
            (root, b, action, None, literals),  # b keeps its node data
            (c, root, None, None, None),
        ]
    )
    nodes = dag.nodes()
    assert [(n.depth, n.action is not None, n.candidate_id, n.delta_literals) for n in nodes] == [
        (0, False, None, None),
        (1, True, None, None),
        (1, False, None, None),
        (2, False, 11, None),
    ]
    assert dag.transitions() == [(0, 1), (0, 2), (1, 2), (2, 3), (3, 0)]


def failing_records(root, a):
    yield (root, a, None)
    raise ZeroDivisionError("iteration failed")


def test_a_record_that_fails_to_convert_registers_nothing(sl, chain):
    root, a, b, c, action = chain
    dag = sl.TransitionDAG(root)
    cases = [
        ([(root, a, None), [a, b, None]], TypeError, "register_transitions expects tuple records"),
        ([(root, a, None), (a, b, None), (b, c)], TypeError, "3-tuple, 4-tuple, or 5-tuple records"),
        ([(root, a, None, None, None, None)], TypeError, "3-tuple, 4-tuple, or 5-tuple records"),
        ([(root, a, None), (a, "b", None)], RuntimeError, "record 1 field 'child' must be a Mimir State"),
        ([(None, a, None)], RuntimeError, "record 0 field 'parent' must be a Mimir State"),
        ([(root, a, "action")], RuntimeError, "field 'action' must be a Mimir GroundAction or None"),
        ([(root, a, action, 2**63)], RuntimeError, "field 'candidate_id' must be an int"),
        ([(root, a, action, 7.5)], RuntimeError, "field 'candidate_id' must be an int"),
        ([(root, a, None, None, "ab")], TypeError, "delta_literals must be a sequence"),
        (lambda: failing_records(root, a), ZeroDivisionError, "iteration failed"),
    ]
    for records, error, message in cases:
        with pytest.raises(error, match=message):
            dag.register_transitions(records() if callable(records) else records)
        assert len(dag.nodes()) == 1 and dag.transitions() == []
    with pytest.raises(TypeError):
        dag.register_transitions(5)
    dag.register_transitions([])
    assert len(dag.nodes()) == 1


def test_records_failing_in_the_graph_keep_the_earlier_ones_with_correct_depths(sl, chain, blocksworld, gripper):
    root, a, b, c, _ = chain
    unknown = blocksworld.states_by_depth[2][-1]
    dag = sl.TransitionDAG(root)
    records = [(root, a, None), (a, b, None), (b, c, None), (root, b, None), (c, a, None), (unknown, a, None)]
    with pytest.raises(ValueError, match="parent state is not in the graph"):
        # (root, b) shortens the way to b and c before the unknown parent ends the batch.
        dag.register_transitions(records)
    with pytest.raises(ValueError, match="root state's problem"):
        dag.register_transitions([(a, gripper.initial_state, None)])
    assert [dag.depth(dag.index(s)) for s in (root, a, b, c)] == [0, 1, 1, 2]
    assert dag.transitions() == [(0, 1), (0, 2), (1, 2), (2, 3), (3, 1)]


def literal_kinds(literals):
    return [type(literal).__name__ for literal in literals]


@pytest.mark.parametrize(
    "value,expected",
    [
        (None, None),
        ([], []),
        ((), []),
        ("literals", TypeError("delta_literals must be a sequence of ground literals or None")),
        (b"ab", TypeError("delta_literals must be a sequence of ground literals or None")),
        ({}, TypeError("delta_literals must be a sequence of ground literals or None")),
        (set(), TypeError("delta_literals must be a sequence of ground literals or None")),
        (5, TypeError("delta_literals must be a sequence of ground literals or None")),
        (
            lambda g: [g[0], g[1], 5],
            TypeError(
                "delta_literals entry at index 2 must be a ground literal. "
                "Got type: <class 'int'>, after advanced accessor, got type: <class 'int'>"
            ),
        ),
        (
            bytearray(b"x"),
            TypeError(
                "delta_literals entry at index 0 must be a ground literal. "
                "Got type: <class 'int'>, after advanced accessor, got type: <class 'int'>"
            ),
        ),
        (
            lambda g: [g[0], None],
            TypeError(
                "delta_literals entry at index 1 must be a ground literal. "
                "Got type: <class 'NoneType'>, after advanced accessor, got type: <class 'NoneType'>"
            ),
        ),
        (lambda g: g, "every kind"),
    ],
)
def test_delta_literals(sl, chain, blocksworld, value, expected):
    root, a, *_ = chain
    goals = blocksworld.goal_literals  # fluent, derived and static ones
    value = value(goals) if callable(value) else value
    for register in (
        lambda dag: dag.register_transition(root, a, None, None, value),
        lambda dag: dag.register_transitions([(root, a, None, None, value)]),
    ):
        dag = sl.TransitionDAG(root)
        if isinstance(expected, Exception):
            with pytest.raises(type(expected)) as info:
                register(dag)
            assert str(info.value) == str(expected) and len(dag.nodes()) == 1
            continue
        register(dag)
        stored = dag.nodes()[1].delta_literals
        if expected == "every kind":
            assert stored == goals and literal_kinds(stored) == literal_kinds(goals)
            assert {"FluentGroundLiteral", "DerivedGroundLiteral", "StaticGroundLiteral"} <= set(literal_kinds(goals))
        else:
            assert stored == expected


def test_delta_literal_wrappers_go_through_the_accessor(sl, chain, blocksworld):
    import pymimir

    root, a, *_ = chain
    literal = blocksworld.goal_literals[0]
    dag = sl.TransitionDAG(root)
    dag.register_transition(root, a, delta_literals=[pymimir.GroundLiteral(literal)])
    assert dag.nodes()[1].delta_literals == [literal]
