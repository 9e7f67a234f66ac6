"""BatchBuilder.build_pyg: the PyTorch Geometric batch made from a builder's contents."""

import gc

import numpy as np
import pytest

torch = pytest.importorskip("torch")
pytest.importorskip("torch_geometric")


def test_single_graph_defaults_and_types_without_nodes(g):
    b = g.BatchBuilder()
    b.add_nodes("atom", 3)
    b.add_node_features("atom", "x", np.arange(12, dtype=np.float32).reshape(3, 4))
    b.add_nodes("obj", 2)
    b.add_nodes("empty", 0)
    p = b.build_pyg()

    assert p._num_graphs == 1
    assert tuple(p["atom"].x.shape) == (3, 4) and p["atom"].x.dtype == torch.float32
    assert p["atom"].ptr.tolist() == [0, 3] and p["atom"].batch.tolist() == [0, 0, 0]
    assert p["atom"].ptr.dtype == torch.int64
    # A type without features gets an empty-width x; one without nodes keeps its store.
    assert tuple(p["obj"].x.shape) == (2, 0) and p["obj"].batch.tolist() == [0, 0]
    assert tuple(p["empty"].x.shape) == (0, 0)


def test_empty_graph_between_two_splits_batch_and_names(g):
    b = g.BatchBuilder()
    b.add_nodes("atom", 2)
    b.set_node_names("atom", ["a", "b"])
    b.next_graph()
    b.next_graph()
    b.add_nodes("atom", 3)
    b.set_node_names("atom", ["c", "d", "e"])
    p = b.build_pyg()

    assert p._num_graphs == 3
    assert p["atom"].ptr.tolist() == [0, 2, 2, 5]
    assert p["atom"].batch.tolist() == [0, 0, 2, 2, 2]
    assert p["atom"].node_names == [["a", "b"], [], ["c", "d", "e"]]


@pytest.mark.parametrize(
    "object_names, expected",
    [
        (["o1", "o2"], [["o1"], ["o2"]]),  # equal to the node names of "obj": split per graph
        (["z1", "z2"], [["z1", "z2"]]),  # equal to no node-name list: one list
    ],
)
def test_object_names_split_by_matching_node_type(g, object_names, expected):
    b = g.BatchBuilder()
    for i in range(2):
        b.add_nodes("obj", 1)
        b.set_node_names("obj", [f"o{i + 1}"])
        b.set_object_names(object_names[i : i + 1])
        b.next_graph()
    p = b.build_pyg()
    assert p.object_names == expected


def test_edge_index_is_stacked_and_edge_features_land_on_edge_store(g):
    b = g.BatchBuilder()
    for _ in range(2):
        b.add_nodes("a", 2)
        b.add_nodes("b", 2)
        b.add_edges("a", "r", "b", np.array([0, 1]), np.array([1, 1]))
        b.add_edge_features("a", "r", "b", "edge_attr", np.array([[1, 2], [3, 4]], np.float32))
        b.next_graph()
    p = b.build_pyg()
    store = p["a", "r", "b"]
    assert store.edge_index.dtype == torch.int64
    assert store.edge_index.tolist() == [[0, 1, 2, 3], [1, 1, 3, 3]]
    assert store.edge_attr.tolist() == [[1, 2], [3, 4], [1, 2], [3, 4]]


@pytest.mark.parametrize(
    "spec, per_graph, attr_shapes",
    [
        ({"dtype": "f32", "mode": "stack", "dim": 3}, [[1, 2, 3]] * 4, {"w": (4, 3)}),
        ({"dtype": "i64", "mode": "stack", "dim": 1}, [7, 8], {"w": (2,)}),
        ({"dtype": "f32", "mode": "cat", "dim": 3, "cat_dim": -1}, [[[1, 2], [3, 4], [5, 6]]] * 2, {"w": (3, 4)}),
        ({"dtype": "i64", "mode": "ragged_cat", "dim": 1}, [[1, 2], [3]], {"w": (3,), "w_ptr": (3,)}),
    ],
)
def test_graph_field_shapes(g, spec, per_graph, attr_shapes):
    b = g.BatchBuilder()
    b.register_field("w", spec)
    for value in per_graph:
        b.add_nodes("t", 1)
        b.set_field("w", value)
        b.next_graph()
    p = b.build_pyg()
    for attr, shape in attr_shapes.items():
        assert tuple(getattr(p, attr).shape) == shape
    assert getattr(p, "w").dtype == (torch.int64 if spec["dtype"] == "i64" else torch.float32)
    if spec["mode"] == "ragged_cat":
        assert p.w.tolist() == [1, 2, 3] and p.w_ptr.tolist() == [0, 2, 3]


def test_builder_is_reset_and_tensors_outlive_it(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.set_schema_flag("k", True)
    b.register_field("s", {"dtype": "f32", "mode": "stack", "dim": 2})
    b.add_nodes("t", 2)
    b.add_node_features("t", "x", np.full((2, 3), 2.0, np.float32))
    b.set_field("s", [1.0, 2.0])
    p = b.build_pyg()

    enc = b.build()
    assert enc.num_graphs == 0 and b.field_keys() == [] and len(b.schema_flags_view()) == 0
    del b, enc
    gc.collect()
    assert p["t"].x.sum().item() == 12.0 and p.s.tolist() == [[1.0, 2.0]]


def test_exported_tensors_are_writable_and_independent(g):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.add_node_features("t", "x", np.ones((2, 2), np.float32))
    p1 = b.build_pyg()
    b.add_nodes("t", 2)
    b.add_node_features("t", "x", np.ones((2, 2), np.float32))
    p2 = b.build_pyg()
    p1["t"].x.mul_(5)
    assert p2["t"].x.sum().item() == 4.0 and p1["t"].x.data_ptr() != p2["t"].x.data_ptr()


def test_result_is_an_ordinary_pyg_hetero_batch(g):
    from torch_geometric.data import Batch, HeteroData

    reference = Batch(_base_cls=HeteroData)
    p = g.BatchBuilder().build_pyg()
    assert type(p) is type(reference) and type(g.BatchBuilder().build_pyg()) is type(p)
    assert {k: type(v) for k, v in vars(p).items()} == {k: type(v) for k, v in vars(reference).items()}
    assert (p._edge_attr_cls, p._tensor_attr_cls) == (reference._edge_attr_cls, reference._tensor_attr_cls)
    assert p._global_store._parent() is p
    assert p.to_dict() == reference.to_dict() and repr(p) == repr(reference)
    for attr in ("node_types", "edge_types", "num_nodes"):
        assert getattr(p, attr) == getattr(reference, attr)


def test_keys_with_non_ascii_text(g):
    b = g.BatchBuilder()
    b.register_field("größe", {"dtype": "f32", "mode": "stack"})
    b.register_field("länge", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("knöten", 2)
    b.add_node_features("knöten", "x̃", np.ones((2, 2), np.float32))
    b.add_edges("knöten", "näh", "knöten", np.array([0, 1]), np.array([1, 0]))
    b.set_field("größe", 1.5)
    b.set_field("länge", [4, 5])
    p = b.build_pyg()
    assert p["knöten"]["x̃"].shape == (2, 2) and p["knöten"].ptr.tolist() == [0, 2]
    assert p["knöten", "näh", "knöten"].edge_index.tolist() == [[0, 1], [1, 0]]
    assert (p["größe"].tolist(), p["länge"].tolist(), p["länge_ptr"].tolist()) == ([1.5], [4, 5], [0, 2])
