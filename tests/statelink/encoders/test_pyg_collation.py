"""PyG's DataLoader over one-graph objects of Mimir states, some of which have no targets (a
dead end given no actions, a horizon of its root alone) or no edges of some type, against the
native collation."""

import pytest

from ...graphhub.encodings.test_pyg_collation import LOADER_ROWS, assert_loader_gives_native_batches
from .test_transition_engines import positive_goals


def horizon_of(sl, task, root):
    """The root with every successor the search reached from it."""
    dag = sl.TransitionDAG(root)
    for i, (_, action, child) in enumerate(t for t in task.transitions if t[0] == root and t[2] != root):
        dag.register_transition(root, child, action, 100 + i, task.delta_literals(root, child))
    return dag


def mimir_mix(g, sl, task, family):
    """Encodings of Mimir states with targets and without, two of each (of other states)."""
    domain, goals = task.problem.get_domain(), positive_goals(sl, task)
    roots = [task.initial_state] + task.states_by_depth[1][:1]
    leaves = task.states_by_depth[2][:2]
    if family in ("horizon", "flat-horizon"):
        engine = (sl.HorizonHGraphEncoderEngine(domain, sl.HorizonEncoderConfig(export_node_names=True))
                  if family == "horizon" else
                  sl.FlatHorizonEncoderEngine(domain, sl.FlatHorizonEncoderConfig(export_node_names=True)))
        return ([engine.encode(r, horizon_of(sl, task, r), goals) for r in roots],
                [engine.encode(leaf, sl.TransitionDAG(leaf), goals) for leaf in leaves])
    config = dict(target_sources=["actions"], export_node_names=True)
    if family == "flat":
        engine = sl.FlatRelationEncoderEngine(domain, g.FlatRelationEncoderConfig(**config))
    else:
        engine = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(
            **config, include_empty_edge_types=family != "hgraph without empty edge types"))
    return ([engine.encode(s, goals, task.actions_from(s)) for s in roots],
            [engine.encode(s, goals, []) for s in leaves])


@pytest.mark.parametrize("row", LOADER_ROWS)
@pytest.mark.parametrize("family", ["flat", "hgraph", "hgraph without empty edge types", "horizon", "flat-horizon"])
def test_dataloader_over_mimir_graphs_with_and_without_targets_gives_the_native_batch(g, sl, blocksworld, family, row):
    assert_loader_gives_native_batches(g, *mimir_mix(g, sl, blocksworld, family), row)
