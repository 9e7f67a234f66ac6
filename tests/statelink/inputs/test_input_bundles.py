"""The bundle parsers of the encoder families, run through the test build's bundle probe: their
reading order (which error a caller sees first), the payloads each family refuses, and what
the bundles hold."""

import re

import pytest

from vantrel.encoders.types import BatchParam

COLOR_ACTIONS = "Color batch encoding does not support explicit action payloads"
TRANSITION_ACTIONS = "Transition batch encoding does not support explicit action payloads"
TRANSITION_HISTORY = "Transition batch encoding does not support history_subgoals payloads"
HORIZON_ACTIONS = "Horizon batch encoding does not support explicit action payloads"
HORIZON_HISTORY = "Horizon batch encoding does not support history_subgoals payloads"


@pytest.fixture
def values(sl, states, actions, blocksworld):
    """Names the table below uses for the objects of a Blocksworld batch of two states."""
    dag = sl.TransitionDAG(states[0])
    dag.register_transition(states[0], blocksworld.states_by_depth[1][1])
    goals = blocksworld.goal_literals
    return {
        "STATES": states[:2],
        "GOALS": goals,
        "ACTION": [actions[0]],
        "LAYERS": [[goals[0]], []],
        "HISTORY": [(1, goals[:2])],
        "DAG": dag,
        "SUCCESSOR": states[2],
    }


def resolve(value, values):
    """Replaces the names of `values` inside a table entry by their objects."""
    if isinstance(value, str) and value in values:
        return values[value]
    if isinstance(value, dict):
        return {k: resolve(v, values) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(v, values) for v in value]
    if isinstance(value, tuple):
        return tuple(resolve(v, values) for v in value)
    if isinstance(value, BatchParam):
        return BatchParam(value.kind, resolve(value.value, values))
    return value


CASES = [
    # Every parameter of the hypergraph family is read and kept.
    (
        "hgraph",
        dict(goals="GOALS", actions=["ACTION", []], subgoal_layers="LAYERS", history_subgoals="HISTORY"),
        dict(goals=("shared", 5), actions=("separate", [1, 0]), subgoal_layers=("shared", [1, 0]),
             history_subgoals=("shared", [(1, 2)])),
    ),
    ("hgraph", dict(states=[], goals=[[]]), ValueError("goals length must match states length")),
    ("flat", dict(goals=[None, "GOALS"]), dict(goals=("separate", [None, 5]), actions=("none", None))),
    # With no states the flat family reads nothing else, not even garbage.
    (
        "flat",
        dict(states=[], goals=5, actions="abc", subgoal_layers=5, history_subgoals=5),
        dict(states=[], goals=("none", None), actions=("none", None), history_subgoals=("none", None)),
    ),
    # Refused payloads: empty lists and None carry none; actions are read (and refused) first.
    ("color", dict(actions=[[], None], goals="GOALS"), dict(goals=("shared", 5), subgoal_layers=("none", None))),
    ("color", dict(actions=BatchParam.shared([])), dict(goals=("none", None))),
    ("color", dict(actions="ACTION", goals=5), ValueError(COLOR_ACTIONS)),
    ("color", dict(actions=[None, "ACTION"]), ValueError(COLOR_ACTIONS)),
    ("color", dict(actions="abc"), TypeError("actions must be an iterable of actions or None")),
    ("successor", dict(successors="SUCCESSOR"), dict(successors=("shared", "SUCCESSOR"))),
    ("successor", dict(successors=["SUCCESSOR", "SUCCESSOR"]), dict(successors=("separate", ["SUCCESSOR"] * 2))),
    ("successor", dict(actions="ACTION", successors=None), ValueError(TRANSITION_ACTIONS)),
    ("successor", dict(successors=None), ValueError("successors must be provided for transition batch encoding")),
    ("successor", dict(successors="SUCCESSOR", history_max_steps=0), ValueError(TRANSITION_HISTORY)),
    (
        "successor",
        dict(successors="SUCCESSOR", history_max_steps=None, history_subgoals=[]),
        dict(goals=("none", None)),
    ),
    ("successor", dict(successors=None, history_subgoals="HISTORY"), ValueError(TRANSITION_HISTORY)),
    ("horizon", dict(dags="DAG"), dict(dags=("shared", 2))),
    ("horizon", dict(dags=[None, "DAG"], goals="GOALS"), dict(dags=("separate", [None, 2]), goals=("shared", 5))),
    ("horizon", dict(history_subgoals=BatchParam.separate([None, None])), dict(dags=("none", None))),
    ("horizon", dict(history_subgoals=BatchParam.separate([None, "HISTORY"])), ValueError(HORIZON_HISTORY)),
    ("horizon", dict(history_max_steps=0, dags=5), ValueError(HORIZON_HISTORY)),
    ("horizon", dict(actions=["ACTION", "ACTION"], history_subgoals=5), ValueError(HORIZON_ACTIONS)),
    ("horizon", dict(dags=5), TypeError("dags must be a TransitionDAG, iterable of dags, or None")),
]


@pytest.mark.parametrize("family,arguments,expected", CASES)
def test_bundles(bundle_probe, values, family, arguments, expected):
    arguments = {"states": "STATES", **arguments}
    parse = getattr(bundle_probe, family)
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=re.escape(str(expected))):
            parse(**resolve(arguments, values))
        return
    bundle = parse(**resolve(arguments, values))
    assert bundle["states"] == resolve(arguments["states"], values)
    assert {key: bundle[key] for key in expected} == resolve(expected, values)
