"""PyG's DataLoader over one-graph objects of Tyr states, some of which have no targets (a
state given no actions, a horizon of its root alone), against the native collation."""

import pytest

from ..graphhub.encodings.test_pyg_collation import LOADER_ROWS, assert_loader_gives_native_batches
from .test_engine_capsules import FAMILIES, engine_capsule, specs


def tyr_mix(g, adapter, search, family):
    """Encodings of Tyr states with targets and without, two of each (of other graphs)."""
    config = dict(export_node_names=True, support_literals=True)
    if family != "horizon":
        config["target_sources"] = ["actions"]
    engine = getattr(g, FAMILIES[family][3])(engine_capsule(g, adapter, family, **config))
    nodes = [search.root] + [node for _, node in search.successors()]
    states = [node.get_state() for node in nodes]
    inputs = g._consume_semantic_flat_inputs_capsule(
        adapter._make_inputs_capsule(states + states, [search.actions(node) for node in nodes] + [[]] * len(nodes)))
    with_, without = inputs[:len(nodes)], inputs[len(nodes):]
    if family == "horizon":
        # The root with its successors, and leaves whose horizon is the root alone.
        dag = g.SemanticTransitionDAG(*specs(g), [g.SemanticTransitionNode(x, i, min(i, 1), candidate_id=i or None)
                                                  for i, x in enumerate(without)],
                                      [(0, i) for i in range(1, len(nodes))])
        leaves = [g.SemanticTransitionDAG(*specs(g), [g.SemanticTransitionNode(x, 0, 0)], []) for x in without[1:]]
        return [engine.encode(dag)], [engine.encode(leaf) for leaf in leaves]
    return [engine.encode(x) for x in with_], [engine.encode(x) for x in without]


@pytest.mark.parametrize("row", LOADER_ROWS)
@pytest.mark.parametrize("family", ["flat", "hgraph", "horizon"])
def test_dataloader_over_tyr_graphs_with_and_without_targets_gives_the_native_batch(g, adapter, search, family, row):
    assert_loader_gives_native_batches(g, *tyr_mix(g, adapter, search, family), row)
