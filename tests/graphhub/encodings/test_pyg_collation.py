"""PyG's own collation of as_pyg objects (Batch.from_data_list, DataLoader) against the native
collation of the same encodings, over the six Semantic engines and builder-made fields of
every mode and increment kind."""

import itertools

import numpy as np
import pytest
import torch
from torch_geometric.data import Batch
from torch_geometric.loader import DataLoader

from tests.graphhub.semantic.conftest import (BLOCK, CLEAR, HANDEMPTY, ON, ONTABLE, PICKUP, UNSTACK, Blocksworld,
                                              node)
from vantrel.pyg import VantrelData, VantrelHeteroData

SIZES = {1: [4], 2: [3, 6], 5: [5, 2, 7, 3, 4]}


def random_state(bw, rng, blocks, dead_end=False):
    """Random towers with a random goal tower; the top block can be picked up, and unstacked
    when it stands on another (unless the state is a dead end: no action applies)."""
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
    if dead_end:
        actions = []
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
    for all graphs together (`joined`, where present); what a graph had none of (names, a
    store of a type) it gets back empty."""
    def empty(value):
        return len(value) == 0 if isinstance(value, list) else isinstance(value, torch.Tensor) and value.numel() == 0

    for one, example in zip(objects, collated.to_data_list()):
        assert type(example) is type(one)
        own = {store._key: store for store in one.stores}
        for a in example.stores:
            b = own.pop(a._key, {})
            assert set(b.keys()) - set(a.keys()) <= joined, a._key
            for k in a.keys():
                if k in b:
                    assert_same(a[k], b[k], k)
                else:
                    assert empty(a[k]), (a._key, k)
        assert not own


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


# --- Graphs with and without what a one-graph object holds only when it is not empty. ---

# Graphs with ('1') and without ('0') in each order, collated as one batch; and in loader
# workers, batches of two: with and without, both without, without and with, with and without.
LOADER_ROWS = {"with, without": ("10", {}), "without, with": ("01", {}), "without, without": ("00", {}),
               "with, without, without, with": ("1001", {}),
               "workers": ("10000110", {"batch_size": 2, "num_workers": 2})}


def in_order(pattern, with_, without):
    """The encodings a pattern names: '1' the next one with, '0' the next one without (each
    list taken round)."""
    pools = {"1": itertools.cycle(with_), "0": itertools.cycle(without)}
    return [next(pools[c]) for c in pattern]


def assert_loader_gives_native_batches(g, with_, without, row, **loader):
    """PyG's DataLoader over the one-graph objects of the encodings a row of LOADER_ROWS names
    gives, batch by batch, what the native collation of the same encodings gives, and separates
    again into those objects."""
    pattern, options = LOADER_ROWS[row]
    encodings = in_order(pattern, with_, without)
    loader = {"batch_size": len(encodings), **options, **loader}
    batch_size = loader["batch_size"]
    objects = [e.as_pyg() for e in encodings]
    batches = list(DataLoader(objects, **loader))
    assert len(batches) == -(-len(encodings) // batch_size)
    for i, batch in enumerate(batches):
        part = slice(i * batch_size, (i + 1) * batch_size)
        assert_same_batch(batch, g.batch_encodings(encodings[part]).as_pyg(as_batch=True))
        assert_separates(batch, objects[part], joined={"target_names", "object_names"})


def issue_example(g):
    """Flat encodings of one state with an applicable action and one without."""
    P = g.SemanticPredicateCategory
    engine = g.SemanticFlatRelationEncoderEngine([g.SemanticPredicateSpec(P.fluent, "on", 2)],
                                                 [g.SemanticActionSpec("unstack", 2)],
                                                 g.FlatRelationEncoderConfig(target_sources="actions"))

    def encode(actions, objects=("a", "b")):
        return engine.encode(g.SemanticFlatRelationInput.from_compact(list(objects), [(0, [0, 1])], [], actions, [],
                                                                      []))

    return [encode([(0, [0, 1])]), encode([(0, [1, 0])])], [encode([]), encode([], ("a", "b", "c"))]


def semantic_mix(g, kind):
    """Encodings of graphs that have targets (or objects, or edges of some type) and of graphs
    that have none, two of each, all of other sizes."""
    if kind == "issue example":
        return issue_example(g)
    bw = Blocksworld(g)
    rng = np.random.default_rng(7)
    if kind in ("horizon", "flat-horizon"):
        engine = (g.SemanticHorizonHGraphEncoderEngine(bw.predicates, bw.actions,
                                                        g.SemanticHorizonHGraphEncoderConfig(export_node_names=True))
                  if kind == "horizon" else
                  g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions,
                                                     g.SemanticFlatHorizonEncoderConfig(export_node_names=True)))
        # A search leaf's horizon is its root alone.
        return ([engine.encode(random_dag(g, bw, rng, n, 2)) for n in (3, 5)],
                [engine.encode(random_dag(g, bw, rng, n, 0)) for n in (4, 2)])
    config = dict(target_sources=["actions"], export_node_names=True)
    if kind == "successor":
        engine = g.SemanticSuccessorHGraphEncoderEngine(bw.predicates, bw.actions,
                                                        g.SemanticSuccessorHGraphEncoderConfig(**config))
        return ([engine.encode(random_state(bw, rng, n), random_state(bw, rng, n)) for n in (3, 5)],
                [engine.encode(random_state(bw, rng, n, dead_end=True), random_state(bw, rng, n)) for n in (4, 2)])
    if kind.startswith("flat"):
        engine = bw.engine(**config)
    else:
        engine = g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions, g.SemanticHGraphEncoderConfig(
            **config, include_empty_edge_types=kind != "hgraph without empty edge types"))
    with_ = [engine.encode(random_state(bw, rng, n)) for n in (3, 5)]
    if kind.endswith("without objects"):
        return with_, [engine.encode(bw.state(objects=[], facts=[(HANDEMPTY, [])], goals=[], actions=[]))] * 2
    return with_, [engine.encode(random_state(bw, rng, n, dead_end=True)) for n in (4, 2)]


MIXED_KINDS = ["issue example", "flat", "flat without objects", "hgraph", "hgraph without objects",
               "hgraph without empty edge types", "successor", "horizon", "flat-horizon"]


@pytest.mark.parametrize("row", LOADER_ROWS)
@pytest.mark.parametrize("kind", MIXED_KINDS)
def test_dataloader_over_graphs_with_and_without_targets_gives_the_native_batch(g, kind, row):
    assert_loader_gives_native_batches(g, *semantic_mix(g, kind), row)


def test_workers_that_spawn_collate_graphs_with_and_without_targets_as_the_native_batch(g):
    # They unpickle the objects in a fresh interpreter (the default on macOS, and on Linux from
    # Python 3.14).
    assert_loader_gives_native_batches(g, *semantic_mix(g, "hgraph without empty edge types"), "workers",
                                       multiprocessing_context="spawn")
