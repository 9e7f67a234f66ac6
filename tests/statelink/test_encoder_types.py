"""vantrel.encoders.types as the Mimir-side parsers use it: BatchParam, the adapter resolvers
and the unwrapping of pymimir's wrapper objects."""

import subprocess
import sys
import textwrap

import pytest

from vantrel.encoders import types
from vantrel.encoders.types import BatchParam


def test_batch_param_checks_nothing():
    assert (BatchParam("shared", 1).kind, BatchParam("shared", 1).value) == ("shared", 1)
    assert BatchParam(5).value is None
    assert [(p.kind, p.value) for p in (BatchParam.none(), BatchParam.shared(2), BatchParam.separate([3]))] == [
        ("none", None),
        ("shared", 2),
        ("separate", [3]),
    ]
    with pytest.raises(AttributeError):
        BatchParam("none").other = 1


@pytest.fixture
def natives(states, actions, blocksworld):
    return [states[0], actions[0], *blocksworld.goal_literals]


def test_resolvers_find_only_wrappers(natives, wrapped):
    resolvers = (types._resolve_state_adapter, types._resolve_literal_adapter, types._resolve_action_adapter)
    for obj in [*natives, None, 5, "text"]:
        assert all(resolve(obj) is None for resolve in resolvers)
    assert types._resolve_state_adapter(wrapped.state) is not None
    assert types._resolve_literal_adapter(wrapped.literal) is not None
    assert types._resolve_action_adapter(wrapped.action) is not None


def test_unwrapping(states, actions, blocksworld, wrapped):
    assert types.to_advanced_state(states[0]) is states[0]
    assert types.to_advanced_action(actions[0]) is actions[0]
    assert all(types.to_advanced_literal(x) is x for x in blocksworld.goal_literals)
    assert types.to_advanced_state(wrapped.state) is wrapped.state._advanced_state
    assert types.to_advanced_action(wrapped.action) is wrapped.action._advanced_ground_action
    assert types.to_advanced_literal(wrapped.literal) is wrapped.literal._advanced_ground_literal
    with pytest.raises(TypeError):
        types.to_advanced_state(actions[0])
    with pytest.raises(TypeError):
        types.to_advanced_action(wrapped.state)


@pytest.mark.parametrize("obj", [None, 5, "text"])
def test_states_and_actions_are_required_while_other_literals_come_back_unchanged(obj):
    with pytest.raises(TypeError):
        types.to_advanced_state(obj)
    with pytest.raises(TypeError):
        types.to_advanced_action(obj)
    assert types.to_advanced_literal(obj) is obj


def test_registered_adapters_apply_to_subclasses_and_must_return_native_objects(monkeypatch, states):
    class Holder:
        def __init__(self, inner):
            self.inner = inner

    class SubHolder(Holder):
        pass

    monkeypatch.setitem(types._state_adapters, Holder, lambda obj: obj.inner)
    assert types.to_advanced_state(SubHolder(states[1])) is states[1]
    with pytest.raises(TypeError, match="not a Mimir state"):
        types.to_advanced_state(Holder(5))


def test_a_slow_first_import_does_not_block_other_threads():
    # The first parse looks up vantrel.encoders.types; an import that releases the interpreter
    # lock while another thread makes its own first parse call must not deadlock.
    code = textwrap.dedent(
        """
        import importlib.abc, sys, threading, time
        import vantrel._statelink as sl

        class Slow(importlib.abc.MetaPathFinder):
            def find_spec(self, name, path, target=None):
                if name == "vantrel.encoders.types":
                    time.sleep(0.5)
                return None

        sys.meta_path.insert(0, Slow())
        results = []
        threads = [threading.Thread(target=lambda: results.append(sl._parse_goals_batch_param(None, 1)))
                   for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(results)
        """
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() == str([(False, None)] * 4), result.stdout + result.stderr
