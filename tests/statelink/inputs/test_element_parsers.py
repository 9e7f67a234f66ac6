"""Element checks inside one value of a parameter: message prefixes, adapters, history items."""

from types import SimpleNamespace

import pytest

from vantrel.encoders import types
from vantrel.encoders.types import BatchParam


@pytest.fixture(scope="module")
def o(blocksworld, actions):
    lits = blocksworld.goal_literals
    return SimpleNamespace(lits=lits, l0=lits[0], a0=actions[0])


def parse(sl, name, value, n):
    return getattr(sl, f"_parse_{name}_batch_param")(value, n)


# (parameter, value, n, message): the argument, the state entry and the element position.
MESSAGES = [
    ("goals", lambda o: [[o.l0], [o.l0], [5]], 3,
     "goals entry at index 2 literal at position 0 has invalid goal literal type: <class 'int'>"),
    ("goals", lambda o: BatchParam("shared", [5]), 3,
     "goals literal at position 0 has invalid goal literal type: <class 'int'>"),
    ("goals", lambda o: [[], "cd"], 2, "goals entry at index 1 must be an iterable of goal literals or None"),
    ("actions", lambda o: [[o.a0], [o.a0, 5]], 2,
     "actions entry at index 1 action at position 1 has invalid action type: <class 'int'>"),
    ("actions", lambda o: BatchParam("shared", [o.a0, None]), 1,
     "actions action at position 1 has invalid action type: <class 'NoneType'>"),
    ("subgoal_layers", lambda o: BatchParam("shared", ["ab"]), 1,
     "subgoal_layers layer at position 0 must be an iterable of goal literals"),
    # A bad literal is named by its position in its layer, not by the layer's position.
    ("subgoal_layers", lambda o: BatchParam("shared", [[o.l0]] * 3 + [[o.l0, 5]]), 1,
     "subgoal_layers literal at position 1 has invalid goal literal type: <class 'int'>"),
    ("subgoal_layers", lambda o: [[[o.l0]], [[None]]], 2,
     "subgoal_layers entry at index 1 literal at position 0 has invalid goal literal type: <class 'NoneType'>"),
    ("subgoal_layers", lambda o: BatchParam("separate", [5]), 1,
     "subgoal_layers entry at index 0 must be an iterable of goal-literal layers or None"),
    ("history_subgoals", lambda o: BatchParam("shared", [[1, [o.l0]]]), 1,
     "history_subgoals item at position 0 must be a (dt, literals) tuple"),
    ("history_subgoals", lambda o: BatchParam("shared", [(1, [o.l0]), (2.0, [])]), 1,
     "history_subgoals item at position 1 must be a (dt, literals) tuple"),
    ("history_subgoals", lambda o: BatchParam("shared", [(1, None)]), 1,
     "history_subgoals must be an iterable of goal literals or None"),
    ("history_subgoals", lambda o: [[(1, [o.l0])], [(1, [5])]], 2,
     "history_subgoals entry at index 1 literal at position 0 has invalid goal literal type: <class 'int'>"),
    ("history_subgoals", lambda o: BatchParam("shared", "ab"), 1,
     "history_subgoals must be an iterable of (dt, goal-literals) tuples or None"),
]


@pytest.mark.parametrize("name,value,n,message", MESSAGES)
def test_element_messages(sl, o, name, value, n, message):
    with pytest.raises(TypeError) as info:
        parse(sl, name, value(o), n)
    assert str(info.value) == message


@pytest.mark.parametrize("value", [lambda o: [o.a0, [o.a0]], lambda o: [(o.a0, o.a0)]])
def test_nested_action_payloads_are_a_value_error(sl, o, value):
    with pytest.raises(ValueError, match=r"^Nested/tuple action payloads are not supported by HGraphEncoder; "):
        sl._parse_actions_batch_param(BatchParam("shared", value(o)), 1)


@pytest.mark.parametrize("dt,ok", [(2**31 - 1, True), (-(2**31), True), (2**31, False), (-(2**31) - 1, False)])
def test_history_dt_is_a_signed_32_bit_integer(sl, o, dt, ok):
    value = BatchParam("shared", [(dt, [o.l0])])
    if ok:
        assert sl._parse_history_subgoals_batch_param(value, 1) == (False, [(dt, [o.l0])])
    else:
        with pytest.raises(RuntimeError):
            sl._parse_history_subgoals_batch_param(value, 1)


def test_generators_are_consumed_once(sl, o):
    literals = (x for x in o.lits)
    assert sl._parse_goals_batch_param(BatchParam("shared", literals), 1) == (False, o.lits)
    assert list(literals) == []


class Wrapper:
    """A user's own wrapper of a Mimir object, known to the package through an adapter."""


@pytest.fixture
def resolver_calls(monkeypatch):
    calls = []
    monkeypatch.setitem(types._literal_adapters, Wrapper, lambda obj: None)
    monkeypatch.setitem(types._action_adapters, Wrapper, lambda obj: None)
    original = types._find_adapter

    def counting(registry, obj):
        calls.append(obj)
        return original(registry, obj)

    monkeypatch.setattr(types, "_find_adapter", counting)
    return calls


@pytest.mark.parametrize(
    "name,value,message",
    [
        ("goals", lambda o, w: [o.l0, w], "Batch parsing does not support literal adapters; pass native goal literals"),
        ("actions", lambda o, w: [o.a0, w],
         "Batch parsing does not support action adapters; pass native ground actions"),
    ],
)
def test_adapters_are_refused_and_native_elements_never_resolved(sl, o, resolver_calls, name, value, message):
    wrapper = Wrapper()
    with pytest.raises(TypeError) as info:
        parse(sl, name, BatchParam("shared", value(o, wrapper)), 1)
    assert str(info.value) == message
    assert resolver_calls == [wrapper]


def test_pymimir_wrappers_are_refused_with_the_adapter_messages(sl, wrapped):
    with pytest.raises(TypeError, match="does not support literal adapters"):
        sl._parse_goals_batch_param([wrapped.literal], 1)
    with pytest.raises(TypeError, match="does not support action adapters"):
        sl._parse_actions_batch_param([wrapped.action], 1)


def test_a_resolver_error_passes_through(sl, monkeypatch):
    def broken(registry, obj):
        raise LookupError("resolver failed")

    monkeypatch.setattr(types, "_find_adapter", broken)
    with pytest.raises(LookupError, match="resolver failed"):
        sl._parse_goals_batch_param(BatchParam("shared", [5]), 1)
