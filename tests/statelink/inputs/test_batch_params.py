"""How a batch parameter becomes none, shared or separate, through the pair functions
(is_separate, value) of _statelink."""

from types import SimpleNamespace

import pytest

from vantrel.encoders.types import BatchParam

LENGTH = "{} length must match states length"


@pytest.fixture(scope="module")
def o(blocksworld, actions):
    """The objects the tables below are written with."""
    lits = blocksworld.goal_literals
    return SimpleNamespace(lits=lits, l0=lits[0], l1=lits[1], a0=actions[0], a1=actions[1])


def parse(sl, name, value, n):
    return getattr(sl, f"_parse_{name}_batch_param")(value, n)


# (parameter, value, n, expected (is_separate, value))
DECISIONS = [
    ("goals", lambda o: None, 2, lambda o: (False, None)),
    ("goals", lambda o: BatchParam("none", o.lits), 2, lambda o: (False, None)),
    ("goals", lambda o: o.lits, 3, lambda o: (False, o.lits)),
    ("goals", lambda o: BatchParam("shared", o.lits), 2, lambda o: (False, o.lits)),
    ("goals", lambda o: (x for x in o.lits), 2, lambda o: (False, o.lits)),
    ("goals", lambda o: [[], None], 2, lambda o: (True, [[], None])),
    ("goals", lambda o: ([o.l0], (o.l1, o.l0)), 2, lambda o: (True, [[o.l0], [o.l1, o.l0]])),
    ("goals", lambda o: BatchParam("separate", [o.lits, None]), 2, lambda o: (True, [o.lits, None])),
    ("actions", lambda o: [[], []], 2, lambda o: (True, [[], []])),
    ("actions", lambda o: [o.a0, o.a1], 2, lambda o: (False, [o.a0, o.a1])),
    ("actions", lambda o: [{o.a0}, [o.a1]], 2, lambda o: (True, [[o.a0], [o.a1]])),
    ("actions", lambda o: BatchParam("shared", []), 2, lambda o: (False, [])),
    ("subgoal_layers", lambda o: [[], []], 2, lambda o: (False, [[], []])),
    ("subgoal_layers", lambda o: [[o.l0], [o.l1, o.l0]], 2, lambda o: (False, [[o.l0], [o.l1, o.l0]])),
    ("subgoal_layers", lambda o: [[[o.l0]], None], 2, lambda o: (True, [[[o.l0]], None])),
    # Lists of sets fail as one shared value (a set is no literal) and are read per state.
    ("subgoal_layers", lambda o: [[{o.l0}], [{o.l1}]], 2, lambda o: (True, [[[o.l0]], [[o.l1]]])),
    # An empty list is no (dt, literals) item: the shared reading fails, the per-state one holds.
    ("history_subgoals", lambda o: [[], []], 2, lambda o: (True, [[], []])),
    ("history_subgoals", lambda o: [(1, o.lits), (2, [o.l0])], 2, lambda o: (False, [(1, o.lits), (2, [o.l0])])),
    ("history_subgoals", lambda o: [[(1, [o.l0])], [(2, [])]], 2, lambda o: (True, [[(1, [o.l0])], [(2, [])]])),
    # A shared history is not checked against the number of states; dt True reads as 1.
    ("history_subgoals", lambda o: [(True, []), (-3, [])], 1, lambda o: (False, [(1, []), (-3, [])])),
]


@pytest.mark.parametrize("name,value,n,expected", DECISIONS)
def test_kind_decisions(sl, o, name, value, n, expected):
    assert parse(sl, name, value(o), n) == expected(o)


def test_values_are_new_lists_of_the_callers_literal_objects(sl, o):
    value = list(o.lits)
    is_separate, parsed = sl._parse_goals_batch_param(value, 3)
    assert not is_separate and parsed is not value
    assert all(p is v for p, v in zip(parsed, value))


# (parameter, value, n, exception, message)
REFUSALS = [
    ("goals", lambda o: BatchParam("Shared", o.lits), 2, ValueError,
     "BatchParam.kind must be 'shared', 'separate', or 'none'"),
    ("goals", lambda o: BatchParam(5, o.lits), 2, RuntimeError, "BatchParam.kind must be a str, got <class 'int'>"),
    ("goals", lambda o: BatchParam("shared", None), 2, TypeError, "goals must be an iterable of goal literals or None"),
    ("goals", lambda o: BatchParam("shared", [o.l0, None]), 2, TypeError,
     "goals literal at position 1 has invalid goal literal type: <class 'NoneType'>"),
    ("goals", lambda o: BatchParam("separate", "ab"), 2, TypeError, "BatchParam(separate) value must be a sequence"),
    ("goals", lambda o: BatchParam("separate", (x for x in [[], []])), 2, TypeError,
     "BatchParam(separate) value must be a sequence"),
    ("goals", lambda o: BatchParam("separate", [[], []]), 3, ValueError, LENGTH.format("goals")),
    ("goals", lambda o: [[], [], []], 2, ValueError, LENGTH.format("goals")),
    # One literal and one list: per state; the literal is no iterable of literals.
    ("goals", lambda o: [o.l0, [o.l1]], 3, ValueError, LENGTH.format("goals")),
    ("goals", lambda o: [o.l0, [o.l1]], 2, TypeError,
     "goals entry at index 0 must be an iterable of goal literals or None"),
    ("goals", lambda o: "abc", 2, TypeError, "goals must be an iterable of goal literals or None"),
    ("goals", lambda o: type("Sub", (BatchParam,), {})("none"), 2, TypeError,
     "goals must be an iterable of goal literals or None"),
    ("actions", lambda o: "abc", 2, TypeError, "actions must be an iterable of actions or None"),
    ("actions", lambda o: [o.a0, 5], 2, TypeError,
     "actions action at position 1 has invalid action type: <class 'int'>"),
    ("actions", lambda o: [o.a0, None], 2, TypeError,
     "actions entry at index 0 must be an iterable of actions or None"),
    ("actions", lambda o: BatchParam("separate", [None]), 2, ValueError, LENGTH.format("actions")),
    ("subgoal_layers", lambda o: [[{o.l0}], [{o.l1}]], 3, TypeError,
     "subgoal_layers literal at position 0 has invalid goal literal type: <class 'set'>"),
    ("subgoal_layers", lambda o: [[None], None, []], 2, ValueError, LENGTH.format("subgoal_layers")),
    ("history_subgoals", lambda o: BatchParam("separate", [[]]), 2, ValueError, LENGTH.format("history_subgoals")),
]


@pytest.mark.parametrize("name,value,n,error,message", REFUSALS)
def test_refusals(sl, o, name, value, n, error, message):
    with pytest.raises(error) as info:
        parse(sl, name, value(o), n)
    assert str(info.value) == message


def test_batch_param_attributes_are_read_before_the_kind(sl):
    incomplete = BatchParam.__new__(BatchParam)
    incomplete.kind = "none"
    with pytest.raises(AttributeError):
        sl._parse_goals_batch_param(incomplete, 1)


def test_a_sequence_is_read_once(sl, o):
    class CountingSequence:
        reads = 0

        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            CountingSequence.reads += 1
            return [{o.l0}]  # a layer holding a set: the shared reading fails, the per-state one holds

    assert sl._parse_subgoal_layers_batch_param(CountingSequence(), 2)[0] is True
    assert CountingSequence.reads == 2


@pytest.mark.parametrize("state_count", [-1, 2.0, None])
def test_state_count_must_be_a_non_negative_integer(sl, state_count):
    with pytest.raises(TypeError):
        sl._parse_goals_batch_param(None, state_count)


def test_integer_like_state_counts_are_accepted(sl, o):
    np = pytest.importorskip("numpy")
    assert sl._parse_goals_batch_param([[], []], np.uint64(2)) == (True, [[], []])
    assert sl._parse_goals_batch_param(None, 2**64 - 1) == (False, None)
