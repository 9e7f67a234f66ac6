"""GoalInputs: goal literals of the three kinds with their goal levels."""

from collections.abc import Mapping

import pytest

from pymimir.advanced import formalism


@pytest.fixture
def task(blocksworld):
    return blocksworld


def contents(goals):
    return (
        list(goals.static_goals),
        list(goals.fluent_goals),
        list(goals.derived_goals),
        goals.static_goal_levels,
        goals.fluent_goal_levels,
        goals.derived_goal_levels,
    )


@pytest.mark.parametrize("make", [lambda sl: sl.GoalInputs(), lambda sl: sl.GoalInputs([])])
def test_empty(sl, make):
    goals = make(sl)
    assert contents(goals) == ([], [], [], {}, {}, {})
    assert type(goals.static_goals) is formalism.StaticGroundLiteralList
    assert type(goals.fluent_goals) is formalism.FluentGroundLiteralList
    assert type(goals.derived_goals) is formalism.DerivedGroundLiteralList


@pytest.mark.parametrize("level", [None, 7])
def test_goal_literals_of_a_task_land_in_their_kinds(sl, task, level):
    mixed = [task.derived_goals[0], task.static_goals[0]] + task.fluent_goals
    goals = sl.GoalInputs(mixed) if level is None else sl.GoalInputs(goals=mixed, level=level)
    expected = 0 if level is None else level
    assert contents(goals) == (
        task.static_goals,
        task.fluent_goals,
        task.derived_goals,
        dict.fromkeys(task.static_goals, expected),
        dict.fromkeys(task.fluent_goals, expected),
        dict.fromkeys(task.derived_goals, expected),
    )
    assert list(goals.fluent_goal_levels) == task.fluent_goals  # insertion order


def test_repeated_literals_stay_repeated_and_keep_their_last_level(sl, task):
    a, b = task.static_initial_literals[:2]
    goals = sl.GoalInputs()
    goals.extend([a, b, a], 5)
    assert list(goals.static_goals) == [a, b, a]
    assert list(goals.static_goal_levels.items()) == [(a, 5), (b, 5)]
    x = task.fluent_goals[0]
    goals.append(x, 1)
    goals.append(x, 2)
    assert list(goals.fluent_goals) == [x, x] and goals.fluent_goal_levels == {x: 2}


def test_extend_keeps_what_it_added_before_a_refused_element(sl, task):
    a, b = task.fluent_goals[:2]
    goals = sl.GoalInputs()
    with pytest.raises(RuntimeError):
        goals.extend([a, None, b])
    assert list(goals.fluent_goals) == [a] and goals.fluent_goal_levels == {a: 0}
    with pytest.raises(RuntimeError):
        sl.GoalInputs([a, "text"])


@pytest.mark.parametrize("literal", [None, "text", 5])
def test_append_refuses_what_is_no_ground_literal(sl, literal):
    goals = sl.GoalInputs()
    with pytest.raises(ValueError) as info:
        goals.append(literal, 0)
    assert str(info.value) == (
        "No known literal type passed. Expected one of 'FluentLiteral', 'DerivedLiteral', or 'StaticLiteral'."
    )
    assert contents(goals) == ([], [], [], {}, {}, {})


@pytest.mark.parametrize(
    "call",
    [
        lambda g, x: g.append(x, level=1),
        lambda g, x: g.append(literal=x, level=1),
        lambda g, x: g.append(x, -1),
        lambda g, x: g.append(x, 1.0),
        lambda g, x: g.append(x, 2**64),
        lambda g, x: g.extend([x], -1),
        lambda g, x: g.extend(5),
        lambda g, x: g.extend(None),
    ],
)
def test_bad_arguments_are_type_errors(sl, task, call):
    goals = sl.GoalInputs()
    with pytest.raises(TypeError):
        call(goals, task.fluent_goals[0])
    assert contents(goals) == ([], [], [], {}, {}, {})


def test_levels_take_every_unsigned_64_bit_integer(sl, task):
    np = pytest.importorskip("numpy")
    x, y = task.fluent_goals[:2]
    goals = sl.GoalInputs()
    goals.append(x, 2**64 - 1)
    goals.extend([y], np.uint64(3))
    assert goals.fluent_goal_levels == {x: 2**64 - 1, y: 3}


def test_goal_lists_are_live_views_and_level_dicts_are_copies(sl, task):
    x, y = task.fluent_goals[:2]
    goals = sl.GoalInputs()
    view = goals.fluent_goals
    levels = goals.fluent_goal_levels
    goals.append(x, 1)
    assert list(view) == [x] and levels == {}
    view.append(y)  # changes the member vector, never the levels
    assert list(goals.fluent_goals) == [x, y] and goals.fluent_goal_levels == {x: 1}
    goals.fluent_goal_levels[y] = 9
    assert goals.fluent_goal_levels == {x: 1}
    del goals
    assert list(view) == [x, y]  # the view keeps its GoalInputs alive


def test_vectors_and_maps_are_replaced_independently(sl, task):
    x, y = task.fluent_goals[:2]
    goals = sl.GoalInputs([x, y], 4)
    goals.fluent_goals = [y]
    assert list(goals.fluent_goals) == [y] and goals.fluent_goal_levels == {x: 4, y: 4}
    goals.fluent_goals = formalism.FluentGroundLiteralList([x])
    goals.fluent_goal_levels = {y: 1}
    assert list(goals.fluent_goals) == [x] and goals.fluent_goal_levels == {y: 1}


class Pairs(Mapping):
    """A mapping whose items may repeat a key."""

    def __init__(self, pairs):
        self.pairs = pairs

    def __getitem__(self, key):
        return dict(self.pairs)[key]

    def __iter__(self):
        return iter(k for k, _ in self.pairs)

    def __len__(self):
        return len(self.pairs)

    def items(self):
        return list(self.pairs)


def test_level_setter_takes_any_mapping_and_keeps_the_first_of_a_repeated_key(sl, task):
    x, y = task.fluent_goals[:2]
    goals = sl.GoalInputs()
    goals.fluent_goal_levels = Pairs([(y, 3), (x, 1), (y, 5)])
    assert list(goals.fluent_goal_levels.items()) == [(y, 3), (x, 1)]


@pytest.mark.parametrize(
    "value",
    [
        lambda t: {None: 1},
        lambda t: {t.fluent_goals[0]: -1},
        lambda t: {t.fluent_goals[0]: 1.5},
        lambda t: {t.static_goals[0]: 1},  # a literal of another kind
        lambda t: {"x": 1},
        lambda t: 5,
        lambda t: [(t.fluent_goals[0], 1)],
        lambda t: Pairs([[t.fluent_goals[0], 1]]),  # items that are no pairs
        lambda t: None,
    ],
)
def test_level_setter_refuses_wrong_keys_and_values(sl, task, value):
    goals = sl.GoalInputs(task.fluent_goals[:1], 2)
    with pytest.raises(TypeError):
        goals.fluent_goal_levels = value(task)
    assert goals.fluent_goal_levels == {task.fluent_goals[0]: 2}


@pytest.mark.parametrize(
    "value",
    [
        lambda t: [t.fluent_goals[0], None],
        lambda t: formalism.FluentGroundLiteralList([t.fluent_goals[0], None]),  # pymimir stores None as null
        lambda t: [t.static_goals[0]],
        lambda t: formalism.StaticGroundLiteralList(t.static_goals),
        lambda t: 5,
        lambda t: None,
    ],
)
def test_goal_list_setter_refuses_other_lists_and_none(sl, task, value):
    goals = sl.GoalInputs(task.fluent_goals[:1])
    with pytest.raises(TypeError):
        goals.fluent_goals = value(task)
    assert list(goals.fluent_goals) == task.fluent_goals[:1]
