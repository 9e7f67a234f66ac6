"""The configurations of the hypergraph, horizon, flat horizon and successor encoders, with
RootPolicy and the two mode enumerations."""

import pytest

from .conftest import assert_text_refuses_nul

HGRAPH_DEFAULTS = {
    "symbol_type_id": "_symbol_", "target_symbol_prefix": "target:", "nullary_object_name": "![nullary_symbol]!",
    "zarn_tn_edge_pos": "_zarn_tn_", "zarn_nn_edge_pos": "_zarn_nn_", "zarn_rr_edge_pos": "_zarn_rr_",
    "history_link_relation": "_history_link_", "max_goal_level": 0, "support_literals": False,
    "add_nullary_predicates": False, "ignore_actions": True, "include_zarn_edges": False, "include_static": True,
    "include_empty_edge_types": True, "export_node_names": True, "zarn_anchor_sources": set(), "target_sources": set(),
    "goal_derivations": {"plain", "satisfied"},
}
HORIZON_DEFAULTS = {
    "transition_mode": "full", "parent_relation": "_parent_", "sibling_relation": "_sibling_",
    "cousin_relation": "_cousin_", "enable_parent_relation": False, "enable_sibling_relation": False,
    "enable_cousin_relation": False, "root_policy": "exclude",
}
CONFIGS = {
    "SemanticHGraphEncoderConfig": ("SemanticHGraphEncoderConfig", HGRAPH_DEFAULTS),
    "SemanticHorizonHGraphEncoderConfig": ("SemanticHGraphEncoderConfig",
                                           dict(HGRAPH_DEFAULTS, target_sources={"states"}, **HORIZON_DEFAULTS)),
    "SemanticSuccessorHGraphEncoderConfig": ("SemanticHGraphEncoderConfig",
                                             dict(HGRAPH_DEFAULTS, successor_mode="full", successor_suffix="[suc]",
                                                  include_successor_goal_satisfaction=False)),
    "SemanticFlatHorizonEncoderConfig": ("FlatRelationEncoderConfig", dict(ignore_actions=True, **HORIZON_DEFAULTS)),
}
ENUMS = {"transition_mode": "SemanticHorizonEncoderMode", "root_policy": "RootPolicy",
         "successor_mode": "SemanticSuccessorEncoderMode", "target_sources": "TargetSource",
         "zarn_anchor_sources": "TargetSource", "goal_derivations": "GoalDerivation"}


def expected_value(g, field, value):
    if field not in ENUMS:
        return value
    enum = getattr(g, ENUMS[field])
    return {getattr(enum, v) for v in value} if isinstance(value, set) else getattr(enum, value)


def test_enumerations(g):
    assert [(m.name, m.value) for m in g.RootPolicy] == [("include", 0), ("encode_only", 1), ("exclude", 2)]
    assert [(m.name, m.value) for m in g.SemanticHorizonEncoderMode] == [("full", 0), ("delta", 1), ("action", 2)]
    assert [(m.name, m.value) for m in g.SemanticSuccessorEncoderMode] == [("full", 0), ("delta", 1)]


@pytest.mark.parametrize("name", CONFIGS)
def test_defaults_and_base_class(g, name):
    base, defaults = CONFIGS[name]
    c = getattr(g, name)()
    assert isinstance(c, getattr(g, base))
    for field, value in defaults.items():
        assert getattr(c, field) == expected_value(g, field, value), field
    if base == "FlatRelationEncoderConfig":  # the inherited members keep the flat defaults
        flat = g.FlatRelationEncoderConfig()
        for field in ("max_goal_level", "target_sources", "goal_derivations", "target_symbol_prefix",
                      "ignore_zero_arity_relations", "pack_relation_args_relation_major"):
            assert getattr(c, field) == getattr(flat, field)


@pytest.mark.parametrize(
    "name,key,value,expected",
    [
        ("SemanticHGraphEncoderConfig", "symbol_type_id", 7, "7"),
        ("SemanticHGraphEncoderConfig", "nullary_object_name", "ab\0cd", "ab"),
        ("SemanticHGraphEncoderConfig", "goal_derivations", {"sat+"}, {"added_satisfied"}),
        ("SemanticHGraphEncoderConfig", "max_goal_level", True, 1),
        ("SemanticHGraphEncoderConfig", "ignore_actions", False, False),
        ("SemanticHorizonHGraphEncoderConfig", "target_sources", ["goals"], {"goals"}),
        ("SemanticHorizonHGraphEncoderConfig", "root_policy", 1, "encode_only"),
        ("SemanticHorizonHGraphEncoderConfig", "root_policy", "include", "include"),
        ("SemanticHorizonHGraphEncoderConfig", "transition_mode", 2, "action"),
        ("SemanticHorizonHGraphEncoderConfig", "parent_relation", 3, "3"),
        ("SemanticHorizonHGraphEncoderConfig", "history_link_relation", "l\0x", "l"),
        ("SemanticSuccessorHGraphEncoderConfig", "successor_mode", 1, "delta"),
        ("SemanticSuccessorHGraphEncoderConfig", "successor_suffix", 7, "7"),
        ("SemanticSuccessorHGraphEncoderConfig", "include_successor_goal_satisfaction", True, True),
        ("SemanticFlatHorizonEncoderConfig", "pack_relation_args_relation_major", True, True),
        ("SemanticFlatHorizonEncoderConfig", "ignore_actions", False, False),
        ("SemanticFlatHorizonEncoderConfig", "target_symbol_prefix", "t\0u", "t"),  # inherited keys cut at NUL too
        ("SemanticFlatHorizonEncoderConfig", "root_policy", "exclude", "exclude"),
    ],
)
def test_keywords(g, name, key, value, expected):
    if key in ENUMS and isinstance(value, str):
        value = getattr(getattr(g, ENUMS[key]), value)
    assert getattr(getattr(g, name)(**{key: value}), key) == expected_value(g, key, expected)


@pytest.mark.parametrize(
    "name,key,value,error",
    [
        ("SemanticHGraphEncoderConfig", "max_goal_level", -1, RuntimeError),
        ("SemanticHGraphEncoderConfig", "ignore_actions", 0, RuntimeError),
        ("SemanticHGraphEncoderConfig", "transition_mode", 0, ValueError),
        ("SemanticHorizonHGraphEncoderConfig", "root_policy", "exclude", RuntimeError),
        ("SemanticHorizonHGraphEncoderConfig", "root_policy", 3, RuntimeError),
        ("SemanticHorizonHGraphEncoderConfig", "enable_parent_relation", 1, RuntimeError),
        ("SemanticHorizonHGraphEncoderConfig", "transition_modes", 1, ValueError),
        ("SemanticSuccessorHGraphEncoderConfig", "successor_mode", 2, RuntimeError),
        ("SemanticSuccessorHGraphEncoderConfig", "transition_mode", 0, ValueError),
        ("SemanticFlatHorizonEncoderConfig", "add_nullary_predicates", True, ValueError),
        ("SemanticFlatHorizonEncoderConfig", "pack_relation_args_relation_major", 1, RuntimeError),
        ("SemanticFlatHorizonEncoderConfig", "target_sources", ["nope"], ValueError),
    ],
)
def test_keyword_errors(g, name, key, value, error):
    with pytest.raises(error) as info:
        getattr(g, name)(**{key: value})
    if error is ValueError and key not in ENUMS:
        assert str(info.value) == f"Unknown {name} kwarg '{key}'"


@pytest.mark.parametrize(
    "name,field,good,bad",
    [
        ("SemanticHGraphEncoderConfig", "symbol_type_id", "s", 7),
        ("SemanticHGraphEncoderConfig", "max_goal_level", 2, -1),
        ("SemanticHorizonHGraphEncoderConfig", "root_policy", 0, "include"),
        ("SemanticHorizonHGraphEncoderConfig", "transition_mode", 1, 1.0),
        ("SemanticFlatHorizonEncoderConfig", "root_policy", 1, None),
        ("SemanticSuccessorHGraphEncoderConfig", "successor_mode", 1, "delta"),
        ("SemanticSuccessorHGraphEncoderConfig", "successor_suffix", "'", 1),
    ],
)
def test_property_writes(g, name, field, good, bad):
    c = getattr(g, name)()
    setattr(c, field, good)  # an enumeration property takes an int equal to a member's value
    stored = getattr(g, ENUMS[field])(good) if field in ENUMS else good
    assert getattr(c, field) == stored
    with pytest.raises(TypeError):
        setattr(c, field, bad)
    assert getattr(c, field) == stored


# The text properties each class defines, and one that the flat horizon configuration inherits
# from FlatRelationEncoderConfig (its message names the derived class).
TEXT_PROPERTIES = [("SemanticHGraphEncoderConfig", field) for field, value in HGRAPH_DEFAULTS.items()
                   if isinstance(value, str) and field not in ENUMS]
TEXT_PROPERTIES += [(name, field) for name in ("SemanticHorizonHGraphEncoderConfig", "SemanticFlatHorizonEncoderConfig")
                    for field in ("parent_relation", "sibling_relation", "cousin_relation")]
TEXT_PROPERTIES += [("SemanticSuccessorHGraphEncoderConfig", "successor_suffix"),
                    ("SemanticFlatHorizonEncoderConfig", "target_symbol_prefix")]


@pytest.mark.parametrize("name,field", TEXT_PROPERTIES)
def test_text_properties_refuse_a_nul_character(g, name, field):
    assert_text_refuses_nul(getattr(g, name)(), field)  # while the keywords cut such a text at the NUL
