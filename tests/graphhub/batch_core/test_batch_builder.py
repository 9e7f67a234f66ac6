"""BatchBuilder binding: argument forms, array checks, views and field specs."""

import gc

import numpy as np
import pytest

pytest.importorskip("torch")
pytest.importorskip("torch_geometric")


def test_two_graph_batch_through_build_and_build_pyg(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.add_nodes("atom", 3)
    b.add_node_features("atom", "x", np.arange(12, dtype=np.float32).reshape(3, 4))
    b.add_nodes("obj", 2)
    b.add_edges("atom", "on", "obj", np.array([0, 2]), np.array([1, 0]))
    b.next_graph()
    b.add_nodes("atom", 1)
    b.add_node_features("atom", "x", np.ones((1, 4), np.float32))
    b.add_nodes("obj", 1)
    b.add_edge("atom", "on", "obj", 0, 0)

    enc = b.build()
    assert type(enc) is g.BatchEncoding
    assert (enc.num_graphs, enc.num_nodes, enc.num_edges, enc.node_types) == (2, 7, 3, ["atom", "obj"])
    assert enc.edge_types == [("atom", "on", "obj")]

    p = b.build_pyg()
    assert p._num_graphs == 2
    assert p["atom"].ptr.tolist() == [0, 3, 4] and p["atom"].batch.tolist() == [0, 0, 0, 1]
    assert p["atom", "on", "obj"].edge_index.tolist() == [[0, 2, 3], [1, 0, 2]]
    assert b.build().num_graphs == 0
    del b
    gc.collect()
    assert p["atom"].x.sum().item() == 70.0


def node_x(b, node_type="t"):
    return b.build_pyg()[node_type].x


@pytest.mark.parametrize(
    "values, shape",
    [
        (np.arange(5, dtype=np.float32), (5, 1)),
        (np.arange(15, dtype=np.float32).reshape(5, 3), (5, 3)),
        (np.zeros((0, 3), np.float32), (0, 3)),
    ],
)
def test_add_node_features_width_follows_array_rank(g, values, shape):
    b = g.BatchBuilder()
    b.add_nodes("t", shape[0])
    b.add_node_features("t", "x", values)
    x = node_x(b)
    assert tuple(x.shape) == shape
    assert x.flatten().tolist() == values.flatten().tolist()


@pytest.mark.parametrize("method", ["add_node_features", "add_edge_features"])
def test_feature_arrays_must_be_1d_or_2d(g, method):
    b = g.BatchBuilder()
    prefix = ("t", "x") if method == "add_node_features" else ("a", "r", "b", "w")
    for bad in (np.zeros((2, 2, 2), np.float32), np.array(1.0, dtype=np.float32)):
        with pytest.raises(ValueError, match=rf"^{method} expects a 1D/2D array$"):
            getattr(b, method)(*prefix, bad)


def test_non_contiguous_arrays_are_copied_in_order(g):
    b = g.BatchBuilder()
    b.add_nodes("t", 6)
    b.add_node_features("t", "x", np.arange(6, dtype=np.float32)[::-1])
    b.add_nodes("u", 2)
    b.add_node_features("u", "x", np.arange(8, dtype=np.float32).reshape(2, 4)[:, ::2])
    b.add_edges("t", "r", "t", np.array([1, 3, 5, 1, 3])[::-1], np.arange(5)[::-1])
    p = b.build_pyg()
    assert p["t"].x.flatten().tolist() == [5, 4, 3, 2, 1, 0]
    assert p["u"].x.tolist() == [[0, 2], [4, 6]]
    assert p["t", "r", "t"].edge_index.tolist() == [[3, 1, 5, 3, 1], [4, 3, 2, 1, 0]]


@pytest.mark.parametrize(
    "src, dst, message",
    [
        (np.arange(4), np.arange(4).reshape(4, 1), "add_edges expects 1D arrays for src/dst indices"),
        (np.zeros((2, 2), np.int64), np.zeros((2, 2), np.int64), "add_edges expects 1D arrays for src/dst indices"),
        (np.arange(4), np.arange(3), "add_edges expects src/dst arrays of equal length"),
    ],
)
def test_add_edges_array_checks(g, src, dst, message):
    b = g.BatchBuilder()
    b.add_nodes("t", 4)
    with pytest.raises(ValueError, match=f"^{message}$"):
        b.add_edges("t", "r", "t", src, dst)


def test_add_edges_with_empty_arrays_registers_the_edge_type(g):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.add_edges("t", "r", "t", np.zeros(0, np.int64), np.zeros(0, np.int64))
    enc = b.build()
    assert enc.edge_types == [("t", "r", "t")] and enc.num_edges == 0


@pytest.mark.parametrize(
    "call",
    [
        lambda b: b.add_node_features("t", attr="x", values=np.ones(1, np.float32)),
        lambda b: b.add_nodes(node_type="t", count=1),
        lambda b: b.set_schema_flag("k", 1),
        lambda b: b.set_schema_flag("k", None),
        lambda b: b.add_nodes("t", 1.0),
        lambda b: b.add_nodes("t", 2**63),
        lambda b: b.set_node_names("t", "abc"),
        lambda b: b.set_object_names(["a", 1]),
        lambda b: b.register_field("f", [("dtype", "f32")]),
        lambda b: b.append_batch_encoding(object()),
        lambda b: b.set_graph_kind(b"homo"),
    ],
)
def test_wrong_argument_forms_raise_type_error(g, call):
    with pytest.raises(TypeError):
        call(g.BatchBuilder())


def test_named_parameters_accept_keywords(g):
    b = g.BatchBuilder()
    b.set_schema_flag(key="b", value=True)
    b.set_graph_kind(kind="homo")
    b.register_field(key="f", spec={"dtype": "i64", "mode": "stack"})
    b.add_nodes("t", 1)
    b.set_field(key="f", value=4)
    enc = b.build()
    assert enc.graph_kind == "homo" and enc.schema_flags.as_dict() == {"b": True}


def test_names_accept_any_sequence_of_str(g):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.set_node_names("t", ("n0", "n1"))
    b.set_object_names(["o0"])
    p = b.build_pyg()
    assert (p["t"].node_names, p.object_names) == ([["n0", "n1"]], [["o0"]])


def test_method_order_and_class_attributes(g):
    methods = [
        "__init__", "add_node_features", "add_edges", "add_edge_features", "add_nodes", "add_edge",
        "set_node_names", "set_object_names", "build", "build_pyg", "append_batch_encoding",
        "load_from_batch_encoding", "next_graph", "set_graph_kind", "set_schema_flag", "schema_flags_view",
        "node_feature_dims_view", "field_keys", "field_specs", "register_field", "set_field", "set_fields",
    ]
    bound = [k for k, v in vars(g.BatchBuilder).items() if type(v).__name__ == "nb_method"]
    assert bound == methods
    assert g.BatchBuilder.__vantrel_map_view_methods__ == ("schema_flags_view", "node_feature_dims_view")
    with pytest.raises(AttributeError):
        g.BatchBuilder().extra = 1


@pytest.mark.parametrize(
    "name, signature",
    [
        ("add_node_features", "(self, arg0: str, arg1: str, arg2: numpy.ndarray[dtype=float32], /) -> None"),
        ("add_edges", "(self, arg0: str, arg1: str, arg2: str, arg3: numpy.ndarray[dtype=int64], "
                      "arg4: numpy.ndarray[dtype=int64], /) -> None"),
        ("add_edge_features", "(self, arg0: str, arg1: str, arg2: str, arg3: str, "
                              "arg4: numpy.ndarray[dtype=float32], /) -> None"),
        ("schema_flags_view", "(self) -> _MapView_str_bool"),
        ("node_feature_dims_view", "(self) -> _MapView_str_int"),
    ],
)
def test_declared_signatures(g, name, signature):
    method = getattr(g.BatchBuilder, name)
    assert method.__doc__ == name + signature
    assert signature.rsplit("-> ", 1)[1] in ("None", *(n for n in dir(g) if n.startswith("_MapView_")))


@pytest.mark.parametrize("name", ["schema_flags_view", "node_feature_dims_view"])
@pytest.mark.parametrize("self_", [42, "builder", object()])
def test_view_methods_check_self(g, name, self_):
    with pytest.raises(ValueError, match=f"^BatchBuilder.{name} called with invalid instance$"):
        getattr(g.BatchBuilder, name)(self_)


def test_view_methods_refuse_an_uninitialised_builder(g):
    raw = g.BatchBuilder.__new__(g.BatchBuilder)
    with pytest.raises(ValueError, match="^BatchBuilder.schema_flags_view called with invalid instance$"):
        g.BatchBuilder.schema_flags_view(raw)


def test_views_are_live_and_keep_the_builder_alive(g):
    b = g.BatchBuilder()
    flags = b.schema_flags_view()
    dims = b.node_feature_dims_view()
    b.set_schema_flag("z", False)
    b.add_nodes("t", 2)
    b.add_node_features("t", "x", np.zeros((2, 3), np.float32))
    del b
    gc.collect()
    assert flags.items_list() == [("z", False)]
    assert dims.as_dict() == {"t": 3}


def test_views_work_for_subclass_instances(g):
    class Sub(g.BatchBuilder):
        pass

    s = Sub()
    s.set_schema_flag("a", True)
    assert Sub.schema_flags_view(s).as_dict() == {"a": True}


def test_field_specs_are_key_ordered_dicts(g):
    b = g.BatchBuilder()
    b.register_field("b", {"dtype": "i64", "mode": "stack"})
    b.register_field("a", {"dtype": float, "mode": "Ragged_CAT", "cat_dim": -1})
    specs = b.field_specs()
    assert list(specs) == ["a", "b"]
    assert (specs["a"]["dtype"], specs["a"]["mode"], specs["a"]["cat_dim"]) == ("f32", "ragged_cat", 1)
    assert sorted(b.field_keys()) == ["a", "b"]


def test_register_field_parse_error_leaves_builder_unchanged(g):
    b = g.BatchBuilder()
    with pytest.raises(ValueError, match="^Unknown graph field dtype: float32$"):
        b.register_field("f", {"dtype": "float32", "mode": "stack"})
    assert b.field_keys() == [] and b.field_specs() == {}


def test_append_and_load_take_an_encoding(g):
    src = g.BatchBuilder()
    src.add_nodes("t", 2)
    enc = src.build()
    b = g.BatchBuilder()
    b.append_batch_encoding(enc)
    b.append_batch_encoding(enc)
    assert b.build().num_graphs == 2
    b.load_from_batch_encoding(enc)
    assert b.build().num_graphs == 1
    assert enc.num_nodes == 2


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: np.array([0, 1], np.int32), [0, 1]),
        (lambda: np.array([1, 0], np.uint64), [1, 0]),
        (lambda: np.array([1, 0], np.uint8), [1, 0]),
        (lambda: np.arange(4)[::2] // 2, [0, 1]),
        (lambda: memoryview(np.array([1, 0], np.int64)), [1, 0]),
        (lambda: __import__("array").array("q", [0, 1]), [0, 1]),
        (lambda: __import__("torch").tensor([1, 0], dtype=__import__("torch").int32), [1, 0]),
    ],
)
def test_index_arrays_of_any_integer_type(g, make, expected):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.add_edges("t", "r", "t", make(), np.array([0, 1]))
    assert b.build_pyg()["t", "r", "t"].edge_index[0].tolist() == expected


@pytest.mark.parametrize(
    "bad",
    [
        np.array([0.9, 1.7]),
        np.array([True, False]),
        np.array([2**64 - 1, 0], np.uint64),
        np.array([0, 1], ">i8"),
        np.array([0, 1], np.complex64),
        [0, 1],
    ],
    ids=["float", "bool", "uint64 beyond int64", "big endian", "complex", "list"],
)
def test_index_arrays_of_other_types_are_refused_without_changes(g, bad):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    with pytest.raises(TypeError):
        b.add_edges("t", "r", "t", bad, np.array([0, 1]))
    assert b.build().edge_types == []


@pytest.mark.parametrize(
    "values",
    [
        np.array([[0.5, 1], [2, 3]], np.float64),
        np.array([[0, 1], [2, 3]], np.int32),
        np.array([[0.5, 1], [2, 3]], np.float16),
        np.array([[0.5, 1], [2, 3]], np.float64).T.copy().T,
        memoryview(np.array([[0.5, 1], [2, 3]], np.float32)),
        __import__("torch").tensor([[0.5, 1], [2, 3]], dtype=__import__("torch").float64),
    ],
    ids=["float64", "int32", "float16", "fortran order", "memoryview", "torch float64"],
)
def test_feature_arrays_of_real_types_become_float32(g, values):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.add_node_features("t", "x", values)
    x = b.build_pyg()["t"].x
    assert str(x.dtype) == "torch.float32"
    assert x.tolist() == np.asarray(values, np.float64).astype(np.float32).tolist()


def test_feature_arrays_are_read_in_place(g):
    # A C-contiguous float32 array is read where it lies; unaligned or strided ones are copied
    # first, which only shows as correct values.
    raw = np.zeros(4 * 6 + 1, np.uint8)
    unaligned = raw[1:].view(np.float32).reshape(3, 2)
    unaligned[:] = [[1, 2], [3, 4], [5, 6]]
    b = g.BatchBuilder()
    b.add_nodes("t", 3)
    b.add_node_features("t", "x", unaligned)
    assert b.build_pyg()["t"].x.tolist() == [[1, 2], [3, 4], [5, 6]]


# Each call is refused; a refused call declares no node or edge type and changes nothing else.
REFUSED_WRITES = [
    ("negative count", ValueError, lambda b: b.add_nodes("ghost", -1)),
    ("attribute with '/'", ValueError,
     lambda b: b.add_edge_features("a", "r", "ghost", "w/0", np.ones(1, np.float32))),
    ("width 0", ValueError, lambda b: b.add_node_features("ghost", "x", np.zeros((2, 0), np.float32))),
    ("end node type named like a batch attribute", ValueError,
     lambda b: b.add_edges("ghost", "r", "object_names", np.array([0]), np.array([0]))),
    ("index shift overflowing", OverflowError,
     lambda b: b.add_edges("big", "r", "ghost", np.array([2**63 - 2]), np.array([0]))),
    ("names of a type with nodes in graph 0", ValueError, lambda b: b.set_node_names("a", ["n0"])),
]


@pytest.mark.parametrize("name, error, call", REFUSED_WRITES, ids=[c[0] for c in REFUSED_WRITES])
def test_refused_writes_change_nothing(g, name, error, call):
    b = g.BatchBuilder()
    b.add_nodes("a", 1)
    b.add_nodes("big", 2**61)
    b.add_edges("a", "s", "a", np.array([0]), np.array([0]))
    b.add_edge_features("a", "s", "a", "w", np.ones(1, np.float32))
    b.next_graph()
    b.add_nodes("a", 1)
    b.add_nodes("big", 2**61)

    def state():
        enc = b.build()
        return enc.node_types, enc.edge_types, enc.num_graphs, enc.num_nodes, enc.num_edges, enc.schema.to_dict()

    before = state()
    with pytest.raises(error):
        call(b)
    assert state() == before


@pytest.mark.parametrize(
    "write",
    [
        lambda b: b.add_node_features("t", "f", np.ones((2, 1), np.float32)),
        lambda b: b.set_node_names("t", ["n0", "n1"]),
        lambda b: b.add_edge_features("t", "r", "t", "w", np.ones(1, np.float32)),
    ],
    ids=["node column", "node names", "edge column"],
)
def test_rows_of_a_later_graph_are_not_credited_to_earlier_graphs(g, write):
    b = g.BatchBuilder()
    b.add_nodes("t", 2)
    b.add_edge("t", "r", "t", 0, 1)
    b.next_graph()
    b.add_nodes("t", 2)
    b.add_edge("t", "r", "t", 1, 0)
    with pytest.raises(ValueError, match=r"starts in graph 1, but the \d+ (nodes|edges) of type .* in earlier graphs"):
        write(b)
    p = b.build_pyg()
    assert p["t"].ptr.tolist() == [0, 2, 4] and set(p["t"].keys()) == {"x", "ptr", "batch"}


def test_rows_of_a_type_new_in_a_later_graph_belong_to_that_graph(g):
    b = g.BatchBuilder()
    b.add_nodes("other", 1)
    b.next_graph()
    b.add_node_features("t", "f", np.ones((2, 1), np.float32))
    b.set_node_names("t", ["n0", "n1"])
    p = b.build_pyg()
    assert p["t"].ptr.tolist() == [0, 0, 2] and p["t"].node_names == [[], ["n0", "n1"]]


NUL = "n\x00ul"
# A stored record's keys are read back up to a NUL, so a name that becomes a key is refused
# where it enters; names of nodes and objects are values and keep their whole text.
NUL_NAMES = {
    "node type": lambda b: b.add_nodes(NUL, 1),
    "relation": lambda b: b.add_edge("a", NUL, "a", 0, 0),
    "edge end": lambda b: b.add_edges("a", "r", NUL, np.array([0]), np.array([0])),
    "node attribute": lambda b: b.add_node_features("a", NUL, np.ones(1, np.float32)),
    "edge attribute": lambda b: b.add_edge_features("a", "s", "a", NUL, np.ones(1, np.float32)),
    "graph field key": lambda b: b.register_field(NUL, {"dtype": "i64", "mode": "cat"}),
    "schema flag": lambda b: b.set_schema_flag(NUL, True),
    "graph kind": lambda b: b.set_graph_kind(NUL),
}


@pytest.mark.parametrize("what", NUL_NAMES)
def test_names_holding_a_nul_are_refused_where_they_enter(g, what):
    b = g.BatchBuilder()
    b.add_nodes("a", 1)
    b.add_edge("a", "s", "a", 0, 0)
    before = b.build().dumps()
    with pytest.raises(ValueError, match=r"'n\\x00ul'.* must not contain a NUL character$"):
        NUL_NAMES[what](b)
    assert b.build().dumps() == before


def test_node_and_object_names_keep_a_nul_through_a_round_trip(g):
    b = g.BatchBuilder()
    b.add_nodes("a", 1)
    b.set_node_names("a", [NUL])
    b.set_object_names([NUL])
    enc = b.build()
    loaded = g.BatchEncoding.loads(enc.dumps())
    assert loaded.dumps() == enc.dumps() and loaded.as_pyg()["a"].node_names == [NUL]


@pytest.mark.parametrize("attr", ["a/ptr", "q/edge_index_0", "q|r|s/edge_index_0", "x/"])
def test_attribute_names_with_a_slash_are_refused(g, attr):
    b = g.BatchBuilder()
    b.add_nodes("a", 1)
    b.add_edge("a", "r", "a", 0, 0)
    for call in (
        lambda: b.add_node_features("a", attr, np.ones(1, np.float32)),
        lambda: b.add_edge_features("a", "r", "a", attr, np.ones(1, np.float32)),
    ):
        with pytest.raises(ValueError, match="Invalid attribute name '" + attr.replace("|", r"\|")):
            call()
    p = b.build_pyg()
    assert p.edge_types == [("a", "r", "a")] and set(p["a"].keys()) == {"x", "ptr", "batch"}


@pytest.mark.parametrize("ragged_in_builder", [True, False])
def test_append_keeps_a_ragged_field_and_its_offsets_key_apart(g, ragged_in_builder):
    def with_field(key, mode):
        b = g.BatchBuilder()
        b.register_field(key, {"dtype": "i64", "mode": mode})
        b.add_nodes("t", 1)
        b.set_field(key, [1])
        return b

    ragged, plain = with_field("w", "ragged_cat"), with_field("w_ptr", "cat")
    target, record = (ragged, plain.build()) if ragged_in_builder else (plain, ragged.build())
    with pytest.raises(ValueError, match="w_ptr"):
        target.append_batch_encoding(record)
    assert target.build().num_graphs == 1
