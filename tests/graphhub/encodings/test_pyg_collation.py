"""PyG's own collation of as_pyg objects (Batch.from_data_list, DataLoader) against the native
collation of the same encodings, over the six Semantic engines and builder-made fields of
every mode and increment kind."""

import numpy as np
import pytest
import torch
from torch_geometric.data import Batch
from torch_geometric.loader import DataLoader

from tests.graphhub.semantic.conftest import (BLOCK, CLEAR, HANDEMPTY, ON, ONTABLE, PICKUP, UNSTACK, Blocksworld,
                                              node)
from vantrel.pyg import VantrelData, VantrelHeteroData

SIZES = {1: [4], 2: [3, 6], 5: [5, 2, 7, 3, 4]}


def random_state(bw, rng, blocks):
    """Random towers with a random goal tower; the top block can be picked up, and unstacked
    when it stands on another."""
    order = rng.permutation(blocks).tolist()
    cut = int(rng.integers(1, blocks + 1))
    towers = [t for t in (order[:cut], order[cut:]) if t]
    facts = [(BLOCK, [b]) for b in range(blocks)] + [(HANDEMPTY, [])]
    for t in towers:
        facts += [(ONTABLE, [t[0]]), (CLEAR, [t[-1]])] + [(ON, [t[j + 1], t[j]]) for j in range(len(t) - 1)]
    goal = rng.permutation(blocks).tolist()
    goals = [(ONTABLE, [goal[0]], True)] + [(ON, [goal[j + 1], goal[j]], True) for j in range(blocks - 1)]
    top = towers[0]
    actions = [(PICKUP, [top[-1]])] if len(top) == 1 else [(UNSTACK, [top[-1], top[-2]])]
    return bw.state(objects=[f"b{i}" for i in range(blocks)], facts=facts, goals=goals, actions=actions)


def random_dag(g, bw, rng, blocks, children):
    """A root with `children` random children, each of `blocks` blocks."""
    states = [random_state(bw, rng, blocks) for _ in range(children + 1)]
    nodes = [node(g, s, i, 0 if i == 0 else 1, **({} if i == 0 else {"candidate_id": 100 + i}))
             for i, s in enumerate(states)]
    return g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [(0, i) for i in range(1, children + 1)])


def engine_singles(g, kind, names, sizes):
    """One-graph encodings of graphs of different sizes made by the engine `kind`."""
    bw = Blocksworld(g)
    rng = np.random.default_rng(len(sizes))
    rich = dict(target_sources=["actions", "goals"], export_node_names=names)
    if kind in ("horizon", "flat-horizon"):
        dags = [random_dag(g, bw, rng, 3, n - 1) for n in sizes]
        if kind == "horizon":
            e = g.SemanticHorizonHGraphEncoderEngine(bw.predicates, bw.actions,
                                                     g.SemanticHorizonHGraphEncoderConfig(export_node_names=names))
        else:
            e = g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions,
                                                   g.SemanticFlatHorizonEncoderConfig(export_node_names=names))
        return [e.encode(d) for d in dags]
    states = [random_state(bw, rng, n) for n in sizes]
    if kind == "flat":
        e = bw.engine(**rich)
    elif kind == "color":
        e = g.SemanticColorEncoderEngine(bw.predicates, g.SemanticColorEncoderConfig(edge_features=True,
                                                                                     export_node_names=names))
    elif kind == "hgraph":
        e = g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions, g.SemanticHGraphEncoderConfig(**rich))
    else:
        e = g.SemanticSuccessorHGraphEncoderEngine(bw.predicates, bw.actions,
                                                   g.SemanticSuccessorHGraphEncoderConfig(**rich))
        return [e.encode(s, random_state(bw, rng, n)) for s, n in zip(states, sizes)]
    return [e.encode(s) for s in states]


def builder_singles(g, sizes, flag=None):
    """One-graph encodings with fields of every mode and increment kind."""
    out = []
    for i, n in enumerate(sizes):
        b = g.BatchBuilder()
        b.set_graph_kind("hetero")
        if flag:
            b.set_schema_flag(flag, True)
        b.register_field("count", {"dtype": "i64", "mode": "stack"})
        b.register_field("root", {"dtype": "i64", "mode": "stack", "inc": {"kind": "node_offset", "node_type": "obj"}})
        b.register_field("pairs", {"dtype": "i64", "mode": "cat", "dim": 2, "cat_dim": 1,
                                   "inc": {"kind": "field_offset", "field_key": "count"}})
        b.register_field("bag", {"dtype": "f32", "mode": "ragged_cat"})
        b.register_field("scale", {"dtype": "f32", "mode": "const", "dim": 2})
        b.add_nodes("obj", n)
        b.add_node_features("obj", "x", np.arange(2 * n, dtype=np.float32).reshape(n, 2))
        b.add_nodes("atom", i + 1)
        b.add_edges("atom", "on", "obj", np.zeros(n, np.int64), np.arange(n, dtype=np.int64))
        b.set_field("count", i + 2)
        b.set_field("root", n - 1)
        b.set_field("pairs", np.arange(2 * (i + 1), dtype=np.int64).reshape(2, i + 1))
        b.set_field("bag", np.full(i, float(i), np.float32))
        b.set_field("scale", np.array([0.5, 2.0], np.float32))
        b.set_object_names([f"o{j}" for j in range(n)])
        out.append(b.build())
    return out


def without_reverse_edges(data, encoding):
    """A one-graph homogeneous object as the native batch holds it: one direction per edge."""
    edges = encoding.num_edges
    data.edge_index = data.edge_index[:, :edges]
    if "edge_attr" in data:
        data.edge_attr = data.edge_attr[:edges]
    return data


def assert_same(a, b, where=""):
    if isinstance(a, torch.Tensor):
        assert isinstance(b, torch.Tensor) and a.dtype == b.dtype and a.shape == b.shape, where
        assert torch.equal(a, b), where
    elif isinstance(a, dict):
        assert isinstance(b, dict) and list(a) == list(b), where
        for k in a:
            assert_same(a[k], b[k], f"{where}[{k!r}]")
    else:
        assert a == b, where


def assert_same_batch(collated, native):
    assert type(collated) is type(native) and collated.num_graphs == native.num_graphs
    assert [s._key for s in collated.stores] == [s._key for s in native.stores]
    for ours, theirs in zip(collated.stores, native.stores):
        keys = set(ours.keys())
        # PyG sums the num_nodes of one-graph node stores; the native batch counts by ptr.
        if "num_nodes" in keys and "num_nodes" not in theirs:
            assert ours.num_nodes == theirs.num_nodes
            keys.discard("num_nodes")
        assert keys == set(theirs.keys()), ours._key
        for key in keys:
            assert_same(ours[key], theirs[key], f"{ours._key}.{key}")
    for attr in ("schema_fingerprint",):
        assert getattr(collated, attr, None) == getattr(native, attr, None)


def assert_separates(collated, objects, joined):
    """PyG still separates its batch into the objects it was made of, less what the batch holds
    for all graphs together (`joined`, where present)."""
    for one, example in zip(objects, collated.to_data_list()):
        assert type(example) is type(one)
        for a, b in zip(example.stores, one.stores):
            assert set(a.keys()) <= set(b.keys()) and set(b.keys()) - set(a.keys()) <= joined
            for k in a.keys():
                assert_same(a[k], b[k], k)


KINDS = ["flat", "color", "hgraph", "successor", "horizon", "flat-horizon"]


@pytest.mark.parametrize("graphs", sorted(SIZES))
@pytest.mark.parametrize("names", [True, False])
@pytest.mark.parametrize("kind", KINDS)
def test_engine_singles_collate_as_batch_encodings(g, kind, names, graphs):
    singles = engine_singles(g, kind, names, SIZES[graphs])
    objects = [e.as_pyg() for e in singles]
    if kind == "color":
        objects = [without_reverse_edges(d, e) for d, e in zip(objects, singles)]
    collated = Batch.from_data_list(objects)
    assert_same_batch(collated, g.batch_encodings(singles).as_pyg(as_batch=True))
    assert_separates(collated, objects, joined={"target_names", "object_names"})


@pytest.mark.parametrize("graphs", sorted(SIZES))
def test_fields_of_every_mode_and_increment_collate_as_batch_encodings(g, graphs):
    singles = builder_singles(g, SIZES[graphs])
    objects = [e.as_pyg() for e in singles]
    collated = Batch.from_data_list(objects)
    native = g.batch_encodings(singles).as_pyg(as_batch=True)
    assert_same_batch(collated, native)
    assert_separates(collated, objects, joined={"bag_ptr", "object_names"})
    if graphs == 5:  # the shifts themselves, spelled out
        assert native.root.tolist() == [4, 6, 13, 16, 20]
        assert native.pairs[:, :3].tolist() == [[0, 2, 3], [1, 4, 5]]
        assert native.bag_ptr.tolist() == [0, 0, 1, 3, 6, 10] and native.scale.tolist() == [[0.5, 2.0]]


def flat_singles_with_large_fingerprint(g):
    """Flat encodings whose schema fingerprint needs all 64 bits, found by choosing a schema flag."""
    for i in range(256):
        singles = []
        for n in (3, 6, 4):
            b = g.BatchBuilder()
            b.set_graph_kind("flat")
            b.set_schema_flag(f"tag{i}", True)
            b.register_field("first", {"dtype": "i64", "mode": "cat", "inc": {"kind": "node_offset", "node_type": "node"}})
            b.add_nodes("node", n)
            b.set_field("first", [0, n - 1])
            singles.append(b.build())
        if singles[0].schema_fingerprint() >= 2**63:
            return singles
    pytest.fail("no flag gives a fingerprint of 2**63 or more")


def test_a_fingerprint_of_64_bits_collates_and_keeps_its_value(g):
    singles = flat_singles_with_large_fingerprint(g)
    fingerprint = singles[0].schema_fingerprint()
    objects = [e.as_pyg() for e in singles]
    assert objects[0].schema_fingerprint == fingerprint
    collated = Batch.from_data_list(objects)
    assert collated.schema_fingerprint == fingerprint
    assert_same_batch(collated, g.batch_encodings(singles).as_pyg(as_batch=True))


def test_dataloader_workers_collate_as_batch_encodings(g):
    flat = engine_singles(g, "flat", True, [5, 2, 7, 3, 4])
    for encodings in (flat, flat_singles_with_large_fingerprint(g), builder_singles(g, [3, 5, 2, 4])):
        loader = DataLoader([e.as_pyg() for e in encodings], batch_size=3, num_workers=2)
        batches = list(loader)
        assert len(batches) == (len(encodings) + 2) // 3
        for i, batch in enumerate(batches):
            assert_same_batch(batch, g.batch_encodings(encodings[3 * i:3 * i + 3]).as_pyg(as_batch=True))


def collate_natively(encodings):
    import vantrel._graphhub as g

    return g.batch_encodings(encodings).as_pyg(as_batch=True)


def test_native_collation_in_loader_workers_equals_pyg_collation(g):
    encodings = engine_singles(g, "hgraph", True, [5, 2, 7, 3, 4])
    ours = list(torch.utils.data.DataLoader(encodings, batch_size=3, num_workers=2, collate_fn=collate_natively))
    theirs = list(DataLoader([e.as_pyg() for e in encodings], batch_size=3, num_workers=2))
    assert [b.num_graphs for b in ours] == [3, 2]
    for a, b in zip(ours, theirs):
        assert_same_batch(b, a)


def test_results_are_the_package_classes(g):
    flat = engine_singles(g, "flat", True, [3])[0]
    hetero = builder_singles(g, [3])[0]
    assert type(flat.as_pyg()) is VantrelData and type(hetero.as_pyg()) is VantrelHeteroData
    assert isinstance(flat.as_pyg(as_batch=True), (Batch, VantrelData))
    assert isinstance(hetero.as_pyg(as_batch=True), (Batch, VantrelHeteroData))
