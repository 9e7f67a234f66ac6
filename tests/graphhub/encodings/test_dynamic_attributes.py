"""Attributes of an encoding: fields and graph attributes read as attributes, free Python
attributes, keys and items, and to(device) with its tensor cache."""

import collections
import gc
import weakref

import numpy as np
import pytest
import torch


def make(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("w", {"dtype": "f32", "mode": "stack"})
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("obj", 2)
    b.add_node_features("obj", "x", np.ones((2, 3), np.float32))
    b.set_field("w", 1.5)
    b.set_field("r", [4, 5, 6])
    enc = b.build()
    st = enc.__getstate__()
    st["graph_attrs"] = {"level": 3, "target_names": ["goal"]}
    enc.__setstate__(st)
    return enc


@pytest.fixture
def enc(g):
    return make(g)


def test_fields_graph_attributes_and_free_attributes(enc):
    assert enc.w.tolist() == [1.5] and enc.r_ptr.tolist() == [0, 3]
    assert enc.level == 3 and enc.target_names == ["goal"]
    enc.note = 1
    assert enc.__dict__ == {"note": 1} and enc.note == 1
    enc.__dict__["x"] = "placed directly"
    assert enc.keys() == ["note", "r", "r_ptr", "w"]
    assert [(k, v if k == "note" else v.tolist()) for k, v in enc.items()] == [
        ("note", 1), ("r", [4, 5, 6]), ("r_ptr", [0, 3]), ("w", [1.5])]
    with pytest.raises(AttributeError, match="^'BatchEncoding' object has no attribute 'nope'$"):
        enc.nope
    assert not hasattr(enc, "__copy__")


def test_assigning_a_field_key_sets_the_field(enc):
    enc.__dict__["__vantrel_tensor_cache__"] = {}
    enc.w = [2.5]
    assert enc.get_field("w").tolist() == [2.5] and "__vantrel_tensor_cache__" not in enc.__dict__
    with pytest.raises(ValueError, match=r"^Direct assignment to ragged ptr key 'r_ptr' is not supported; assign "
                                         r"the base field as \(values, ptr\)$"):
        enc.r_ptr = [0, 1]


@pytest.mark.parametrize("name, message", [
    *((name, f"^Dynamic attribute key '{name}' collides with reserved/native key$")
      for name in ["x", "batch_dict", "__vantrel_tensor_device__", "obj/x", "obj/ptr", "obj/batch"]),
    # Attribute names become keys of a collated batch, which are read up to a NUL.
    ("n\x00ul", r"^Invalid dynamic attribute key 'n\\x00ul': must not contain a NUL character$"),
])
def test_reserved_and_native_names_are_refused(enc, name, message):
    with pytest.raises(ValueError, match=message):
        setattr(enc, name, 1)
    assert name not in enc.__dict__


def test_to_records_the_device_and_builds_the_cache_once(enc):
    assert enc.to(None) is enc and "__vantrel_tensor_device__" not in enc.__dict__
    t = torch.zeros(1)
    enc.t = t
    assert enc.to("cpu") is enc
    cache = enc.__dict__["__vantrel_tensor_cache__"]
    assert sorted(cache) == ["obj/batch", "obj/ptr", "obj/x", "r", "r_ptr", "w"]
    assert enc.get_field("w") is cache["w"] and enc.t is t
    # The same device by text: attributes move again, the cache stays.
    held = [t]
    enc.t = held
    enc.to(torch.device("cpu"))
    assert enc.__dict__["__vantrel_tensor_cache__"] is cache and enc.t is not held and enc.t[0] is t
    assert enc.to(None) is enc and str(enc.__dict__["__vantrel_tensor_device__"]) == "cpu"
    # Another text for the same device counts as a change.
    enc.to("cpu:0")
    assert enc.__dict__["__vantrel_tensor_cache__"] is not cache
    enc.set_field("w", 3.0)
    assert "__vantrel_tensor_cache__" not in enc.__dict__
    enc.to("cpu:0")
    assert "__vantrel_tensor_cache__" not in enc.__dict__


def test_to_moves_tensors_inside_containers(enc):
    Pair = collections.namedtuple("Pair", "a b")
    enc.nested = {"k": [torch.ones(1), Pair(torch.ones(2), 3)], "s": "text"}
    enc.to("meta")
    moved = enc.nested
    assert type(moved["k"][1]) is tuple and moved["k"][1][1] == 3 and moved["s"] == "text"
    assert moved["k"][0].device.type == "meta" and moved["k"][1][0].device.type == "meta"
    assert {t.device.type for t in enc.__dict__["__vantrel_tensor_cache__"].values()} == {"meta"}


def test_a_failed_move_changes_nothing(enc):
    enc.to("cpu")
    cache = enc.__dict__["__vantrel_tensor_cache__"]
    loop = [torch.ones(1)]
    loop.append(loop)
    enc.loop = loop
    before = dict(enc.__dict__)
    with pytest.raises(RecursionError):
        enc.to("meta")
    assert enc.__dict__ == before and enc.__dict__["__vantrel_tensor_cache__"] is cache
    assert enc.loop is loop and str(enc.__dict__["__vantrel_tensor_device__"]) == "cpu"


def keep_a_view(enc):
    enc.view = enc.as_hetero()
    enc.view.x_dict


@pytest.mark.parametrize("hold_own_tensors", [lambda enc: enc.to("cpu"), keep_a_view])
def test_an_encoding_kept_only_by_its_own_tensors_is_collected(g, hold_own_tensors):
    class Marker:
        pass

    enc = make(g)
    marker = Marker()
    alive = weakref.ref(marker)
    enc.marker = marker
    hold_own_tensors(enc)
    kept = enc.get_field("r")  # lent from the record
    del enc, marker
    gc.collect()
    assert alive() is None
    # The record outlives its cleared encoding for as long as a lent tensor needs it.
    junk = [bytearray(24) for _ in range(1000)]
    assert kept.tolist() == [4, 5, 6]
    del junk, kept
    gc.collect()


@pytest.mark.parametrize("entry, call", [
    ("__getattr__", lambda cls, s: cls.__getattr__(s, "w")),
    ("__setattr__", lambda cls, s: cls.__setattr__(s, "w", 1)),
    ("keys", lambda cls, s: cls.keys(s)),
    ("items", lambda cls, s: cls.items(s)),
    ("to", lambda cls, s: cls.to(s, "cpu")),
    ("__repr__", lambda cls, s: cls.__repr__(s)),
    ("__str__", lambda cls, s: cls.__str__(s)),
    ("__setstate__", lambda cls, s: cls.__setstate__(s, {})),
])
def test_native_record_rule(g, entry, call):
    with pytest.raises(ValueError, match=f"^BatchEncoding.{entry} called with invalid instance$"):
        call(g.BatchEncoding, g.BatchEncoding.__new__(g.BatchEncoding))
