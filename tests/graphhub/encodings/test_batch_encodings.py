"""batch_encodings: native joining of one-graph encodings and collation of their Python attributes."""

import numpy as np
import pytest
import torch
from torch_geometric.data import Batch


def one_graph(g, objs=2, atoms=1, edges=((0, 1),), r=(1,), attrs=None):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("obj", objs)
    b.add_node_features("obj", "x", np.arange(objs * 2, dtype=np.float32).reshape(objs, 2))
    b.add_nodes("atom", atoms)
    b.add_node_features("atom", "x", np.ones((atoms, 1), np.float32))
    if edges:
        src, dst = (np.array(p, np.int64) for p in zip(*edges))
        b.add_edges("atom", "on", "obj", src, dst)
    b.set_field("r", list(r))
    enc = b.build()
    for name, value in (attrs or {}).items():
        setattr(enc, name, value)
    return enc


def test_collated_batch_equals_pyg_collation(g):
    encs = [one_graph(g, 3, 2, ((0, 1), (1, 2)), (1, 2)), one_graph(g, 2, 1, ((0, 0),), ()),
            one_graph(g, 4, 3, ((2, 3), (0, 0), (1, 1)), (7,))]
    out = g.batch_encodings(encs, fast_path=True).as_pyg()
    ref = Batch.from_data_list([e.as_pyg(as_batch=False) for e in encs])
    for t in ("obj", "atom"):
        for key in ("x", "batch", "ptr"):
            assert torch.equal(out[t][key], ref[t][key]), (t, key)
    assert torch.equal(out["atom", "on", "obj"].edge_index, ref["atom", "on", "obj"].edge_index)
    assert out.r.tolist() == [1, 2, 7] and out.r_ptr.tolist() == [0, 2, 2, 3]


def test_joined_record(g):
    out = g.batch_encodings([one_graph(g), one_graph(g, objs=3)])
    assert (out.num_graphs, out.num_nodes, out.graph_kind, out.node_types) == (2, 7, "hetero", ["obj", "atom"])
    assert out.__dict__ == {} and out.collate_spec() == {}
    assert type(g.batch_encodings((one_graph(g),))) is g.BatchEncoding


def test_empty_and_bad_inputs(g):
    empty = g.batch_encodings([], collate_spec=5, fast_path=True)
    assert empty.num_graphs == 0 and empty.graph_kind == ""
    with pytest.raises(ValueError, match="^batch_encodings expects BatchEncoding inputs$"):
        g.batch_encodings([one_graph(g), 5])
    two = g.batch_encodings([one_graph(g), one_graph(g)])
    with pytest.raises(ValueError, match=r"^batch_encodings expects inputs with num_graphs == 1$"):
        g.batch_encodings([one_graph(g), two])
    with pytest.raises(TypeError):
        g.batch_encodings({"a": one_graph(g)})
    with pytest.raises(TypeError):
        g.batch_encodings([one_graph(g)], fast_path=1)
    with pytest.raises(ValueError, match="^batch_encodings collate_spec preparation failed: collate_spec must be a "
                                         "dict when provided$"):
        g.batch_encodings([one_graph(g)], collate_spec=["t"])


def corrupt_ragged_offsets(enc):
    torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["__graph__/r/ptr"])[1] = 1 << 40
    return enc


@pytest.mark.parametrize("fast_path", [False, True])
def test_corrupt_later_input(g, fast_path):
    encs = [one_graph(g), corrupt_ragged_offsets(one_graph(g)), one_graph(g)]
    assert len({e.schema_fingerprint() for e in encs}) == 1
    expected = "Graph field 'r' RAGGED_CAT ptr[-1] must equal value rows"
    if not fast_path:
        expected = f"Invalid graph field 'r' in batch_encodings input validation: {expected}"
    with pytest.raises(ValueError) as info:
        g.batch_encodings(encs, fast_path=fast_path)
    assert str(info.value).endswith(expected)


def collate(g, values, spec=None, make=None):
    encs = []
    for value in values:
        enc = (make or one_graph)(g)
        if value is not ...:
            # Straight into the attribute dictionary: some names are ones __setattr__ refuses.
            enc.__dict__.update(value)
        encs.append(enc)
    return g.batch_encodings(encs, collate_spec=spec)


def tensor_list(t):
    return t.tolist() if isinstance(t, torch.Tensor) else t


@pytest.mark.parametrize(
    "spec, values, expected",
    [
        ({"n": {"dtype": "i64", "mode": "cat", "inc": {"kind": "node_offset", "node_type": "obj"}}},
         [{"n": [0, 2]}, {"n": [1]}], {"n": [0, 2, 3]}),
        ({"t": "ragged_cat"}, [{"t": ["a", "b"]}, {"t": None}, {"t": "c"}], {"t": ["a", "b", "c"], "t_ptr": [0, 2, 2, 3]}),
        ({"t": "ragged_cat"}, [{"t": ("a",)}, ..., {"t": 3}], {"t": ["a", 3], "t_ptr": [0, 1, 1, 2]}),
        ({"w": {"dtype": "f32", "mode": "cat", "dim": 2}}, [{"w": [[1, 2]]}, {"w": [[3, 4], [5, 6]]}],
         {"w": [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]}),
        ({"w": {"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 1}}, [{"w": [[1], [2]]}, {"w": [[3, 4], [5, 6]]}],
         {"w": [[1.0, 3.0, 4.0], [2.0, 5.0, 6.0]]}),
        ({"w": {"dtype": "i64", "mode": "cat"}}, [{"w": [[1], [2]]}, {"w": 3}], {"w": [1, 2, 3]}),
        ({"w": {"dtype": "i64", "mode": "cat", "cat_dim": 1}}, [{"w": [[1, 2]]}, ...], {"w": [1, 2]}),
        ({"w": {"dtype": "i64", "mode": "stack", "dim": 2}}, [{"w": [1, 2]}, {"w": [[3], [4]]}], {"w": [[1, 2], [3, 4]]}),
        ({"w": {"dtype": "f32", "mode": "ragged_cat", "dim": 2}}, [{"w": [[1, 2], [3, 4]]}, ..., {"w": [[5, 6]]}],
         {"w": [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], "w_ptr": [0, 2, 2, 3]}),
        ({"c": "const"}, [{"c": 1}, {"c": 1.0}], {"c": 1}),
        ({"c": {"dtype": "f32", "mode": "const"}}, [{"c": 2}, {"c": [2.0]}], {"c": [2.0]}),
        ({"s": {"dtype": "str"}}, [{"s": "a"}, ...], {"s": ["a", None]}),
        ({"s": {"dtype": "str", "mode": "ragged_cat"}}, [{"s": ["a"]}, {"s": "b"}], {"s": ["a", "b"], "s_ptr": [0, 1, 2]}),
        (None, [{"label": "a"}, {"label": "b"}], {"label": ["a", "b"]}),
        (None, [{"meta": {"k": 1, 2: "x"}}, {"meta": {"2": "y", "k": 2}}], {"meta": {"k": [1, 2], "2": ["x", "y"]}}),
    ],
)
def test_collation_table(g, spec, values, expected):
    out = collate(g, values, spec)
    got = {name: tensor_list(getattr(out, name)) for name in expected}
    assert got == expected
    attrs = {k for k in out.__dict__ if k != "__vantrel_collate_spec__"}
    assert attrs == set(expected)
    assert ("__vantrel_collate_spec__" in out.__dict__) == bool(spec)


def test_numeric_dtypes_and_spec_registration(g):
    spec = {"w": {"dtype": "f32", "mode": "cat", "dim": 2}, "t": "ragged_cat"}
    out = collate(g, [{"w": [[1, 2]], "t": "a"}, {"w": [[3, 4]], "t": "b"}], spec)
    assert out.w.dtype == torch.float32 and out.__dict__["t_ptr"] == [0, 1, 2]
    assert out.collate_spec() == {
        "t": {"dtype": "pyobj", "mode": "ragged_cat"},
        "w": {"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 0, "inc": {"kind": "none"}},
    }


@pytest.mark.parametrize("dim, cat_dim, shape", [(1, 0, (0,)), (3, 0, (0, 3)), (3, 1, (3, 0))])
def test_numeric_cat_that_no_input_holds(g, dim, cat_dim, shape):
    out = collate(g, [..., ...], {"w": {"dtype": "i64", "mode": "cat", "dim": dim, "cat_dim": cat_dim}})
    assert out.w.shape == shape and out.w.dtype == torch.int64


def test_field_offset_increment(g):
    def with_count(count):
        def make(g):
            b = g.BatchBuilder()
            b.register_field("k", {"dtype": "i64", "mode": "stack"})
            b.add_nodes("obj", 1)
            b.set_field("k", count)
            return b.build()
        return make

    encs = [with_count(c)(g) for c in (3, 5, 1)]
    for enc, value in zip(encs, ([0, 1], [0], [2])):
        enc.idx = value
    spec = {"idx": {"dtype": "i64", "mode": "cat", "inc": {"kind": "field_offset", "field_key": "k"}}}
    assert g.batch_encodings(encs, collate_spec=spec).idx.tolist() == [0, 1, 3, 10]
    spec["idx"]["inc"]["field_key"] = "missing"
    with pytest.raises(ValueError, match="^batch_encodings python collation failed: Field 'idx' FIELD_OFFSET "
                                         "references missing field 'missing'$"):
        g.batch_encodings(encs, collate_spec=spec)


ERRORS = [
    (None, [{"meta": {"k": 1}}, {"meta": {"j": 2}}],
     "Default dict collation key 'meta' requires identical key sets across encodings"),
    (None, [{"meta": {}}, {"meta": {"j": 2}}],
     "Default dict collation key 'meta' requires identical key sets across encodings"),
    (None, [{"meta": {"k": 1}}, {"meta": 3}], "Default collation key 'meta' mixes dict and non-dict values across encodings"),
    ({"c": "const"}, [{"c": np.array([1, 2])}, {"c": np.array([1.0, 2.0])}],
     "Python const field 'c' has non-constant values across encodings"),
    ({"c": "const"}, [{"c": np.array([1, 2])}, {"c": [1, 2]}], "Python const field 'c' has non-constant values across encodings"),
    ({"c": "const"}, [{"c": torch.tensor([1])}, {"c": torch.tensor([2])}],
     "Python const field 'c' has non-constant values across encodings"),
    ({"c": "const"}, [{"c": 1}, ...], "Python const field 'c' missing value for encoding index 1"),
    ({"c": {"dtype": "f32", "mode": "const"}}, [{"c": 1}, ...], "Field 'c' missing value for encoding index 1"),
    ({"c": {"dtype": "f32", "mode": "const"}}, [{"c": 1}, {"c": 2}], "Field 'c' CONST has non-constant values across encodings"),
    ({"s": {"dtype": "str", "mode": "ragged_cat"}}, [{"s": None}, {"s": "a"}],
     "Field 's' ragged string value must be a string or sequence of strings"),
    ({"s": {"dtype": "str", "mode": "ragged_cat"}}, [{"s": ["a", 1]}, {"s": "a"}],
     "Field 's' ragged string values must contain only strings"),
    ({"s": {"dtype": "str"}}, [{"s": 1}, {"s": "a"}], "Field 's' expects string values"),
    ({"w": {"dtype": "f32", "dim": 2}}, [{"w": [1, 2, 3]}, {"w": [1, 2]}], "Field 'w' STACK/CONST expects exactly dim elements"),
    ({"w": {"dtype": "f32", "mode": "cat"}}, [{"w": [[1, 2], [3, 4]]}, ...], "Field 'w' with dim=1 expects a scalar or 1D value"),
    ({"w": {"dtype": "f32", "mode": "cat", "dim": 2}}, [{"w": [1, 2]}, ...], "Field 'w' with dim>1 expects a 2D value"),
    ({"w": {"dtype": "f32", "mode": "cat", "dim": 2}}, [{"w": [[1, 2, 3]]}, ...], "Field 'w' with cat_dim=0 expects shape [N, dim]"),
    ({"w": {"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 1}}, [{"w": [[1, 2, 3]]}, ...],
     "Field 'w' with cat_dim=1 expects shape [dim, N]"),
    ({"c": "const"}, [{"c": np.array([1, 2])}, {"c": np.array([1, 2]).astype(object)}],
     "Python const field 'c' has non-constant values across encodings"),
]


@pytest.mark.parametrize("spec, values, reason", ERRORS)
def test_collation_errors(g, spec, values, reason):
    with pytest.raises(ValueError) as info:
        collate(g, values, spec)
    assert str(info.value) == f"batch_encodings python collation failed: {reason}"


class Ambiguous:
    def __eq__(self, other):
        return [True]


@pytest.mark.parametrize(
    "spec, values, message",
    [
        ({"x": "stack"}, [{}, {}], "Python collate_spec key 'x' collides with a reserved/native key"),
        ({"obj/x": "stack"}, [{}, {}], "Python collate_spec key 'obj/x' collides with a reserved/native key"),
        ({"__vantrel_k": "stack"}, [{}, {}], "Python collate_spec key '__vantrel_k' collides with a reserved/native key"),
        ({"r": "ragged_cat"}, [{}, {}], "Python collate_spec key 'r' collides with a reserved/native key"),
        ({"ed": "ragged_cat"}, [{}, {}], None),
        ({"ptr_dic": "stack"}, [{}, {}], None),
        (None, [{"label": "a"}, ...], "Default collation key 'label' missing value for encoding index 1"),
        (None, [{"ptr": 1}, {"ptr": 2}], "Default collation key 'ptr' collides with a reserved key"),
        (None, [{"r_ptr": 1}, {"r_ptr": 2}], "Default collation key 'r_ptr' collides with a native field key"),
        ({"c": "const"}, [{"c": Ambiguous()}, {"c": Ambiguous()}],
         "batch_encodings python collation failed: Python const field comparison produced a non-boolean result"),
        ({"a": "cat"}, [{}, {}], "batch_encodings collate_spec preparation failed: Failed to parse collate_spec entry "
                                 "for key 'a': Python field 'a' CAT mode requires numeric dtype"),
    ],
)
def test_key_checks_raise_without_a_wrapper(g, spec, values, message):
    if message is None:
        assert collate(g, values, spec).collate_spec()
        return
    with pytest.raises(ValueError) as info:
        collate(g, values, spec)
    assert str(info.value) == message


def test_ragged_ptr_name_collision(g):
    def make(g):
        b = g.BatchBuilder()
        b.register_field("tok_ptr", {"dtype": "i64", "mode": "stack"})
        b.add_nodes("obj", 1)
        b.set_field("tok_ptr", 1)
        return b.build()

    with pytest.raises(ValueError, match="^Python collate_spec key 'tok' collides with reserved ptr key 'tok_ptr'$"):
        collate(g, [{}, {}], {"tok": "ragged_cat"}, make)


def test_inputs_are_left_unchanged(g):
    encs = [one_graph(g, attrs={"label": "a"}), one_graph(g, attrs={"label": "b"})]
    g._set_batch_encoding_collate_spec(encs[0], {"label": "const"})
    out = g.batch_encodings(encs)
    assert out.label == ["a", "b"] and "__vantrel_collate_spec__" not in out.__dict__
    assert encs[0].label == "a" and encs[1].__dict__ == {"label": "b"} and encs[0].num_graphs == 1
