"""The Mimir-side encoder configurations (colour, hypergraph, horizon, successor, flat horizon)
and their mode enumerations: defaults, keywords, properties and the errors of each."""

import pytest

from ...graphhub.semantic.conftest import assert_text_refuses_nul

HGRAPH_PROPERTIES = {
    "symbol_type_id": "_symbol_", "target_symbol_prefix": "target:", "nullary_object_name": "![nullary_symbol]!",
    "max_goal_level": 0, "support_literals": False, "goal_derivations": {"plain", "satisfied"},
    "add_nullary_predicates": False, "ignore_actions": True, "include_static": True, "include_zarn_edges": False,
    "include_empty_edge_types": True, "export_node_names": True, "zarn_anchor_sources": set(), "target_sources": set(),
    "history_link_relation": "_history_link_", "zarn_tn_edge_pos": "_zarn_tn_", "zarn_nn_edge_pos": "_zarn_nn_",
    "zarn_rr_edge_pos": "_zarn_rr_",
}
HORIZON_PROPERTIES = {
    "transition_mode": "full", "parent_relation": "_parent_", "sibling_relation": "_sibling_",
    "cousin_relation": "_cousin_", "enable_parent_relation": False, "enable_sibling_relation": False,
    "enable_cousin_relation": False, "root_policy": "exclude",
}
SUCCESSOR_PROPERTIES = {"successor_mode": "full", "successor_suffix": "[suc]", "include_successor_goal_satisfaction": False}
FLAT_HORIZON_PROPERTIES = {
    "max_goal_level": 0, "support_literals": False, "include_static": True, "export_node_names": True,
    "ignore_zero_arity_relations": True, "ignore_actions": True, "use_predicate_virtual_nodes": False,
    "include_zarn_edges": False, "transition_mode": "full", "target_symbol_prefix": "target:",
    "parent_relation": "_parent_", "sibling_relation": "_sibling_", "cousin_relation": "_cousin_",
    "zarn_tn_edge_pos": "_zarn_tn_", "zarn_nn_edge_pos": "_zarn_nn_", "zarn_rr_edge_pos": "_zarn_rr_",
    "enable_parent_relation": False, "enable_sibling_relation": False, "enable_cousin_relation": False,
    "root_policy": "exclude", "pack_relation_args_relation_major": False, "goal_derivations": {"plain", "satisfied"},
}
# class: (Python base class or None, its own properties in order, defaults of every property)
CONFIGS = {
    "ColorEncoderConfig": (None, {"edge_features": False, "enable_global_predicate_nodes": False}, {}),
    "HGraphEncoderConfig": (None, HGRAPH_PROPERTIES, {}),
    "HorizonEncoderConfig": ("HGraphEncoderConfig", HORIZON_PROPERTIES,
                             dict(HGRAPH_PROPERTIES, target_sources={"states"})),
    "SuccessorEncoderConfig": ("HGraphEncoderConfig", SUCCESSOR_PROPERTIES, HGRAPH_PROPERTIES),
    "FlatHorizonEncoderConfig": (None, FLAT_HORIZON_PROPERTIES, {}),
}
# Where an enumerated value lives: the mode enumerations are _statelink's, the others _graphhub's.
ENUMS = {
    "HorizonEncoderConfig.transition_mode": "HorizonEncoderMode",
    "FlatHorizonEncoderConfig.transition_mode": "FlatHorizonEncoderMode",
    "SuccessorEncoderConfig.successor_mode": "SuccessorEncoderMode",
    "root_policy": "RootPolicy", "target_sources": "TargetSource", "zarn_anchor_sources": "TargetSource",
    "goal_derivations": "GoalDerivation",
}
TARGET_SOURCE_EXPECTED = "expected TargetSource alias ('action', 'goal', 'subgoal', 'state', 'history') or TargetSource enum."
GOAL_DERIVATION_EXPECTED = "expected GoalDerivation alias ('plain', 'true', 'false', '+', '-') or GoalDerivation enum."


def member(sl, g, name, field, value):
    """The member `value` names (a set of them for a set), or `value` for other fields."""
    enum = ENUMS.get(f"{name}.{field}") or ENUMS.get(field)
    if enum is None:
        return value
    enum = getattr(sl, enum, None) or getattr(g, enum)
    return {getattr(enum, v) for v in value} if isinstance(value, set) else getattr(enum, value)


def test_enumerations(sl, g):
    for name, members in [("HorizonEncoderMode", ["full", "delta", "action"]),
                          ("FlatHorizonEncoderMode", ["full", "delta", "action"]),
                          ("SuccessorEncoderMode", ["full", "delta"])]:
        enum = getattr(sl, name)
        assert [(m.name, m.value) for m in enum] == [(n, i) for i, n in enumerate(members)]
        with pytest.raises(TypeError):  # plain enumerations: no arithmetic
            enum.delta + 1
    # The set and policy enumerations are _graphhub's own classes.
    for name in ("TargetSource", "GoalDerivation", "RootPolicy"):
        assert not hasattr(sl, name)
    assert sl.HorizonEncoderConfig().root_policy is g.RootPolicy.exclude


@pytest.mark.parametrize("name", CONFIGS)
def test_defaults_and_property_order(sl, g, name):
    base, own, inherited = CONFIGS[name]
    cls = getattr(sl, name)
    assert cls.__base__ is (getattr(sl, base) if base else object)
    assert [k for k, v in vars(cls).items() if isinstance(v, property)] == list(own)
    c = cls()
    for field, value in {**inherited, **own}.items():
        assert getattr(c, field) == member(sl, g, name, field, value), field


def test_only_the_horizon_configuration_targets_its_states(sl, g):
    assert sl.HorizonEncoderConfig().target_sources == {g.TargetSource.states}
    assert sl.HGraphEncoderConfig().target_sources == set() == sl.SuccessorEncoderConfig().target_sources


@pytest.mark.parametrize(
    "name,kwargs,expected",
    [
        ("HGraphEncoderConfig", {"target_sources": "goals"}, {"target_sources": {"goals"}}),
        ("HGraphEncoderConfig", {"target_sources": ["Goal", "states"]}, {"target_sources": {"goals", "states"}}),
        ("HGraphEncoderConfig", {"zarn_anchor_sources": ("HISTORY", 0)}, {"zarn_anchor_sources": {"history", "actions"}}),
        ("HGraphEncoderConfig", {"goal_derivations": ["", "[sat]", "+"]},
         {"goal_derivations": {"plain", "satisfied", "added_satisfied"}}),
        ("HGraphEncoderConfig", {"symbol_type_id": 5}, {"symbol_type_id": "5"}),
        ("HGraphEncoderConfig", {"nullary_object_name": "ab\0cd"}, {"nullary_object_name": "ab"}),
        ("HGraphEncoderConfig", {"max_goal_level": 3, "support_literals": True},
         {"max_goal_level": 3, "support_literals": True}),
        ("HorizonEncoderConfig", {"transition_mode": 1}, {"transition_mode": "delta"}),
        ("HorizonEncoderConfig", {"root_policy": 0, "target_sources": []}, {"root_policy": "include", "target_sources": set()}),
        ("HorizonEncoderConfig", {"history_link_relation": "l\0x", "parent_relation": 3},
         {"history_link_relation": "l", "parent_relation": "3"}),
        ("SuccessorEncoderConfig", {"successor_mode": 1, "successor_suffix": "'"},
         {"successor_mode": "delta", "successor_suffix": "'"}),
        ("SuccessorEncoderConfig", {"ignore_actions": False}, {"ignore_actions": False}),
        ("FlatHorizonEncoderConfig", {"transition_mode": 2, "target_symbol_prefix": "t\0u"},
         {"transition_mode": "action", "target_symbol_prefix": "t"}),
        ("FlatHorizonEncoderConfig", {"goal_derivations": "sat-", "ignore_actions": False},
         {"goal_derivations": {"added_unsatisfied"}, "ignore_actions": False}),
        ("ColorEncoderConfig", {"edge_features": True}, {"edge_features": True, "enable_global_predicate_nodes": False}),
    ],
)
def test_keywords(sl, g, name, kwargs, expected):
    c = getattr(sl, name)(**kwargs)
    for field, value in expected.items():
        assert getattr(c, field) == member(sl, g, name, field, value), field


def test_keywords_take_members_of_their_own_enumeration(sl, g):
    c = sl.HorizonEncoderConfig(transition_mode=sl.HorizonEncoderMode.action, root_policy=g.RootPolicy.encode_only,
                                goal_derivations={g.GoalDerivation.unsatisfied})
    assert (c.transition_mode, c.root_policy, c.goal_derivations) == (
        sl.HorizonEncoderMode.action, g.RootPolicy.encode_only, {g.GoalDerivation.unsatisfied})
    for wrong in (sl.FlatHorizonEncoderMode.delta, sl.SuccessorEncoderMode.delta):
        with pytest.raises(RuntimeError):
            sl.HorizonEncoderConfig(transition_mode=wrong)


@pytest.mark.parametrize(
    "name,kwargs,error,message",
    [
        ("HGraphEncoderConfig", {"max_goal_level": -1}, RuntimeError, None),
        ("HGraphEncoderConfig", {"max_goal_level": 1.0}, RuntimeError, None),
        ("HGraphEncoderConfig", {"ignore_actions": 1}, RuntimeError, None),
        ("HorizonEncoderConfig", {"transition_mode": 7}, RuntimeError, None),
        ("SuccessorEncoderConfig", {"successor_mode": 2}, RuntimeError, None),
        ("FlatHorizonEncoderConfig", {"root_policy": "exclude"}, RuntimeError, None),
        ("ColorEncoderConfig", {"edge_features": 1}, RuntimeError, None),
        ("HGraphEncoderConfig", {"Symbol_Type_Id": "s"}, ValueError, "Unknown HGraphEncoderConfig kwarg 'Symbol_Type_Id'"),
        ("HorizonEncoderConfig", {"successor_mode": 0}, ValueError, "Unknown HorizonEncoderConfig kwarg 'successor_mode'"),
        ("SuccessorEncoderConfig", {"root_policy": 0}, ValueError, "Unknown SuccessorEncoderConfig kwarg 'root_policy'"),
        ("FlatHorizonEncoderConfig", {"target_sources": "goals"}, ValueError,
         "Unknown FlatHorizonEncoderConfig kwarg 'target_sources'"),
        ("FlatHorizonEncoderConfig", {"zarn_anchor_sources": []}, ValueError,
         "Unknown FlatHorizonEncoderConfig kwarg 'zarn_anchor_sources'"),
        ("FlatHorizonEncoderConfig", {"symbol_type_id": "s"}, ValueError,
         "Unknown FlatHorizonEncoderConfig kwarg 'symbol_type_id'"),
        ("ColorEncoderConfig", {"edge_feature": True}, ValueError, "Unknown ColorEncoderConfig kwarg 'edge_feature'"),
        ("ColorEncoderConfig", {"export_node_names": True}, ValueError,
         "Unknown ColorEncoderConfig kwarg 'export_node_names'"),
        ("HGraphEncoderConfig", {"target_sources": ["goals", "nope"]}, ValueError,
         f"Invalid value 'nope' for kwarg 'target_sources'; {TARGET_SOURCE_EXPECTED}"),
        ("HGraphEncoderConfig", {"zarn_anchor_sources": 9}, ValueError,
         f"Invalid value for kwarg 'zarn_anchor_sources'; {TARGET_SOURCE_EXPECTED}"),
        ("FlatHorizonEncoderConfig", {"goal_derivations": "[sat"}, ValueError,
         f"Invalid value '[sat' for kwarg 'goal_derivations'; {GOAL_DERIVATION_EXPECTED}"),
        ("SuccessorEncoderConfig", {"goal_derivations": [1.5]}, ValueError,
         f"Invalid value for kwarg 'goal_derivations'; {GOAL_DERIVATION_EXPECTED}"),
    ],
)
def test_keyword_errors(sl, name, kwargs, error, message):
    with pytest.raises(error) as info:
        getattr(sl, name)(**kwargs)
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("name", CONFIGS)
def test_positional_arguments_are_refused(sl, name):
    with pytest.raises(TypeError):
        getattr(sl, name)({})


@pytest.mark.parametrize(
    "name,field,good,bad",
    [
        ("HGraphEncoderConfig", "target_sources", {1, 3}, {"goals"}),
        ("HGraphEncoderConfig", "goal_derivations", [4], ["plain"]),
        ("HGraphEncoderConfig", "symbol_type_id", "s", 7),
        ("HGraphEncoderConfig", "max_goal_level", 2, -1),
        ("HGraphEncoderConfig", "support_literals", True, 1),
        ("HorizonEncoderConfig", "transition_mode", 1, "delta"),
        ("HorizonEncoderConfig", "target_sources", [], "states"),
        ("HorizonEncoderConfig", "root_policy", 1, None),
        ("SuccessorEncoderConfig", "successor_mode", 1, 1.0),
        ("FlatHorizonEncoderConfig", "transition_mode", 2, 3),
        ("FlatHorizonEncoderConfig", "goal_derivations", set(), {"[sat]"}),
        ("ColorEncoderConfig", "edge_features", True, 1),
        ("ColorEncoderConfig", "enable_global_predicate_nodes", True, None),
    ],
)
def test_property_writes(sl, name, field, good, bad):
    """Setters take members (or ints equal to their values), never text aliases; a refused
    value leaves the field as it was."""
    c = getattr(sl, name)()
    setattr(c, field, good)
    stored = getattr(c, field)
    if isinstance(good, (set, list)):
        assert {m.value for m in stored} == set(good)
    elif isinstance(good, int) and not isinstance(good, bool):
        assert stored == good if field == "max_goal_level" else stored.value == good
    else:
        assert stored == good
    with pytest.raises(TypeError):
        setattr(c, field, bad)
    assert getattr(c, field) == stored


# The text properties each class defines, and one that a derived class inherits (its message
# names the derived class).
TEXT_PROPERTIES = [(name, field) for name, (_, own, _) in CONFIGS.items() for field, value in own.items()
                   if isinstance(value, str) and field not in ENUMS and f"{name}.{field}" not in ENUMS]
TEXT_PROPERTIES.append(("SuccessorEncoderConfig", "history_link_relation"))


@pytest.mark.parametrize("name,field", TEXT_PROPERTIES)
def test_text_properties_refuse_a_nul_character(sl, name, field):
    assert_text_refuses_nul(getattr(sl, name)(), field)


def test_read_sets_are_copies(sl, g):
    c = sl.HGraphEncoderConfig()
    derivations = c.goal_derivations
    derivations.add(g.GoalDerivation.unsatisfied)
    c.target_sources.add(g.TargetSource.goals)
    assert c.goal_derivations == {g.GoalDerivation.plain, g.GoalDerivation.satisfied}
    assert c.target_sources == set()
    assert c.goal_derivations is not c.goal_derivations


def test_derived_configurations_share_the_base_properties(sl, g):
    c = sl.SuccessorEncoderConfig(max_goal_level=2, target_sources="history")
    assert isinstance(c, sl.HGraphEncoderConfig)
    assert sl.HGraphEncoderConfig.max_goal_level.__get__(c) == 2
    sl.HGraphEncoderConfig.target_sources.__set__(c, {g.TargetSource.goals})
    assert c.target_sources == {g.TargetSource.goals}
