"""What every Semantic engine keeps of its arguments: its own copies of the configuration and
the predicate and action specs, a snapshot that writes through its views do not change, and
views that keep it alive."""

import gc

import pytest

from .conftest import encoding_values

# Per family: the engine from the Blocksworld fixture and a configuration, the configuration
# class, and options to change (from their defaults) that would change the encoding.
FAMILIES = {
    "flat": (lambda g, bw, config: g.SemanticFlatRelationEncoderEngine(bw.predicates, bw.actions, config),
             lambda g: g.FlatRelationEncoderConfig(), {"max_goal_level": 1, "support_literals": True}),
    "colour": (lambda g, bw, config: g.SemanticColorEncoderEngine(bw.predicates, config),
               lambda g: g.SemanticColorEncoderConfig(), {"edge_features": True, "enable_global_predicate_nodes": True}),
}


@pytest.mark.parametrize("family", FAMILIES)
def test_engine_keeps_its_own_copies(g, bw, family):
    make, config_class, changes = FAMILIES[family]
    options = lambda config: {key: getattr(config, key) for key in changes}  # noqa: E731
    defaults = options(config_class(g))
    config = config_class(g)
    e = make(g, bw, config)
    for key, value in changes.items():
        setattr(config, key, value)
    bw.predicates[0].name = "renamed"
    assert options(e.config) == defaults and e.predicates[0].name == "on"
    bw.predicates[0].name = "on"

    x = bw.state(goals=[(0, [1, 2], True)], subgoal_layers=[[(2, [0], True)]])
    before = encoding_values(g, e.encode(x))
    for key, value in changes.items():
        setattr(e.config, key, value)
    e.predicates[0].arity = 5
    assert options(e.config) == changes and e.predicates[0].arity == 5
    assert encoding_values(g, e.encode(x)) == before
    assert encoding_values(g, make(g, bw, config).encode(x)) != before  # the changes do matter

    cfg, spec = e.config, e.predicates[1]
    del e
    gc.collect()
    assert options(cfg) == changes and spec.name == "ontable"
