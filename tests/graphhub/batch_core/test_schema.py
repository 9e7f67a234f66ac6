"""Schema, its records and enumerations, and the Schema dict form."""

import enum
import gc
import pickle

import pytest


def full_schema_dict():
    return {
        "version": 3,
        "graph_kind": "hetero",
        "node_types": ["obj", "atom"],
        "edge_types": [{"src": "obj", "rel": "r", "dst": "atom"}],
        "node_tensors": [{"node_type": "obj", "attr": "x", "key": "obj/x"}],
        "edge_tensors": [
            {"edge_type": 0, "attr": "edge_index", "part": "0", "key": "e0"},
            {"edge_type": 0, "attr": "edge_attr", "key": "ea"},
        ],
        "graph_tensors": [
            {"attr": "y", "key": "y", "mode": "stack", "dtype": "f32", "dim": 2, "cat_dim": 0, "inc": {"kind": "none"}},
            {
                "attr": "idx",
                "key": "idx",
                "ptr_key": "idx_ptr",
                "mode": "ragged_cat",
                "dtype": "i64",
                "dim": 1,
                "cat_dim": 0,
                "inc": {"kind": "node_offset", "node_type": "obj"},
            },
            {"attr": "f", "key": "f", "mode": "cat", "dtype": "i64", "dim": 1, "cat_dim": 1,
             "inc": {"kind": "field_offset", "field_key": "idx"}},
        ],
        "flags": {"a": True, "b": False},
        "extensions": {},
    }


def test_enumerations(g):
    members = {
        g.GraphFieldDType: [("F32", 0), ("I64", 1)],
        g.GraphFieldMode: [("STACK", 0), ("CAT", 1), ("RAGGED_CAT", 2), ("CONST", 3)],
        g.GraphFieldIncKind: [("NONE", 0), ("NODE_OFFSET", 1), ("FIELD_OFFSET", 2)],
    }
    for cls, expected in members.items():
        assert issubclass(cls, enum.Enum) and not issubclass(cls, int)
        assert [(m.name, m.value) for m in cls] == expected


def test_record_defaults(g):
    assert (g.GraphFieldInc().kind, g.GraphFieldInc().node_type, g.GraphFieldInc().field_key) == (
        g.GraphFieldIncKind.NONE, "", "")
    assert (g.EdgeType().src, g.EdgeType().rel, g.EdgeType().dst) == ("", "", "")
    assert (g.NodeTensorSpec().node_type, g.NodeTensorSpec().attr, g.NodeTensorSpec().key) == ("", "", "")
    e = g.EdgeTensorSpec()
    assert (e.edge_type, e.attr, e.key, e.part) == (-1, "", "", "")
    t = g.GraphTensorSpec()
    assert (t.attr, t.key, t.ptr_key, t.mode, t.dtype, t.dim, t.cat_dim, t.inc.kind) == (
        "", "", "", g.GraphFieldMode.STACK, g.GraphFieldDType.F32, 1, 0, g.GraphFieldIncKind.NONE)
    s = g.Schema()
    assert (s.version, s.graph_kind, s.node_types, s.edge_types, s.node_tensors, s.edge_tensors, s.graph_tensors) == (
        1, "", [], [], [], [], [])


@pytest.mark.parametrize(
    "make, attr, value",
    [
        ("EdgeType", "src", 3),
        ("EdgeTensorSpec", "edge_type", "x"),
        ("EdgeTensorSpec", "edge_type", 2**31),
        ("GraphTensorSpec", "mode", "stack"),
        ("GraphTensorSpec", "inc", None),
        ("Schema", "node_types", "ab"),
        ("Schema", "node_types", b"ab"),
        ("Schema", "node_types", ["a", 1]),
        ("Schema", "edge_types", [object()]),
        ("Schema", "edge_types", "ab"),
        ("Schema", "graph_tensors", [None]),
    ],
)
def test_wrong_attribute_types_raise_type_error(g, make, attr, value):
    obj = getattr(g, make)()
    before = getattr(obj, attr)
    with pytest.raises(TypeError):
        setattr(obj, attr, value)
    if isinstance(before, list):
        assert getattr(obj, attr) == before


def test_graph_tensor_inc_is_a_reference_and_assignment_copies(g):
    t = g.GraphTensorSpec()
    inc = t.inc
    inc.kind = g.GraphFieldIncKind.NODE_OFFSET
    assert t.inc.kind == g.GraphFieldIncKind.NODE_OFFSET
    new = g.GraphFieldInc()
    new.field_key = "k"
    t.inc = new
    new.field_key = "changed"
    assert t.inc.field_key == "k"
    del t
    gc.collect()
    assert inc.field_key == "k"  # the reference keeps the spec alive


def test_schema_lists_are_new_lists_of_element_references(g):
    s = g.Schema.from_dict(full_schema_dict())
    edges = s.edge_types
    edges.append(g.EdgeType())
    assert len(s.edge_types) == 1
    edges[0].rel = "r2"
    assert s.edge_types[0].rel == "r2"
    nodes = s.node_types
    nodes.append("x")
    assert s.node_types == ["obj", "atom"]

    a, b = g.EdgeType(), g.EdgeType()
    a.src, b.src = "p", "q"
    s.edge_types = (a, b)
    a.src = "changed"
    assert [e.src for e in s.edge_types] == ["p", "q"]
    s.node_types = ("u", "v")
    assert s.node_types == ["u", "v"]
    s.edge_types = s.edge_types[::-1]
    assert [e.src for e in s.edge_types] == ["q", "p"]


def test_element_references_survive_reassignment_and_owner_loss(g):
    s = g.Schema.from_dict(full_schema_dict())
    tensor = s.graph_tensors[1]
    inc = tensor.inc
    edge = s.edge_types[0]
    s.graph_tensors = []
    s.edge_types = [g.EdgeType()] * 3
    del s
    gc.collect()
    assert (tensor.key, inc.node_type, edge.dst) == ("idx", "obj", "atom")


def test_flags_view_and_class_attributes(g):
    s = g.Schema.from_dict({"flags": {"z": True, "a": False}})
    v = s.flags_view()
    assert type(v).__name__ == "_MapView_str_bool" and v.keys_list() == ["a", "z"]
    del s
    gc.collect()
    assert v.as_dict() == {"a": False, "z": True}
    assert g.Schema.__vantrel_map_view_methods__ == ("flags_view",)
    for bad in (42, g.EdgeType(), g.Schema.__new__(g.Schema)):
        with pytest.raises(ValueError, match=r"^Schema\.flags_view called with invalid instance$"):
            g.Schema.flags_view(bad)

    class Sub(g.Schema):
        pass

    sub = Sub()
    sub.flags = {"f": True}
    assert g.Schema.flags_view(sub).as_dict() == {"f": True}


def test_validate_and_from_dict_binding(g):
    s = g.Schema()
    s.validate()
    s.version = 0
    with pytest.raises(ValueError):
        s.validate()
    assert s.version == 0
    assert g.Schema().from_dict({"version": 5}).version == 5
    with pytest.raises(TypeError):
        g.Schema.from_dict([("version", 5)])


# --- dict form ---------------------------------------------------------------------------


def test_default_schema_dict(g):
    d = g.Schema().to_dict()
    assert list(d.items()) == [
        ("version", 1), ("graph_kind", ""), ("node_types", []), ("edge_types", []), ("node_tensors", []),
        ("edge_tensors", []), ("flags", {}), ("extensions", {}),
    ]
    assert g.Schema.from_dict({}).to_dict() == d


def test_full_round_trip_and_key_order(g):
    d = full_schema_dict()
    out = g.Schema.from_dict(d).to_dict()
    assert out == d
    assert list(out) == list(d)
    assert [list(e) for e in out["edge_tensors"]] == [["edge_type", "attr", "part", "key"], ["edge_type", "attr", "key"]]
    assert [list(t) for t in out["graph_tensors"]] == [
        ["attr", "key", "mode", "dtype", "dim", "cat_dim", "inc"],
        ["attr", "key", "ptr_key", "mode", "dtype", "dim", "cat_dim", "inc"],
        ["attr", "key", "mode", "dtype", "dim", "cat_dim", "inc"],
    ]
    s = g.Schema.from_dict(out)
    t = s.graph_tensors[2]
    assert (t.mode, t.dtype, t.cat_dim, t.inc.kind, t.inc.field_key) == (
        g.GraphFieldMode.CAT, g.GraphFieldDType.I64, 1, g.GraphFieldIncKind.FIELD_OFFSET, "idx")


def test_writer_leaves_out_strings_that_are_not_in_force(g):
    t = g.GraphTensorSpec()
    t.cat_dim = -1
    t.inc.node_type = "obj"
    t.inc.field_key = "f"
    e = g.EdgeTensorSpec()
    s = g.Schema()
    s.graph_tensors = [t]
    s.edge_tensors = [e]
    d = s.to_dict()
    assert d["graph_tensors"][0]["inc"] == {"kind": "none"} and d["graph_tensors"][0]["cat_dim"] == -1
    assert d["edge_tensors"] == [{"edge_type": -1, "attr": "", "key": ""}]
    back = g.Schema.from_dict(d)
    assert back.graph_tensors[0].cat_dim == 1 and back.graph_tensors[0].inc.node_type == ""
    assert back.edge_tensors[0].part == ""


@pytest.mark.parametrize(
    "d, read",
    [
        ({"version": True}, lambda s: s.version == 1),
        ({"version": "7"}, lambda s: s.version == 7),
        ({"node_types": [1, None]}, lambda s: s.node_types == ["1", "None"]),
        ({"flags": {1: True, "1": False}}, lambda s: s.flags_view().as_dict() == {"1": False}),
        ({"flags": {"b": True, "B": False, "ab": True}}, lambda s: list(s.flags_view()) == ["B", "ab", "b"]),
        ({"edge_types": [{"src": 1, "rel": None, "dst": "d", "extra": 0}]},
         lambda s: (s.edge_types[0].src, s.edge_types[0].rel) == ("1", "None")),
        ({"edge_tensors": [{"edge_type": "2", "attr": "a", "key": "k"}]}, lambda s: s.edge_tensors[0].edge_type == 2),
        ({"graph_tensors": [{"attr": "a", "key": "k", "mode": "CAT", "dtype": "float", "cat_dim": -1}]},
         lambda s: (s.graph_tensors[0].dtype, s.graph_tensors[0].mode, s.graph_tensors[0].cat_dim)
         == (s.graph_tensors[0].dtype.F32, s.graph_tensors[0].mode.CAT, 1)),
        ({"graph_tensors": [], "extensions": {"anything": [1]}, "other": 1}, lambda s: s.graph_tensors == []),
    ],
)
def test_reader_conversions(g, d, read):
    assert read(g.Schema.from_dict(d))


class BadStr:
    def __str__(self):
        raise ZeroDivisionError("no text")


@pytest.mark.parametrize(
    "d, key",
    [
        ({"version": "abc"}, "version"),
        ({"version": 2.0}, "version"),
        ({"version": 2**31}, "version"),
        ({"version": "abc", "graph_kind": 3}, "version"),
        ({"graph_kind": 3}, "graph_kind"),
        ({"graph_kind": "\ud800"}, "graph_kind"),
        ({"node_types": ("a", "b")}, "node_types"),
        ({"node_types": ["a", BadStr()]}, "node_types"),
    ],
)
def test_wrapped_reader_failures(g, d, key):
    with pytest.raises(ValueError, match=rf"^Schema key '{key}' parse failed: ") as e:
        g.Schema.from_dict(d)
    if isinstance(d.get("node_types"), list):
        assert str(e.value).endswith("no text")


class ClearsList:
    """Text whose str() empties the given list, a list that holds this object."""

    def __init__(self, target, text):
        self.target, self.text = target, text

    def __str__(self):
        self.target.clear()
        return self.text


@pytest.mark.parametrize(
    "key, entries, field",
    [
        ("node_types", ["a", "b", "c"], None),
        ("edge_types", [{"src": "a", "rel": "r", "dst": "b"}, {"src": "b", "rel": "s", "dst": "a"}], "src"),
        ("node_tensors", [{"node_type": "a", "attr": "x", "key": "a/x"}, {"node_type": "b", "attr": "x", "key": "b/x"}],
         "attr"),
        ("edge_tensors", [{"edge_type": 0, "attr": "w", "key": "k0"}, {"edge_type": 0, "attr": "v", "key": "k1"}],
         "key"),
        ("graph_tensors", [{"attr": "y", "key": "y", "mode": "stack", "dtype": "f32"},
                           {"attr": "z", "key": "z", "mode": "cat", "dtype": "i64"}], "attr"),
    ],
)
def test_list_items_that_clear_their_list_while_read(g, key, entries, field):
    expected = g.Schema.from_dict({key: entries}).to_dict()
    items = []
    items.extend(dict(e) if field else e for e in entries)
    if field:
        items[0][field] = ClearsList(items, entries[0][field])
    else:
        items[0] = ClearsList(items, entries[0])
    assert g.Schema.from_dict({key: items}).to_dict() == expected
    assert items == []


def graph_tensor(**kw):
    entry = {"attr": "a", "key": "k", "mode": "stack", "dtype": "f32"}
    entry.update(kw)
    return {"graph_tensors": [{k: v for k, v in entry.items() if v is not None}]}


@pytest.mark.parametrize(
    "d, exc, match",
    [
        ({"edge_types": [{"src": "a", "rel": "r"}]}, KeyError, "dst"),
        ({"edge_types": ({"src": "a", "rel": "r", "dst": "b"},)}, RuntimeError, None),
        ({"node_tensors": [["node_type", "attr", "key"]]}, RuntimeError, None),
        ({"edge_tensors": [{"edge_type": 1.0, "attr": "a", "key": "k"}]}, RuntimeError, None),
        (graph_tensor(attr=None, mode="bogus"), KeyError, "attr"),
        (graph_tensor(mode="bogus"), ValueError, "^Unknown graph field mode: bogus$"),
        (graph_tensor(dtype="float32"), ValueError, "^Unknown graph field dtype: float32$"),
        (graph_tensor(dtype=None), KeyError, "dtype"),
        (graph_tensor(mode=1), RuntimeError, None),
        (graph_tensor(inc={"kind": "node_offset"}), KeyError, "node_type"),
        (graph_tensor(inc={"node_type": "a"}), KeyError, "kind"),
        (graph_tensor(inc={"kind": "sideways"}), ValueError, "^Unknown graph field inc kind: sideways$"),
        (graph_tensor(inc=[]), RuntimeError, None),
        (graph_tensor(dim=1.5), RuntimeError, None),
        ({"flags": {"x": 1}}, RuntimeError, None),
        ({"flags": [("x", True)]}, RuntimeError, None),
    ],
)
def test_unwrapped_reader_failures(g, d, exc, match):
    with pytest.raises(exc, match=match):
        g.Schema.from_dict(d)


# --- NUL characters -------------------------------------------------------------------------
# Every text of a schema is (part of) a key, and a stored batch reads keys back only up to a
# NUL: a schema refuses one wherever it is set, so that nothing written comes back changed.

NUL = "n\x00ul"


def nul_message(what):
    return rf"Invalid {what} 'n\\x00ul': must not contain a NUL character$"


def encoding_with_every_record(g):
    b = g.BatchBuilder()
    b.add_nodes("a", 2)
    b.add_edge("a", "r", "a", 0, 1)
    enc = b.build()
    enc.schema.node_tensors = [g.NodeTensorSpec()]
    enc.schema.graph_tensors = [g.GraphTensorSpec()]
    return enc


# The schema an encoding hands out refers into its record, as do the records read from it.
@pytest.mark.parametrize(
    "record, attr, what",
    [
        (lambda s: s.graph_tensors[0].inc, "node_type", "node type"),
        (lambda s: s.graph_tensors[0].inc, "field_key", "graph field key"),
        (lambda s: s.edge_types[0], "src", "node type"),
        (lambda s: s.edge_types[0], "rel", "relation"),
        (lambda s: s.edge_types[0], "dst", "node type"),
        (lambda s: s.node_tensors[0], "node_type", "node type"),
        (lambda s: s.node_tensors[0], "attr", "attribute name"),
        (lambda s: s.node_tensors[0], "key", "column key"),
        (lambda s: s.edge_tensors[0], "attr", "attribute name"),
        (lambda s: s.edge_tensors[0], "key", "column key"),
        (lambda s: s.edge_tensors[0], "part", "edge tensor part"),
        (lambda s: s.graph_tensors[0], "attr", "graph attribute"),
        (lambda s: s.graph_tensors[0], "key", "graph field key"),
        (lambda s: s.graph_tensors[0], "ptr_key", "ptr key"),
        (lambda s: s, "graph_kind", "graph kind"),
        (lambda s: s, "node_types", "node type"),
        (lambda s: s, "flags", "schema flag"),
    ],
)
def test_setters_refuse_a_nul(g, record, attr, what):
    enc = encoding_with_every_record(g)
    before, fingerprint = enc.dumps(), enc.schema_fingerprint()
    target = record(enc.schema)
    kept = getattr(target, attr)
    bad = {"node_types": ["b", NUL], "flags": {"b": True, NUL: False}}.get(attr, NUL)
    with pytest.raises(ValueError, match="^" + nul_message(what)):
        setattr(target, attr, bad)
    assert getattr(target, attr) == kept
    assert enc.dumps() == before and enc.schema_fingerprint() == fingerprint
    # A record made on its own meets the same setter before it can be assigned into a schema.
    with pytest.raises(ValueError, match="^" + nul_message(what)):
        setattr(type(target)(), attr, bad)


@pytest.mark.parametrize(
    "d, what",
    [
        ({"graph_kind": NUL}, "graph kind"),
        ({"node_types": ["a", NUL]}, "node type"),
        ({"edge_types": [{"src": "a", "rel": NUL, "dst": "a"}]}, "relation"),
        ({"node_tensors": [{"node_type": "a", "attr": "x", "key": NUL}]}, "column key"),
        ({"edge_tensors": [{"edge_type": 0, "attr": "edge_index", "part": NUL, "key": "k"}]}, "edge tensor part"),
        (graph_tensor(ptr_key=NUL), "ptr key"),
        (graph_tensor(inc={"kind": "node_offset", "node_type": NUL}), "node type"),
        (graph_tensor(inc={"kind": "field_offset", "field_key": NUL}), "graph field key"),
        ({"flags": {"a": True, NUL: True}}, "schema flag"),
    ],
)
def test_from_dict_refuses_a_nul_rather_than_cutting_it(g, d, what):
    with pytest.raises(ValueError, match=nul_message(what)):
        g.Schema.from_dict(d)


def test_texts_set_through_the_schema_load_unchanged(g, tmp_path):
    enc = encoding_with_every_record(g)
    s = enc.schema
    odd = "é |/\\t"
    s.graph_kind, s.node_types, s.flags = odd, ["a", odd], {odd: True, "b": False}
    s.edge_types[0].rel = odd
    t = s.graph_tensors[0]
    t.attr, t.key, t.ptr_key = odd, odd + "k", odd + "p"
    t.inc.kind, t.inc.node_type = g.GraphFieldIncKind.NODE_OFFSET, odd
    n = s.node_tensors[0]
    n.node_type, n.attr, n.key = odd, odd, odd
    s.edge_tensors[0].part = odd
    path = str(tmp_path / "enc.bin")
    enc.save(path, include_metadata=True)
    for back in (g.BatchEncoding.loads(enc.dumps()), g.BatchEncoding.load(path), pickle.loads(pickle.dumps(enc))):
        assert back.schema.to_dict() == s.to_dict() and back.schema_fingerprint() == enc.schema_fingerprint()
        assert back.dumps() == enc.dumps()
