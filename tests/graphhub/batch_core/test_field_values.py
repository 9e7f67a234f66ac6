"""Graph-field values: conversion of Python values, shape rules and assignment."""

import numpy as np
import pytest

pytest.importorskip("torch")
pytest.importorskip("torch_geometric")


def one_graph_builder(g, **specs):
    b = g.BatchBuilder()
    for key, spec in specs.items():
        b.register_field(key, spec)
    b.add_nodes("t", 1)
    return b


def stored(g, spec, value):
    """The field's values as a flat list after BatchBuilder.set_field and build_pyg."""
    b = one_graph_builder(g, f=spec)
    b.set_field("f", value)
    return b.build_pyg().f.flatten().tolist()


F32 = {"dtype": "f32", "mode": "stack"}
I64 = {"dtype": "i64", "mode": "stack"}
F32_ROW3 = {"dtype": "f32", "mode": "stack", "dim": 3}


@pytest.mark.parametrize(
    "spec, value, expected",
    [
        (F32, 3, [3.0]),
        (F32, True, [1.0]),
        (F32, 0.1, [np.float32(0.1).item()]),
        (F32, np.float64(2.5), [2.5]),
        (F32, np.array(4.0), [4.0]),
        (F32, [7], [7.0]),
        (I64, 2, [2]),
        (I64, np.int64(-7), [-7]),
        (I64, np.array(9), [9]),
        (I64, [2**40], [2**40]),
        (F32_ROW3, [1, 2, 3], [1.0, 2.0, 3.0]),
        (F32_ROW3, [[1, 2, 3]], [1.0, 2.0, 3.0]),
        (F32_ROW3, np.arange(3, dtype=np.float32), [0.0, 1.0, 2.0]),
        (F32_ROW3, np.arange(3.0).reshape(1, 3), [0.0, 1.0, 2.0]),
        (F32_ROW3, (x for x in (4, 5, 6)), [4.0, 5.0, 6.0]),
    ],
)
def test_accepted_values(g, spec, value, expected):
    assert stored(g, spec, value) == expected


class FloatScalarLike(float):
    ndim = 0

    def item(self):
        return 9.0


class IntScalarLike(int):
    ndim = 0

    def item(self):
        return 5


# Exact Python numbers skip the NumPy-scalar test; subclasses still take it.
@pytest.mark.parametrize(
    "dtype, elements, expected",
    [
        ("f32", [1.5, True, 7, 2**70], [1.5, 1.0, 7.0, float(np.float32(2**70))]),
        ("i64", [False, 7, -(2**63)], [0, 7, -(2**63)]),
        ("f32", [FloatScalarLike(1.0), IntScalarLike(2), 3.0], [9.0, 5.0, 3.0]),
        ("i64", [IntScalarLike(2), 3], [5, 3]),
    ],
)
def test_list_elements_plain_numbers_and_scalar_like_subclasses(g, dtype, elements, expected):
    spec = {"dtype": dtype, "mode": "stack", "dim": len(elements)}
    assert stored(g, spec, elements) == expected


@pytest.mark.parametrize(
    "value, message",
    [
        ("abc", "Graph field value must be a scalar or iterable"),
        (b"ab", "Graph field value must be a scalar or iterable"),
        (None, "Graph field value must be a scalar or iterable"),
        (object(), "Graph field value must be a scalar or iterable"),
        ([[1, 2], [3]], "Graph field nested iterable rows must have consistent lengths"),
        ([[1, 2], 3], "Graph field value must be consistently 1D or 2D, not mixed nested/scalar"),
        ([3, [1, 2]], "Graph field value must be consistently 1D or 2D, not mixed nested/scalar"),
        ([np.float32(1), [1, 2]], "Graph field value must be consistently 1D or 2D, not mixed nested/scalar"),
    ],
)
def test_refused_values(g, value, message):
    b = one_graph_builder(g, f=F32)
    with pytest.raises(ValueError, match=f"^{message}$"):
        b.set_field("f", value)


@pytest.mark.parametrize("value", [1.5, np.float64(1.5), [1, 2.0], 2**64, [[1.5]]])
def test_int64_fields_refuse_floats_and_out_of_range(g, value):
    b = one_graph_builder(g, f=I64)
    with pytest.raises(RuntimeError):
        b.set_field("f", value)


def test_float_field_refuses_elements_without_float_protocol(g):
    b = one_graph_builder(g, f=F32)
    with pytest.raises(RuntimeError):
        b.set_field("f", [1, "x"])


def test_python_errors_of_iteration_pass_through(g):
    def broken():
        yield 1
        raise KeyError("boom")

    b = one_graph_builder(g, f=F32)
    with pytest.raises(KeyError, match="boom"):
        b.set_field("f", broken())


CAT_ROWS = {"dtype": "f32", "mode": "cat", "dim": 3, "cat_dim": 1}
CAT_COLS = {"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 0}


@pytest.mark.parametrize(
    "spec, value, message",
    [
        (CAT_ROWS, [1, 2, 3], "' with cat_dim=1 and dim>1 requires a 2D value shaped \\[dim, N\\]"),
        (CAT_ROWS, [[1, 2], [3, 4]], "' with cat_dim=1 expects leading dimension == dim"),
        (CAT_COLS, [[1, 2, 3]], "' with cat_dim=0 expects 2D shape \\[N, dim\\]"),
    ],
)
def test_shape_rules_of_concatenated_fields(g, spec, value, message):
    b = one_graph_builder(g, f=spec)
    with pytest.raises(ValueError, match=f"^Graph field 'f{message}$"):
        b.set_field("f", value)


def test_cat_dim_1_keeps_the_input_order(g):
    b = one_graph_builder(g, f=CAT_ROWS)
    b.set_field("f", [[1, 2], [3, 4], [5, 6]])
    assert b.build_pyg().f.tolist() == [[1, 2], [3, 4], [5, 6]]


def test_cat_dim_0_accepts_flat_and_row_values(g):
    b = one_graph_builder(g, f=CAT_COLS)
    b.set_field("f", [[1, 2], [3, 4]])
    b.next_graph()
    b.add_nodes("t", 1)
    b.set_field("f", [5, 6])
    assert b.build_pyg().f.tolist() == [[1, 2], [3, 4], [5, 6]]


def test_builder_set_fields_goes_in_dict_order_and_stops_at_first_failure(g):
    b = one_graph_builder(g, a=F32, b=F32)
    with pytest.raises(ValueError, match="scalar or iterable"):
        b.set_fields(values={"a": 1, "b": "x"})
    b.set_field("b", 2)
    p = b.build_pyg()
    assert (p.a.tolist(), p.b.tolist()) == ([1.0], [2.0])


def test_builder_set_field_of_unknown_key_fails_in_the_library(g):
    b = one_graph_builder(g)
    with pytest.raises(ValueError):
        b.set_field("missing", 1)


# --- BatchEncoding.set_field / set_fields ---------------------------------------------

RAGGED = {"dtype": "i64", "mode": "ragged_cat"}


@pytest.fixture
def enc(g):
    """A one-graph encoding with a STACK field "s" (f32, dim 2) and a RAGGED_CAT field "r"."""
    b = g.BatchBuilder()
    b.register_field("s", {"dtype": "f32", "mode": "stack", "dim": 2})
    b.register_field("r", RAGGED)
    b.add_nodes("t", 1)
    b.set_field("s", [1, 2])
    b.set_field("r", [7, 8])
    return b.build()


def fields_of(g, encoding):
    b = g.BatchBuilder()
    b.load_from_batch_encoding(encoding)
    p = b.build_pyg()
    return p.s.flatten().tolist(), p.r.tolist(), p.r_ptr.tolist()


def test_encoding_set_field_replaces_values(g, enc):
    enc.set_field("s", [[3, 4]])
    enc.set_field(key="r", value=([1, 2, 3], (0, 3)))
    assert fields_of(g, enc) == ([3.0, 4.0], [1, 2, 3], [0, 3])


@pytest.mark.parametrize(
    "key, value, error, message",
    [
        ("nope", 1, ValueError, "Graph field 'nope' is not registered"),
        ("r_ptr", [0, 1], ValueError, "Graph field 'r_ptr' is not registered"),
        ("r", [[1], [0, 1]], ValueError, "Graph field 'r' in RAGGED_CAT mode expects assignment as \\(values, ptr\\)"),
        ("r", ([1], [0, 1], 0), ValueError,
         "Graph field 'r' in RAGGED_CAT mode expects exactly 2 elements: \\(values, ptr\\)"),
        ("r", ([1], 0), ValueError, "Graph field 'r' RAGGED_CAT ptr must be a 1D iterable of int64 values"),
        ("r", ([1], [[0, 1]]), ValueError, "Graph field 'r' RAGGED_CAT ptr must be a 1D iterable of int64 values"),
        ("r", ([1.5], [0, 1]), RuntimeError, None),
        ("r", ([1, 2], [0, 1]), ValueError, None),
        ("r", ([1], [1, 0]), ValueError, None),
        ("s", [1, 2, 3], ValueError, None),
        ("s", "x", ValueError, "Graph field value must be a scalar or iterable"),
    ],
)
def test_refused_encoding_assignment_leaves_the_field_unchanged(g, enc, key, value, error, message):
    enc.__dict__["__vantrel_tensor_cache__"] = {}
    with pytest.raises(error, match=None if message is None else f"^{message}$"):
        enc.set_field(key, value)
    assert "__vantrel_tensor_cache__" in enc.__dict__
    assert fields_of(g, enc) == ([1.0, 2.0], [7, 8], [0, 2])


def test_successful_assignment_drops_the_tensor_cache(g, enc):
    enc.__dict__["__vantrel_tensor_cache__"] = {"s": None}
    enc.set_field("s", [5, 6])
    assert "__vantrel_tensor_cache__" not in enc.__dict__
    enc.__dict__["__vantrel_tensor_cache__"] = {}
    enc.set_fields({"s": [0, 0]})
    assert "__vantrel_tensor_cache__" not in enc.__dict__


def test_encoding_set_fields_keeps_items_before_the_failure(g, enc):
    enc.__dict__["__vantrel_tensor_cache__"] = {}
    with pytest.raises(ValueError, match="expects assignment as"):
        enc.set_fields({"s": [9, 9], "r": "x"})
    assert "__vantrel_tensor_cache__" not in enc.__dict__
    assert fields_of(g, enc) == ([9.0, 9.0], [7, 8], [0, 2])


def test_set_fields_takes_str_of_each_key(g):
    b = one_graph_builder(g, **{"1": F32})
    b.set_fields({1: 4})
    assert getattr(b.build_pyg(), "1").tolist() == [4.0]


class ClearingKey:
    """A key whose str() empties the dict that holds it."""

    def __init__(self, owner):
        self.owner = owner

    def __str__(self):
        self.owner.clear()
        return "s"


class ClearingValue:
    """A value whose attribute lookups empty the dict that holds it."""

    def __init__(self, owner):
        self.owner = owner

    def __getattr__(self, name):
        self.owner.clear()
        raise AttributeError(name)

    def __iter__(self):
        return iter([3, 4])


def entry_dropping_dict(dropper):
    values = {}
    if dropper == "key":
        values[ClearingKey(values)] = [3, 4]
    else:
        values["s"] = ClearingValue(values)
    return values


@pytest.mark.parametrize("dropper", ["key", "value"])
def test_set_fields_survives_entries_dropped_while_converted(g, enc, dropper):
    b = one_graph_builder(g, s={"dtype": "f32", "mode": "stack", "dim": 2})
    b.set_fields(entry_dropping_dict(dropper))
    assert b.build_pyg().s.tolist() == [[3.0, 4.0]]
    enc.set_fields(entry_dropping_dict(dropper))
    assert fields_of(g, enc) == ([3.0, 4.0], [7, 8], [0, 2])


def test_encoding_assignment_made_while_converting_is_overwritten(g, enc):
    class Reenters:
        def __float__(self):
            enc.set_field("s", [5, 6])
            enc.set_field("r", ([1], [0, 1]))
            return 3.0

    enc.set_field("s", [Reenters(), 4])
    assert fields_of(g, enc) == ([3.0, 4.0], [1], [0, 1])
    with pytest.raises(ValueError, match="STACK expects rows == num_graphs"):
        enc.set_field("s", [[Reenters(), 4], [1, 2]])
    assert fields_of(g, enc) == ([5.0, 6.0], [1], [0, 1])


@pytest.mark.parametrize("name", ["set_field", "set_fields"])
def test_encoding_assignment_checks_self(g, name):
    args = ("s", 1) if name == "set_field" else ({},)
    with pytest.raises(ValueError, match=f"^BatchEncoding.{name} called with invalid instance$"):
        getattr(g.BatchEncoding, name)(3, *args)
