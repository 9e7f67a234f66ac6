"""Dict form of graph-field descriptions, read by register_field and written by field_specs."""

import pytest


def written(g, spec):
    b = g.BatchBuilder()
    b.register_field(key="f", spec=spec)
    return b.field_specs()["f"]


def expected(dtype="f32", mode="stack", dim=1, cat_dim=0, **inc):
    return {"dtype": dtype, "mode": mode, "dim": dim, "cat_dim": cat_dim, "inc": {"kind": "none", **inc}}


@pytest.mark.parametrize(
    "spec, out",
    [
        ({"dtype": "F32", "mode": "Ragged_CAT"}, expected(mode="ragged_cat")),
        ({"dtype": float, "mode": "Ragged_CAT", "cat_dim": -1}, expected(mode="ragged_cat", cat_dim=1)),
        ({"dtype": int, "mode": "CONST", "dim": "3"}, expected("i64", "const", dim=3)),
        ({"dtype": "<CLASS 'float'>", "mode": "cat", "dim": True, "cat_dim": 1}, expected(mode="cat", cat_dim=1)),
        ({"dtype": "i64", "mode": "stack", "inc": None, "other": 1}, expected("i64")),
        ({"dtype": "i64", "mode": "stack", "inc": {"node_type": "a"}}, expected("i64")),
        ({"dtype": "i64", "mode": "stack", "inc": {"kind": "NODE_OFFSET", "node_type": 5, "field_key": "x"}},
         expected("i64", kind="node_offset", node_type="5")),
        ({"dtype": "i64", "mode": "cat", "inc": {"kind": "field_offset", "field_key": "g"}},
         expected("i64", "cat", kind="field_offset", field_key="g")),
    ],
)
def test_read_and_written_forms(g, spec, out):
    d = written(g, spec)
    assert d == out and list(d) == ["dtype", "mode", "dim", "cat_dim", "inc"]
    assert written(g, d) == d


@pytest.mark.parametrize(
    "spec, exc, match",
    [
        ({}, ValueError, "^field spec requires 'dtype'$"),
        ({"mode": "stack"}, ValueError, "^field spec requires 'dtype'$"),
        ({"dtype": "f32"}, ValueError, "^field spec requires 'mode'$"),
        ({"dtype": "float32", "mode": "stack"}, ValueError, "^Unknown graph field dtype: float32$"),
        ({"dtype": "int64", "mode": "stack"}, ValueError, "^Unknown graph field dtype: int64$"),
        ({"dtype": " f32", "mode": "stack"}, ValueError, "^Unknown graph field dtype:  f32$"),
        ({"dtype": "f32", "mode": "stacked"}, ValueError, "^Unknown graph field mode: stacked$"),
        ({"dtype": "i64", "mode": "stack", "inc": []}, ValueError, "^field spec 'inc' must be a dict$"),
        ({"dtype": "i64", "mode": "stack", "inc": {"kind": "up"}}, ValueError, "^Unknown graph field inc kind: up$"),
        ({"dtype": "i64", "mode": "stack", "inc": {"kind": "node_offset"}},
         ValueError, "^field spec inc NODE_OFFSET requires node_type$"),
        ({"dtype": "i64", "mode": "stack", "inc": {"kind": "field_offset", "node_type": "a"}},
         ValueError, "^field spec inc FIELD_OFFSET requires field_key$"),
        ({"dtype": "f32", "mode": "stack", "inc": {"kind": "field_offset", "field_key": ""}},
         ValueError, "' FIELD_OFFSET increment requires dtype=i64$"),
        ({"dtype": "f32", "mode": "stack", "cat_dim": -1}, ValueError, "' non-concat modes require cat_dim == 0$"),
        ({"dtype": "f32", "mode": "stack", "dim": 2.0}, RuntimeError, None),
        ({"dtype": "f32", "mode": "stack", "dim": 2**31}, RuntimeError, None),
        ({"dtype": "f32", "mode": "stack", "cat_dim": "x"}, RuntimeError, None),
    ],
)
def test_rejected_specs(g, spec, exc, match):
    with pytest.raises(exc, match=match):
        written(g, spec)


def test_str_failure_passes_through(g):
    class Bad:
        def __str__(self):
            raise ZeroDivisionError("no text")

    with pytest.raises(ZeroDivisionError):
        written(g, {"dtype": Bad(), "mode": "stack"})
