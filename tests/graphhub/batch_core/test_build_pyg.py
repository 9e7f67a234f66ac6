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


def test_node_type_named_like_a_relation_keeps_its_node_store(g):
    b = g.BatchBuilder()
    b.add_nodes("a", 2)
    b.add_node_features("on", "x", np.ones((3, 2), np.float32))
    b.add_edges("a", "on", "a", np.array([0]), np.array([1]))
    p = b.build_pyg()
    assert sorted(p.node_types) == ["a", "on"]
    assert p["on"].ptr.tolist() == [0, 3] and tuple(p["on"].x.shape) == (3, 2)
    assert set(p["a", "on", "a"].keys()) == {"edge_index"}


# (first declaration, clashing declaration, message): PyG keeps graph-level attributes and node
# types in one namespace and resolves a bare name to a relation's edge type.
NAME_CLASHES = [
    (lambda b: b.add_nodes("a", 1), lambda b: b.register_field("a", {"dtype": "f32", "mode": "cat"}),
     "Graph field 'a' collides with node type 'a'"),
    (lambda b: b.register_field("w", {"dtype": "f32", "mode": "cat"}), lambda b: b.add_nodes("w", 1),
     "Node type 'w' collides with graph field 'w'"),
    (lambda b: b.add_edge("a", "on", "a", 0, 0), lambda b: b.register_field("on", {"dtype": "f32", "mode": "cat"}),
     "Graph field 'on' collides with relation 'on' of edge type 'a|on|a'"),
    (lambda b: b.register_field("on", {"dtype": "f32", "mode": "cat"}), lambda b: b.add_edge("a", "on", "a", 0, 0),
     "Relation 'on' of edge type 'a|on|a' collides with graph field 'on'"),
    (lambda b: b.register_field("w", {"dtype": "i64", "mode": "ragged_cat"}), lambda b: b.add_nodes("w_ptr", 1),
     "Node type 'w_ptr' collides with offsets 'w_ptr' of RAGGED_CAT field 'w'"),
    (lambda b: b.add_nodes("w_ptr", 1), lambda b: b.register_field("w", {"dtype": "i64", "mode": "ragged_cat"}),
     "Offsets 'w_ptr' of RAGGED_CAT field 'w' collides with node type 'w_ptr'"),
    (lambda b: None, lambda b: b.add_nodes("object_names", 1),
     "Node type 'object_names' collides with the batch attribute 'object_names'"),
    (lambda b: None, lambda b: b.add_nodes("_num_graphs", 1),
     "Node type '_num_graphs' collides with the batch attribute '_num_graphs'"),
    (lambda b: None, lambda b: b.register_field("_w", {"dtype": "f32", "mode": "cat"}),
     "Invalid graph field key '_w'"),
]


@pytest.mark.parametrize("first, clash, message", NAME_CLASHES, ids=[c[2] for c in NAME_CLASHES])
def test_name_clashes_are_refused_at_declaration(g, first, clash, message):
    from .batch_snapshot import snapshot

    def declared():
        b = g.BatchBuilder()
        b.add_nodes("a", 1)
        first(b)
        return b

    b = declared()
    with pytest.raises(ValueError, match="^" + message.replace("|", r"\|")):
        clash(b)
    assert snapshot(b.build_pyg()) == snapshot(declared().build_pyg())


def test_append_refuses_a_record_whose_names_clash_with_the_builder(g):
    record = g.BatchBuilder()
    record.register_field("a", {"dtype": "f32", "mode": "stack"})
    record.add_nodes("t", 1)
    record.set_field("a", 1.0)
    b = g.BatchBuilder()
    b.add_nodes("a", 2)
    with pytest.raises(ValueError, match="^Graph field 'a' collides with node type 'a'$"):
        b.append_batch_encoding(record.build())
    assert b.build_pyg()["a"].ptr.tolist() == [0, 2]


def test_stack_field_registered_after_a_closed_graph_is_refused(g):
    b = g.BatchBuilder()
    b.add_nodes("t", 1)
    b.next_graph()
    with pytest.raises(ValueError, match="^Graph field 's' \\(stack\\) needs a row in every graph"):
        b.register_field("s", {"dtype": "f32", "mode": "stack"})
    p = b.build_pyg()
    assert p.num_graphs == 1 and "s" not in p


def test_build_and_build_pyg_refuse_the_same_field_storage(g):
    b = g.BatchBuilder()
    b.register_field("k", {"dtype": "i64", "mode": "const"})
    b.add_nodes("t", 2)
    for export in (b.build, b.build_pyg):
        with pytest.raises(ValueError, match="^Graph field 'k' CONST expects exactly one row$"):
            export()
    b.set_field("k", 4)  # the refusals left the builder whole
    p = b.build_pyg()
    assert p.k.tolist() == [4] and p["t"].ptr.tolist() == [0, 2]
