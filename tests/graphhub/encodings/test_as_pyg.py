"""as_pyg and as_dict: the PyG objects of an encoding and its raw capsules."""

import gc
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import torch
from torch_geometric.data import Batch, Data, HeteroData

from vantrel.pyg import VantrelData, VantrelHeteroData


def homo(g, graphs, kind="homo", edge_attr=True):
    """graphs: list of (node count, [(src, dst), ...])."""
    b = g.BatchBuilder()
    b.set_graph_kind(kind)
    for i, (n, edges) in enumerate(graphs):
        if i:
            b.next_graph()
        b.add_nodes("n", n)
        b.add_node_features("n", "x", np.arange(n, dtype=np.float32).reshape(n, 1))
        b.set_node_names("n", [f"v{i}_{j}" for j in range(n)])
        if edges:
            src, dst = (np.array(p, np.int64) for p in zip(*edges))
            b.add_edges("n", "e", "n", src, dst)
            if edge_attr:
                rows = np.array([[10.0 * s + d] for s, d in edges], np.float32)
                b.add_edge_features("n", "e", "n", "edge_attr", rows)
    return b.build()


def hetero(g, graphs=1):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("w", {"dtype": "f32", "mode": "stack"})
    for i in range(graphs):
        if i:
            b.next_graph()
        b.add_nodes("obj", 2)
        b.add_node_features("obj", "x", np.ones((2, 3), np.float32))
        b.set_node_names("obj", ["a", "b"])
        b.add_nodes("atom", 1)
        b.add_edge("atom", "on", "obj", 0, 1)
        b.set_field("w", float(i))
    b.set_object_names(["a", "b"] * graphs)
    return b.build()


def test_one_graph_hetero_is_a_plain_hetero_data(g):
    out = hetero(g).as_pyg()
    assert type(out) is VantrelHeteroData and isinstance(out, HeteroData)
    assert set(out["obj"].keys()) == {"x", "node_names", "num_nodes"}
    assert out["obj"].node_names == ["a", "b"] and out["obj"].num_nodes == 2
    assert out["atom", "on", "obj"].edge_index.tolist() == [[0], [1]]
    assert out.object_names == ["a", "b"] and out.w.tolist() == [0.0]
    assert not hasattr(out, "_num_graphs") or "_num_graphs" not in out._global_store


def test_batched_hetero_is_the_builders_batch(g):
    enc = hetero(g, graphs=2)
    out = enc.as_pyg()
    assert isinstance(out, Batch) and out.num_graphs == 2
    assert out["obj"].ptr.tolist() == [0, 2, 4] and out["obj"].node_names == [["a", "b"], ["a", "b"]]
    assert type(hetero(g).as_pyg(as_batch=True)).__name__ == type(out).__name__ == "VantrelHeteroDataBatch"
    # Lent, as by the views: the result reads the encoding's own vectors.
    out["obj"].x.zero_()
    assert enc.as_pyg()["obj"].x.sum() == 0
    with pytest.raises(ValueError, match=r"^BatchEncoding.as_pyg\(as_batch=False\) requires num_graphs == 1$"):
        hetero(g, graphs=3).as_pyg(as_batch=False)


def test_homo_single_graph_adds_reverse_edges(g):
    out = homo(g, [(3, [(0, 1), (1, 1), (2, 0)])]).as_pyg(as_batch=False)
    assert type(out) is VantrelData and isinstance(out, Data)
    assert out.edge_index.tolist() == [[0, 1, 2, 1, 0], [1, 1, 0, 0, 2]]
    assert out.edge_attr.flatten().tolist() == [1.0, 11.0, 20.0, 1.0, 20.0]
    assert out.node_names == ["v0_0", "v0_1", "v0_2"] and "ptr" not in out and "batch" not in out
    assert homo(g, [(2, [])]).as_pyg(as_batch=False).x.shape == (2, 1)


def test_homo_batch(g):
    out = homo(g, [(2, [(0, 1)]), (3, [(2, 0)])]).as_pyg()
    assert type(out).__name__ == "VantrelDataBatch" and out.num_graphs == 2 and out._num_graphs == 2
    assert out.edge_index.tolist() == [[0, 4], [1, 2]] and out.ptr.tolist() == [0, 2, 5]
    assert out.batch.tolist() == [0, 0, 1, 1, 1]
    one = homo(g, [(2, [(0, 1)])]).as_pyg(as_batch=True)
    assert one.edge_index.tolist() == [[0], [1]] and one.num_graphs == 1


@pytest.mark.parametrize("as_batch, batched", [(False, "False"), (True, "True")])
def test_homo_with_two_node_or_edge_types(g, as_batch, batched):
    b = g.BatchBuilder()
    b.set_graph_kind("homo")
    b.add_nodes("a", 1)
    b.add_nodes("b", 1)
    with pytest.raises(ValueError, match=rf"^BatchEncoding.as_pyg\(as_batch={batched}\) for homo expects a single node type$"):
        b.build().as_pyg(as_batch=as_batch)
    b = g.BatchBuilder()
    b.set_graph_kind("homo")
    b.add_nodes("a", 2)
    b.add_edge("a", "r", "a", 0, 1)
    b.add_edge("a", "s", "a", 1, 0)
    with pytest.raises(ValueError, match=rf"^BatchEncoding.as_pyg\(as_batch={batched}\) for homo expects a single edge type$"):
        b.build().as_pyg(as_batch=as_batch)


def flat_by_flag(g, value):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.set_schema_flag("flat_relations", value)
    b.add_nodes("n", 2)
    b.add_edge("n", "e", "n", 0, 1)
    return b.build()


@pytest.mark.parametrize("make", [lambda g: homo(g, [(2, [(0, 1)])], kind="flat"), lambda g: flat_by_flag(g, True)])
@pytest.mark.parametrize("as_batch", [False, True])
def test_flat_encodings_go_through_the_flat_data_module(g, make, as_batch):
    enc = make(g)
    out = enc.as_pyg(as_batch=as_batch)
    assert out.schema_fingerprint == enc.schema_fingerprint()
    assert isinstance(out, Data) and (isinstance(out, Batch) == as_batch)


def test_false_flat_flag_keeps_the_graph_kind(g):
    out = flat_by_flag(g, False).as_pyg()
    assert type(out) is VantrelHeteroData and not hasattr(out, "schema_fingerprint")


def test_python_attributes(g):
    enc = hetero(g)
    enc.tags = ["a"]
    enc.note = {"k": 1}
    enc.__dict__["__vantrel_collate_spec__"] = {}
    enc.__dict__["obj/x"] = 5  # a native key: skipped
    out = enc.as_pyg()
    assert out.tags == "a" and out.note == {"k": 1}
    assert not hasattr(out, "__vantrel_collate_spec__") and "obj/x" not in out._global_store
    assert enc.as_pyg(as_batch=True).tags == ["a"]
    assert not hasattr(enc.as_pyg(include_python_attrs=False), "tags")


def test_invalid_field_is_reported_before_export(g):
    b = g.BatchBuilder()
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("obj", 1)
    b.set_field("r", [1, 2])
    enc = b.build()
    torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["__graph__/r/ptr"])[1] = 5
    with pytest.raises(ValueError, match=r"^Invalid graph field 'r' in BatchEncoding.as_pyg: Graph field 'r' "
                                         r"RAGGED_CAT ptr\[-1\] must equal value rows$"):
        enc.as_pyg()


@pytest.mark.parametrize("bad", [{"as_batch": 1}, {"as_batch": "yes"}, {"include_python_attrs": None}])
def test_arguments_are_exact_bools(g, bad):
    with pytest.raises(TypeError):
        hetero(g).as_pyg(**bad)


def test_as_dict(g):
    enc = hetero(g, graphs=2)
    d = enc.as_dict()
    assert list(d) == ["tensors", "schema", "node_names", "node_feature_dims", "object_names", "num_graphs",
                       "schema_fingerprint"]
    assert list(d["tensors"]) == ["obj/x", "atom|on|obj/edge_index_0", "atom|on|obj/edge_index_1", "obj/ptr",
                                  "obj/batch", "atom/ptr", "atom/batch", "__graph__/w"]
    assert all(type(c).__name__ == "PyCapsule" and "dltensor" in repr(c) for c in d["tensors"].values())
    assert (d["node_names"], d["node_feature_dims"], d["num_graphs"]) == ({"obj": ["a", "b"] * 2}, {"obj": 3}, 2)
    assert d["schema"] == enc.schema.to_dict() and d["schema_fingerprint"] == enc.schema_fingerprint()
    t = {k: torch.utils.dlpack.from_dlpack(c) for k, c in d["tensors"].items()}
    assert t["obj/x"].shape == (4, 3) and t["obj/batch"].tolist() == [0, 0, 1, 1]
    assert t["atom|on|obj/edge_index_1"].tolist() == [1, 3] and t["__graph__/w"].tolist() == [0.0, 1.0]


def test_as_dict_capsules_keep_the_encoding_alive(g):
    enc = hetero(g)
    rc = sys.getrefcount(enc)
    d = enc.as_dict()
    # Lent: obj/x, both edge-index parts, obj/ptr, atom/ptr and the field; the batch vectors are made.
    assert sys.getrefcount(enc) == rc + 6
    x = torch.utils.dlpack.from_dlpack(d["tensors"]["obj/x"])
    del d
    gc.collect()
    assert sys.getrefcount(enc) == rc + 1
    del x
    assert sys.getrefcount(enc) == rc


def test_as_dict_ragged_offsets_are_lent_and_writable(g):
    b = g.BatchBuilder()
    b.add_nodes("obj", 3)
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.set_field("r", [7, 8])
    enc = b.build()
    d = enc.as_dict()
    assert "graph_attrs" not in d
    assert list(d["tensors"]) == ["obj/ptr", "obj/batch", "__graph__/r", "__graph__/r/ptr"]
    torch.utils.dlpack.from_dlpack(d["tensors"]["__graph__/r/ptr"])[1] = 1
    assert enc.get_field("r_ptr").tolist() == [0, 1]


def builder_road(g, enc, as_batch):
    """as_pyg as it was made before it lent the encoding's vectors: the encoding copied into a
    builder, exported as a batch of HeteroData, and reshaped."""
    b = g.BatchBuilder()
    b.set_graph_kind(enc.graph_kind)
    b.load_from_batch_encoding(enc)
    built = b.build_pyg()
    flat = enc.graph_kind == "flat" or enc.schema_flags.get("flat_relations", False)
    if enc.graph_kind == "hetero" and not flat:
        if as_batch:
            return built
        out = HeteroData()
        for t in built.node_types:
            for k in built[t].keys():
                if k not in ("ptr", "batch"):
                    out[t][k] = built[t][k]
            if "node_names" in built[t]:
                out[t].node_names = built[t].node_names[0]
                out[t].num_nodes = len(out[t].node_names)
        for e in built.edge_types:
            for k in built[e].keys():
                out[e][k] = built[e][k]
    else:
        out = Batch(_base_cls=Data) if as_batch else Data()
        for store in [built[t] for t in built.node_types] + [built[e] for e in built.edge_types]:
            for k in store.keys():
                if as_batch or k not in ("ptr", "batch"):
                    out[k] = store[k]
        if not as_batch and "node_names" in out:
            out.node_names = out.node_names[0]
        if not as_batch and "edge_index" in out and out.edge_index.numel():
            s, d = out.edge_index
            m = s != d
            out.edge_index = torch.cat([out.edge_index, torch.stack([d[m], s[m]])], dim=1)
            if "edge_attr" in out:
                out.edge_attr = torch.cat([out.edge_attr, out.edge_attr[m]])
    for k in built._global_store.keys():
        v = built._global_store[k]
        out[k] = v[0] if k == "object_names" and not as_batch and len(v) == 1 else v
    if flat:
        from vantrel.encoders.flat_data import flat_relation_data_from_pyg
        out = flat_relation_data_from_pyg(out, schema_fingerprint=enc.schema_fingerprint())
    return out


@pytest.mark.parametrize("graphs", [1, 3])
@pytest.mark.parametrize("names", [True, False])
@pytest.mark.parametrize("kind", ["flat", "color", "hgraph", "successor", "horizon", "flat-horizon"])
def test_lent_export_equals_the_builder_road(g, kind, names, graphs):
    from tests.graphhub.encodings.test_pyg_collation import engine_singles

    singles = engine_singles(g, kind, names, [4, 2, 5][:graphs])
    enc = singles[0] if graphs == 1 else g.batch_encodings(singles)
    for as_batch in ([False, True] if graphs == 1 else [True]):
        ours, reference = enc.as_pyg(as_batch=as_batch), builder_road(g, enc, as_batch)
        base = HeteroData if isinstance(reference, HeteroData) else Data
        assert isinstance(ours, base) and isinstance(ours, Batch) == isinstance(reference, Batch)
        assert len(ours.stores) == len(reference.stores)
        for mine, theirs in zip(ours.stores, reference.stores):
            # The fingerprint is held outside the store, where PyG does not collate it.
            assert mine._key == theirs._key
            assert list(mine.keys()) == [k for k in theirs.keys() if k != "schema_fingerprint"]
            for k in theirs.keys():
                a, b = mine.get(k), theirs[k]
                if isinstance(b, dict):
                    assert list(a) == list(b) and all(torch.equal(a[r], b[r]) for r in b)
                elif isinstance(b, torch.Tensor):
                    assert a.dtype == b.dtype and torch.equal(a, b), k
                elif k == "schema_fingerprint":
                    assert ours.schema_fingerprint == b
                else:
                    assert a == b, k


LENT_PYG = """
import gc, numpy as np, torch, vantrel._graphhub as g
n = 4096  # large enough for a buffer of its own, small enough to be free-filled
def make(value, graphs):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("w", {"dtype": "f32", "mode": "cat"})
    for i in range(graphs):
        if i:
            b.next_graph()
        b.add_nodes("obj", n)
        b.add_node_features("obj", "x", np.full((n, 1), value, np.float32))
        b.set_field("w", [value] * n)
    return b.build()
lent = []
for graphs in (1, 2):
    enc = make(1.0, graphs)
    data = enc.as_pyg()
    lent += [data["obj"].x, data.w]
    enc.set_field("w", [3.0] * (n * graphs))
    enc.__setstate__(make(2.0, graphs).__getstate__())
    del enc, data
for _ in range(3):
    junk = [bytearray(b"\\x00" * (4 * n)) for _ in range(64)]
    gc.collect()
for t in lent:
    assert (t == 1.0).all(), t
del lent
gc.collect()
print("intact")
"""


def test_lent_pyg_tensors_outlive_their_encoding_and_its_replaced_vectors():
    # Reads of freed memory happen inside libtorch, which ASan does not instrument: freed
    # memory is filled with 0xff so that such a read shows in the values.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "max_free_fill_size=4096",
                                                 "free_fill_byte=255"]))
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(LENT_PYG)], capture_output=True, text=True, env=env)
    assert run.returncode == 0 and run.stdout.strip() == "intact", run.stderr


def test_pyg_result_keeps_the_encoding_alive(g):
    enc = hetero(g, graphs=2)
    rc = sys.getrefcount(enc)
    data = enc.as_pyg()
    assert sys.getrefcount(enc) > rc
    del data
    gc.collect()
    assert sys.getrefcount(enc) == rc
