"""Collate specs: the entry grammar, the written form, registration on an encoding."""

import numpy as np
import pytest


def written(g, entry):
    enc = g.BatchEncoding()
    g._set_batch_encoding_collate_spec(enc, {"a": entry})
    return enc.collate_spec()["a"]


NODE_OFFSET = {"kind": "node_offset", "node_type": "obj"}


@pytest.mark.parametrize(
    "entry, form",
    [
        (None, {"dtype": "pyobj", "mode": "stack"}),
        ("stack", {"dtype": "pyobj", "mode": "stack"}),
        ("const", {"dtype": "pyobj", "mode": "const"}),
        ("RAGGED_CAT", {"dtype": "pyobj", "mode": "ragged_cat"}),
        ({"dtype": str, "mode": "ragged_cat"}, {"dtype": "str", "mode": "ragged_cat"}),
        ({"dtype": "<class 'str'>"}, {"dtype": "str", "mode": "stack"}),
        ({"dtype": float, "mode": "cat", "dim": 2},
         {"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 0, "inc": {"kind": "none"}}),
        ({"dtype": "Float32"}, {"dtype": "f32", "mode": "stack", "dim": 1, "cat_dim": 0, "inc": {"kind": "none"}}),
        ({"dtype": "f32", "mode": "cat", "dim": 3, "cat_dim": -1},
         {"dtype": "f32", "mode": "cat", "dim": 3, "cat_dim": 1, "inc": {"kind": "none"}}),
        ({"dtype": "i64", "mode": "cat", "inc": NODE_OFFSET},
         {"dtype": "i64", "mode": "cat", "dim": 1, "cat_dim": 0, "inc": NODE_OFFSET}),
        ({"dtype": int, "inc": {"kind": "FIELD_OFFSET", "field_key": "k", "node_type": "ignored"}},
         {"dtype": "i64", "mode": "stack", "dim": 1, "cat_dim": 0, "inc": {"kind": "field_offset", "field_key": "k"}}),
        ({"dtype": "python", "inc": None}, {"dtype": "pyobj", "mode": "stack"}),
    ],
)
def test_entries_and_their_written_form(g, entry, form):
    assert written(g, entry) == form


@pytest.mark.parametrize(
    "entry, reason",
    [
        ("cat", "Python field 'a' CAT mode requires numeric dtype"),
        ("sum", "Unsupported Python field mode: sum"),
        ({"dtype": "f32", "mode": "stack", "cat_dim": 1}, "Graph field 'a' non-concat modes require cat_dim == 0"),
        ({"dtype": "str", "dim": 2}, "Python field 'a' non-numeric dtype does not support dim/cat_dim/inc"),
        ({"dtype": "pyobj", "inc": NODE_OFFSET}, "Python field 'a' non-numeric dtype does not support dim/cat_dim/inc"),
        ({"dtype": "f32", "shape": 1}, "Unsupported collate spec key 'shape' for field 'a'"),
        ({"dtype": bool}, "Python collate_spec dtype must be one of {pyobj, str, f32, i64}"),
        (3, "Collate spec for 'a' must be a dict or mode string"),
        ({"dtype": "i64", "inc": 1}, "Field 'a' inc must be a dict"),
        ({"dtype": "i64", "inc": {"kind": "field_offset"}}, "Field 'a' inc FIELD_OFFSET requires field_key"),
        ({"dtype": "i64", "inc": {"kind": "node_offset"}}, "Field 'a' inc NODE_OFFSET requires node_type"),
        ({"dtype": "f32", "inc": NODE_OFFSET}, "Graph field 'a' NODE_OFFSET increment requires dtype=i64"),
        ({"dtype": "f32", "dim": 0}, "Graph field 'a' requires dim > 0"),
        ({"mode": 1}, "Field 'a' mode must be a str"),
        ({"dtype": "i64", "inc": {"kind": 2}}, "Field 'a' inc kind must be a str"),
    ],
)
def test_entry_errors_are_wrapped_with_the_key(g, entry, reason):
    enc = g.BatchEncoding()
    with pytest.raises(ValueError) as info:
        g._set_batch_encoding_collate_spec(enc, {"a": entry})
    assert str(info.value) == f"Failed to parse collate_spec entry for key 'a': {reason}"
    assert enc.collate_spec() == {}


def test_empty_name_is_refused_without_the_wrapper(g):
    with pytest.raises(ValueError, match="^Python collate_spec keys must be non-empty$"):
        g._set_batch_encoding_collate_spec(g.BatchEncoding(), {"": "stack"})


def test_collate_spec_is_the_stored_dict(g):
    enc = g.BatchEncoding()
    assert enc.collate_spec() == {} and enc.collate_spec() is not enc.collate_spec()
    assert "__vantrel_collate_spec__" not in enc.__dict__
    g._set_batch_encoding_collate_spec(enc, {"a": "stack"})
    stored = enc.collate_spec()
    assert stored is enc.collate_spec() is enc.__dict__["__vantrel_collate_spec__"]
    enc.__dict__["__vantrel_collate_spec__"] = [1]
    with pytest.raises(ValueError, match="^BatchEncoding internal collate_spec must be a dict$"):
        enc.collate_spec()


def test_registration_merges_and_refuses_conflicts(g):
    enc = g.BatchEncoding()
    g._set_batch_encoding_collate_spec(enc, {"b": "stack"})
    g._set_batch_encoding_collate_spec(enc, {"b": "stack", "a": {"dtype": "f32"}})
    assert list(enc.collate_spec()) == ["a", "b"]
    before = dict(enc.collate_spec())
    for conflict, name in (({"b": "const"}, "b"), ({"a": "stack"}, "a"), ({"c": "stack", "b": None}, "b")):
        with pytest.raises(ValueError, match=f"^Conflicting Python collate_spec for key '{name}'$"):
            g._set_batch_encoding_collate_spec(enc, conflict)
        assert enc.collate_spec() == before
    # None is stored as pyobj STACK, which then reads back as specified.
    g._set_batch_encoding_collate_spec(enc, {"n": None})
    with pytest.raises(ValueError, match="^Conflicting Python collate_spec for key 'n'$"):
        g._set_batch_encoding_collate_spec(enc, {"n": None})


def test_reserved_names(g):
    b = g.BatchBuilder()
    b.register_field("tok_ptr", {"dtype": "i64", "mode": "stack"})
    b.add_nodes("obj", 2)
    b.add_node_features("obj", "x", np.zeros((2, 1), np.float32))
    b.set_field("tok_ptr", 1)
    enc = b.build()
    for name in ("x", "batch_dict", "__vantrel_foo", "obj/x", "obj/ptr", "obj/batch", "tok_ptr"):
        with pytest.raises(ValueError, match=f"^Python collate_spec key '{name}' collides with a reserved/native key$"):
            g._set_batch_encoding_collate_spec(enc, {name: "stack"})
    with pytest.raises(ValueError, match="^Python collate_spec key 'tok' collides with reserved ptr key 'tok_ptr'$"):
        g._set_batch_encoding_collate_spec(enc, {"tok": "ragged_cat"})
    g._set_batch_encoding_collate_spec(enc, {"tok": "stack", "obj/y": "stack"})
    with pytest.raises(ValueError, match="^internal collate_spec registration called with invalid BatchEncoding "
                                         "instance$"):
        g._set_batch_encoding_collate_spec(5, {"a": "stack"})
    with pytest.raises(TypeError):
        g._set_batch_encoding_collate_spec(enc, [("a", "stack")])
