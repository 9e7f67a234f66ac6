"""Keyword construction of configurations, TargetSource and GoalDerivation, and
FlatRelationEncoderConfig."""

import pytest

from .conftest import assert_text_refuses_nul

TS_TEXT = ("expected TargetSource alias ('action', 'goal', 'subgoal', 'state', 'history') or TargetSource enum.")
GD_TEXT = "expected GoalDerivation alias ('plain', 'true', 'false', '+', '-') or GoalDerivation enum."


def test_enumerations(g):
    assert [(m.name, m.value) for m in g.TargetSource] == [
        ("actions", 0), ("goals", 1), ("subgoals", 2), ("states", 3), ("history", 4)]
    assert [(m.name, m.value) for m in g.GoalDerivation] == [
        ("plain", 0), ("satisfied", 1), ("unsatisfied", 2), ("added_satisfied", 3), ("added_unsatisfied", 4)]
    assert [(m.name, m.value) for m in g.SemanticPredicateCategory] == [("static", 0), ("fluent", 1), ("derived", 2)]


def test_defaults(g):
    c = g.FlatRelationEncoderConfig()
    assert [getattr(c, f) for f in (
        "max_goal_level", "support_literals", "include_static", "export_node_names", "ignore_zero_arity_relations",
        "use_predicate_virtual_nodes", "include_zarn_edges", "zarn_anchor_sources", "target_sources",
        "target_symbol_prefix", "zarn_tn_edge_pos", "zarn_nn_edge_pos", "zarn_rr_edge_pos",
        "pack_relation_args_relation_major", "goal_derivations")] == [
        0, False, True, True, True, False, False, set(), set(), "target:", "_zarn_tn_", "_zarn_nn_", "_zarn_rr_",
        False, {g.GoalDerivation.plain, g.GoalDerivation.satisfied}]


@pytest.mark.parametrize(
    "key,value,expected",
    [
        ("target_sources", "goals", {"goals"}),
        ("target_sources", ["Goal", "STATES", "goal"], {"goals", "states"}),
        ("target_sources", [], set()),
        ("target_sources", "history", {"history"}),
        ("target_sources", 4, {"history"}),
        ("target_sources", [0, 2], {"actions", "subgoals"}),
        ("target_sources", (s for s in ["action"]), {"actions"}),
        ("zarn_anchor_sources", ["subgoal", 1], {"subgoals", "goals"}),
        ("goal_derivations", "", {"plain"}),
        ("goal_derivations", ["+", "-", "sat"], {"satisfied", "added_satisfied", "added_unsatisfied"}),
        ("goal_derivations", "[sat+]", {"added_satisfied"}),
        ("goal_derivations", ["plain"], {"plain"}),
        ("goal_derivations", ["UNSAT", "[g]"], {"unsatisfied", "plain"}),
    ],
)
def test_set_keywords(g, key, value, expected):
    enum = g.GoalDerivation if key == "goal_derivations" else g.TargetSource
    assert getattr(g.FlatRelationEncoderConfig(**{key: value}), key) == {getattr(enum, n) for n in expected}


@pytest.mark.parametrize(
    "key,value,message",
    [
        ("target_sources", "goalz", f"Invalid value 'goalz' for kwarg 'target_sources'; {TS_TEXT}"),
        ("target_sources", ["bogus"], f"Invalid value 'bogus' for kwarg 'target_sources'; {TS_TEXT}"),
        ("target_sources", 5, f"Invalid value for kwarg 'target_sources'; {TS_TEXT}"),
        ("target_sources", [None], f"Invalid value for kwarg 'target_sources'; {TS_TEXT}"),
        ("zarn_anchor_sources", [1.0], f"Invalid value for kwarg 'zarn_anchor_sources'; {TS_TEXT}"),
        ("goal_derivations", "satisfied ", f"Invalid value 'satisfied ' for kwarg 'goal_derivations'; {GD_TEXT}"),
        ("goal_derivations", b"sat", f"Invalid value for kwarg 'goal_derivations'; {GD_TEXT}"),
        ("goal_derivations", [1.5], f"Invalid value for kwarg 'goal_derivations'; {GD_TEXT}"),
        ("max_goal_levels", 1, "Unknown FlatRelationEncoderConfig kwarg 'max_goal_levels'"),
        ("Max_goal_level", 1, "Unknown FlatRelationEncoderConfig kwarg 'Max_goal_level'"),
    ],
)
def test_keyword_errors_are_value_errors(g, key, value, message):
    with pytest.raises(ValueError) as info:
        g.FlatRelationEncoderConfig(**{key: value})
    assert str(info.value) == message


def test_a_member_of_another_enumeration_is_refused(g):
    with pytest.raises(ValueError, match="Invalid value for kwarg 'target_sources'"):
        g.FlatRelationEncoderConfig(target_sources=[g.GoalDerivation.plain])


@pytest.mark.parametrize(
    "key,value,expected",
    [
        ("max_goal_level", "3", 3),
        ("max_goal_level", True, 1),
        ("max_goal_level", 2**64 - 1, 2**64 - 1),
        ("target_symbol_prefix", 7, "7"),
        ("zarn_nn_edge_pos", "a\0b", "a\0b"),  # the whole text, NUL included
        ("include_static", False, False),
        ("pack_relation_args_relation_major", True, True),
    ],
)
def test_scalar_keywords(g, key, value, expected):
    assert getattr(g.FlatRelationEncoderConfig(**{key: value}), key) == expected


@pytest.mark.parametrize(
    "key,value",
    [("max_goal_level", -1), ("max_goal_level", 2.0), ("max_goal_level", 2**64), ("include_static", 0),
     ("support_literals", 1), ("support_literals", None)],
)
def test_failed_conversions_are_runtime_errors(g, key, value):
    with pytest.raises(RuntimeError):
        g.FlatRelationEncoderConfig(**{key: value})


def test_keywords_apply_in_order_and_stop_at_the_first_failure(g):
    with pytest.raises(ValueError, match="kwarg 'nope'"):
        g.FlatRelationEncoderConfig(max_goal_level=1, nope=1, include_static=0)
    with pytest.raises(RuntimeError):
        g.FlatRelationEncoderConfig(include_static=0, nope=1)


@pytest.mark.parametrize(
    "name,value",
    [("max_goal_level", -1), ("max_goal_level", 1.5), ("support_literals", 1), ("target_symbol_prefix", b"x"),
     ("target_symbol_prefix", 5), ("target_sources", "goals"), ("goal_derivations", ["sat"])],
)
def test_property_writes_take_no_aliases_or_conversions(g, name, value):
    c = g.FlatRelationEncoderConfig()
    before = getattr(c, name)
    with pytest.raises(TypeError):
        setattr(c, name, value)
    assert getattr(c, name) == before


@pytest.mark.parametrize("name", ["target_symbol_prefix", "zarn_tn_edge_pos", "zarn_nn_edge_pos", "zarn_rr_edge_pos"])
def test_text_properties_refuse_a_nul_character(g, name):
    assert_text_refuses_nul(g.FlatRelationEncoderConfig(), name)  # while the keywords keep the whole text


def test_set_properties_read_as_new_sets_and_accept_members_or_values(g):
    c = g.FlatRelationEncoderConfig()
    c.target_sources.add(g.TargetSource.goals)
    assert c.target_sources == set()
    c.target_sources = [g.TargetSource.actions, 4]
    assert c.target_sources == {g.TargetSource.actions, g.TargetSource.history}
    c.goal_derivations = ()
    assert c.goal_derivations == set()
