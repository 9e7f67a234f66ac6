"""What the parse functions hand back to Python: new lists aligned with the states, holding
the caller's own state objects and pymimir's objects of the parsed literals and actions."""

import pytest

from vantrel.encoders.types import BatchParam


def test_qev_aligns_every_parameter_with_the_states(sl, states, actions, blocksworld, gripper):
    batch = [states[0], gripper.states_by_depth[2][0]]  # states of two problems in one batch
    goals = blocksworld.goal_literals
    parsed_states, parsed_goals, parsed_actions, parsed_layers = sl._parse_qev_batch_inputs(
        batch, goals=goals, subgoal_layers=[[[goals[0]]], None]
    )
    assert all(p is s for p, s in zip(parsed_states, batch)) and len(parsed_states) == 2
    assert parsed_goals == [goals, goals] and parsed_goals[0] is not parsed_goals[1]
    assert parsed_actions == [None, None]
    assert parsed_layers == [[[goals[0]]], None]


def test_qev_reads_actions_per_state(sl, states, actions):
    _, _, parsed_actions, _ = sl._parse_qev_batch_inputs(states[:2], actions=[[actions[0]], []])
    assert parsed_actions == [[actions[0]], []]


@pytest.mark.parametrize(
    "states_value,goals,result",
    [
        ([], 5, ([], [], [], [])),  # an empty list skips every check
        ((), 5, TypeError("goals must be an iterable of goal literals or None")),
    ],
)
def test_qev_shortcut_is_for_an_empty_list_only(sl, states_value, goals, result):
    if isinstance(result, Exception):
        with pytest.raises(type(result), match=str(result)):
            sl._parse_qev_batch_inputs(states_value, goals)
    else:
        assert sl._parse_qev_batch_inputs(states_value, goals) == result


@pytest.mark.parametrize(
    "name", ["goals", "actions", "subgoal_layers", "history_subgoals"]
)
def test_no_states_and_an_empty_list_skip_parsing(sl, name):
    parse = getattr(sl, f"_parse_{name}_batch_param")
    assert parse([], 0) == (False, [])
    # Without the shortcut a per-state list must have one entry per state.
    if name in ("goals", "actions"):
        with pytest.raises(ValueError, match="length must match states length"):
            parse([[]], 0)


def test_history_items_become_tuples_of_dt_and_a_new_list(sl, blocksworld):
    literals = blocksworld.fluent_goals
    is_separate, history = sl._parse_history_subgoals_batch_param([(5, literals)], 3)
    assert not is_separate and history == [(5, literals)]
    assert type(history[0]) is tuple and history[0][1] is not literals


def test_keywords_are_accepted(sl, states):
    assert sl._parse_states_batch(states=[states[0]]) == [states[0]]
    assert sl._parse_goals_batch_param(goals=BatchParam.none(), state_count=1) == (False, None)
    assert sl._parse_qev_batch_inputs(states=states[0], subgoal_layers=None)[3] == [None]
