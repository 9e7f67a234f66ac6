"""The successors and dags batch parameters, read through _parse_successors_batch_param and
_parse_dags_batch_param."""

import re

import pytest

from vantrel.encoders.types import BatchParam

REQUIRED = "successors must be provided for transition batch encoding"
NOT_STATES = "successors must be a state or an iterable of states"
NOT_DAGS = "dags must be a TransitionDAG, iterable of dags, or None"
NOT_SEQUENCE = "BatchParam(separate) value must be a sequence"
SHARED_NOT_A_DAG = "BatchParam(shared) value for dags must be a TransitionDAG"
NONE_TYPE = "<class 'NoneType'>"
BAD_KIND = "BatchParam.kind must be 'shared', 'separate', or 'none'"


class NotABatchParam(BatchParam):
    __slots__ = ()


def generator_raising(items, error):
    yield from items
    raise error


@pytest.mark.parametrize(
    "value,error,message",
    [
        (None, ValueError, REQUIRED),
        (BatchParam.none(), ValueError, REQUIRED),
        (BatchParam.shared(None), ValueError, REQUIRED),
        (BatchParam("separate", "abc"), TypeError, NOT_SEQUENCE),
        (lambda s, w: BatchParam.separate(x for x in s), TypeError, NOT_SEQUENCE),
        (lambda s, w: BatchParam.separate(s[:2]), ValueError, "successors length must match states length"),
        (lambda s, w: BatchParam.shared(s), TypeError, "successors entry at index 0 has invalid type: <class 'list'>"),
        (lambda s, w: BatchParam.shared(w.state), TypeError, "Batch parsing does not support state adapters"),
        (lambda s, w: BatchParam("Shared", s[0]), ValueError, BAD_KIND),
        (lambda s, w: BatchParam(5, s[0]), RuntimeError, "BatchParam.kind must be a str"),
        ("abc", TypeError, NOT_STATES),
        (5, TypeError, NOT_STATES),
        (lambda s, w: NotABatchParam.shared(s[0]), TypeError, NOT_STATES),
        (lambda s, w: [s[0], None, s[1]], TypeError, "successors entry at index 1 has invalid type: " + NONE_TYPE),
        (lambda s, w: s[:2], ValueError, "successors length must match states length"),
        (lambda s, w: w.state, TypeError, "Batch parsing does not support state adapters"),
        (lambda s, w: generator_raising(s[:2], KeyError("boom")), TypeError, NOT_STATES),
    ],
)
def test_refused_successors(sl, states, wrapped, value, error, message):
    value = value(states, wrapped) if callable(value) else value
    with pytest.raises(error, match=re.escape(message)):
        sl._parse_successors_batch_param(value, 3)


@pytest.mark.parametrize(
    "value,expected",
    [
        (lambda s: s[1], lambda s: [s[1]] * 3),
        (lambda s: BatchParam.shared(s[1]), lambda s: [s[1]] * 3),
        (lambda s: s, lambda s: s),
        (lambda s: tuple(s), lambda s: s),
        (lambda s: (x for x in s), lambda s: s),
        (lambda s: BatchParam.separate(tuple(s)), lambda s: s),
    ],
)
def test_successors_are_the_callers_objects(sl, states, value, expected):
    parsed = sl._parse_successors_batch_param(value(states), 3)
    assert len(parsed) == 3 and all(p is e for p, e in zip(parsed, expected(states)))


def test_no_successors_only_for_no_states(sl, states):
    assert sl._parse_successors_batch_param([], 0) == []
    assert sl._parse_successors_batch_param(states[0], 0) == []
    with pytest.raises(ValueError, match="successors length must match states length"):
        sl._parse_successors_batch_param([], 1)


@pytest.fixture
def dag(sl, blocksworld):
    dag = sl.TransitionDAG(blocksworld.initial_state)
    dag.register_transition(blocksworld.initial_state, blocksworld.states_by_depth[1][0])
    return dag


@pytest.mark.parametrize(
    "value,error,message",
    [
        (lambda d: BatchParam.shared(None), TypeError, SHARED_NOT_A_DAG),
        (lambda d: BatchParam.shared([d]), TypeError, SHARED_NOT_A_DAG),
        (lambda d: BatchParam.separate("abc"), TypeError, NOT_SEQUENCE),
        (lambda d: BatchParam.separate(x for x in [d, d, d]), TypeError, NOT_SEQUENCE),
        (lambda d: BatchParam("Shared", d), ValueError, BAD_KIND),
        (lambda d: [d, 5, d], TypeError, "dags entry at index 1 has invalid type: <class 'int'>"),
        (lambda d: [d], ValueError, "dags length must match states length"),
        (lambda d: BatchParam.separate([d, None]), ValueError, "dags length must match states length"),
        (lambda d: "abc", TypeError, NOT_DAGS),
        (lambda d: 5, TypeError, NOT_DAGS),
        (lambda d: generator_raising([d], KeyError("boom")), KeyError, "boom"),
    ],
)
def test_refused_dags(sl, dag, value, error, message):
    with pytest.raises(error, match=re.escape(message)):
        sl._parse_dags_batch_param(value(dag), 3)


@pytest.mark.parametrize(
    "value,expected",
    [
        (lambda d: None, [None, None, None]),
        (lambda d: BatchParam("none", 5), [None, None, None]),
        (lambda d: d, [2, 2, 2]),
        (lambda d: BatchParam.shared(d), [2, 2, 2]),
        (lambda d: [d, None, d], [2, None, 2]),
        (lambda d: (x for x in [None, d, None]), [None, 2, None]),
        (lambda d: BatchParam.separate((d, d, None)), [2, 2, None]),
    ],
)
def test_dags_are_new_copies(sl, dag, value, expected):
    parsed = sl._parse_dags_batch_param(value(dag), 3)
    assert [p if p is None else len(p.nodes()) for p in parsed] == expected
    copies = [p for p in parsed if p is not None]
    assert len({id(p) for p in copies}) == len(copies) and dag not in copies


def test_copies_are_independent_of_the_dag_and_of_each_other(sl, dag, blocksworld):
    first, second = sl._parse_dags_batch_param(dag, 2)
    dag.register_transition(blocksworld.initial_state, blocksworld.states_by_depth[1][1])
    first.register_transition(blocksworld.initial_state, blocksworld.states_by_depth[1][2])
    del first.nodes()[1]
    assert [len(g.nodes()) for g in (dag, first, second)] == [3, 2, 2]
    assert second.transitions() == [(0, 1)] and second.state(1) == blocksworld.states_by_depth[1][0]


def test_a_subclass_of_transition_dag_is_a_dag(sl, dag, blocksworld):
    class Sub(sl.TransitionDAG):
        pass

    sub = Sub(blocksworld.initial_state)
    assert [len(p.nodes()) for p in sl._parse_dags_batch_param([sub, dag], 2)] == [1, 2]


@pytest.mark.parametrize("name", ["successors", "dags"])
def test_state_count(sl, states, name):
    parse = getattr(sl, f"_parse_{name}_batch_param")
    # More items than a list can hold: refused, never wrapped to a negative size.
    with pytest.raises(OverflowError):
        parse(states[0] if name == "successors" else None, 2**63)
    for bad in (-1, 2.0, 2**64):
        with pytest.raises(TypeError):
            parse(None, bad)
    assert parse(**{name: [], "state_count": 0}) == []
