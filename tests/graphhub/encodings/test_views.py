"""Hetero and homo views: per-type mappings and plain tensors, computed once and shared with
the encoding's tensor cache."""

import numpy as np
import pytest
import torch


def hetero(g, **state_changes):
    """Two graphs: obj with x, atom with a feature width but no x, pred with neither;
    (atom, on, obj) with edge_attr and (obj, near, obj) with both edge-index parts."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("w", {"dtype": "f32", "mode": "stack"})
    b.add_nodes("obj", 2)
    b.add_node_features("obj", "x", np.arange(6, dtype=np.float32).reshape(2, 3))
    b.add_nodes("atom", 1)
    b.add_nodes("pred", 1)
    b.add_edges("atom", "on", "obj", np.array([0, 0]), np.array([0, 1]))
    b.add_edge_features("atom", "on", "obj", "edge_attr", np.array([[1.0], [2.0]], np.float32))
    b.add_edge("obj", "near", "obj", 0, 1)
    b.set_field("w", 1.0)
    b.next_graph()
    b.add_nodes("obj", 1)
    b.add_node_features("obj", "x", np.ones((1, 3), np.float32))
    b.set_field("w", 2.0)
    enc = b.build()
    st = enc.__getstate__()
    st["node_feature_dims"]["atom"] = 4
    for key, change in state_changes.items():
        change(st[key])
    enc.__setstate__(st)
    return enc


def homo(g, node_type=True, edge_type=True):
    b = g.BatchBuilder()
    b.set_graph_kind("homo")
    if node_type:
        b.add_nodes("n", 3)
        b.add_node_features("n", "x", np.ones((3, 2), np.float32))
    if edge_type:
        b.add_edges("n", "e", "n", np.array([0, 1]), np.array([1, 2]))
        b.add_edge_features("n", "e", "n", "edge_attr", np.array([[5.0], [6.0]], np.float32))
    return b.build()


def test_hetero_mappings(g):
    view = hetero(g).as_hetero()
    x = view.x_dict
    assert list(x) == ["obj", "atom"] and x["obj"].tolist()[1] == [3.0, 4.0, 5.0]
    assert x["atom"].dtype == torch.float32 and tuple(x["atom"].shape) == (1, 4) and not x["atom"].any()
    assert {k: v.tolist() for k, v in view.edge_index_dict.items()} == {
        ("atom", "on", "obj"): [[0, 0], [0, 1]], ("obj", "near", "obj"): [[0], [1]]}
    assert {k: v.tolist() for k, v in view.edge_attr_dict.items()} == {("atom", "on", "obj"): [[1.0], [2.0]]}
    assert {k: v.tolist() for k, v in view.ptr_dict.items()} == {"obj": [0, 2, 3], "atom": [0, 1, 1], "pred": [0, 1, 1]}
    assert view.batch_dict["obj"].tolist() == [0, 0, 1]
    with pytest.raises(TypeError):
        view.x_dict["obj"] = None
    assert (view.num_graphs, view.num_nodes, view.num_edges, view.graph_kind) == (2, 5, 3, "hetero")
    assert view.node_types == ["obj", "atom", "pred"] and view.edge_types[1] == ("obj", "near", "obj")
    assert view.object_names == [] and view.base is view.base


def only_part_zero(schema):
    schema["edge_tensors"] = [t for t in schema["edge_tensors"] if t["key"] != "obj|near|obj/edge_index_1"]


def later_part_one_wins(schema):
    schema["edge_tensors"].append({"attr": "edge_index", "edge_type": 0, "key": "atom|on|obj/edge_index_0",
                                   "part": "1"})


def unresolved_x(schema):
    schema["node_tensors"][0]["key"] = "obj/missing"


@pytest.mark.parametrize("schema_change, expected", [
    (only_part_zero, {("atom", "on", "obj"): [[0, 0], [0, 1]]}),
    (later_part_one_wins, {("atom", "on", "obj"): [[0, 0], [0, 0]], ("obj", "near", "obj"): [[0], [1]]}),
])
def test_edge_index_needs_both_parts_and_takes_the_later_key(g, schema_change, expected):
    view = hetero(g, schema=schema_change).as_hetero()
    assert {k: v.tolist() for k, v in view.edge_index_dict.items()} == expected


def test_node_type_with_an_unresolved_x_falls_back_to_zeros(g):
    x = hetero(g, schema=unresolved_x).as_hetero().x_dict
    assert tuple(x["obj"].shape) == (3, 3) and not x["obj"].any()


def test_mappings_are_kept_and_shared_with_the_tensor_cache(g):
    enc = hetero(g)
    view = enc.as_hetero()
    first = view.x_dict
    assert view.x_dict is first and "__vantrel_tensor_cache__" not in enc.__dict__
    assert view.to(None) is view and view.x_dict is first and "__vantrel_tensor_cache__" not in enc.__dict__
    assert view.to("cpu") is view
    cache = enc.__dict__["__vantrel_tensor_cache__"]
    assert str(enc.__dict__["__vantrel_tensor_device__"]) == "cpu"
    assert view.x_dict is not first and view.x_dict["obj"] is cache["obj/x"]
    # A view made later answers from the same cache.
    assert enc.as_hetero().ptr_dict["obj"] is cache["obj/ptr"]


def test_view_tensors_move_to_the_recorded_device(g):
    enc = hetero(g)
    view = enc.as_hetero().to("meta")
    assert {t.device.type for t in view.x_dict.values()} == {"meta"}
    assert enc.get_field("w").device.type == "meta"


def test_views_reach_the_encoding_for_anything_else(g):
    enc = hetero(g)
    view = enc.as_hetero()
    assert view.get_field("w").tolist() == enc.get_field("w").tolist() == [1.0, 2.0]
    assert view.schema_fingerprint() == enc.schema_fingerprint()
    with pytest.raises(AttributeError, match="^'BatchEncoding' object has no attribute 'nope'$"):
        view.nope


def test_homo_view(g):
    view = homo(g).as_homo()
    assert view.x.shape == (3, 2) and view.x is view.x
    assert view.edge_index.tolist() == [[0, 1], [1, 2]] and view.edge_attr.tolist() == [[5.0], [6.0]]
    assert view.ptr.tolist() == [0, 3] and view.batch.tolist() == [0, 0, 0]


def test_homo_view_without_types(g):
    edges_only = homo(g, node_type=False, edge_type=False).as_homo()
    assert (edges_only.x, edges_only.edge_index, edges_only.batch, edges_only.ptr, edges_only.edge_attr) == (
        None, None, None, None, None)
    nodes_only = homo(g, edge_type=False).as_homo()
    assert nodes_only.x is not None and nodes_only.edge_index is None and nodes_only.edge_attr is None


@pytest.mark.parametrize("make, factory, slot", [(homo, "as_homo", "x"), (hetero, "as_hetero", "x_dict")])
def test_a_failed_computation_raises_again(g, make, factory, slot):
    enc = make(g)
    view = getattr(enc, factory)()
    enc.__dict__["__vantrel_tensor_device__"] = "no such device"
    for _ in range(2):
        with pytest.raises(RuntimeError):
            getattr(view, slot)
    del enc.__dict__["__vantrel_tensor_device__"]
    assert getattr(view, slot) is not None and getattr(view, slot) is getattr(view, slot)


def test_a_non_dict_tensor_cache_is_refused(g):
    enc = hetero(g)
    enc.__dict__["__vantrel_tensor_cache__"] = []
    with pytest.raises(ValueError, match="^BatchEncoding internal tensor cache must be a dict$"):
        enc.as_hetero().ptr_dict


def test_view_classes_have_no_constructor(g):
    for cls in (g.HeteroBatchEncodingView, g.HomoBatchEncodingView):
        with pytest.raises(TypeError):
            cls()
