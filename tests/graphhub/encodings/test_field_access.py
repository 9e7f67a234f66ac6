"""Field access: keys, shapes, lending without a copy, the tensor cache and the device."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import torch


def with_fields(g, specs, values, nodes=1, graphs=1):
    b = g.BatchBuilder()
    for key, spec in specs.items():
        b.register_field(key, spec)
    for i in range(graphs):
        if i:
            b.next_graph()
        b.add_nodes("obj", nodes)
        b.add_node_features("obj", "x", np.zeros((nodes, 3), np.float32))
        for key, value in values[i].items():
            b.set_field(key, value)
    return b.build()


def test_acceptance(g):
    assert g.BatchEncoding().schema_fingerprint() == 8778944312770034910
    enc = with_fields(g, {"w": {"dtype": "f32", "mode": "stack", "dim": 2}}, [{"w": [1.0, 2.0]}])
    t1, t2 = enc.get_field("w"), enc.get_field("w")
    assert t1.data_ptr() == t2.data_ptr() and tuple(t1.shape) == (1, 2)
    rc = sys.getrefcount(enc)
    t3 = enc.get_field("w")
    assert sys.getrefcount(enc) == rc + 1
    del t3
    assert sys.getrefcount(enc) == rc
    enc.set_field("w", [[5.0, 6.0]])
    assert t1.tolist() == [[1.0, 2.0]] and enc.get_field("w").tolist() == [[5.0, 6.0]]
    with pytest.raises(ValueError, match=r"^BatchEncoding.get_field unknown key 'obj/x'$"):
        enc.get_field("obj/x")


@pytest.mark.parametrize(
    "spec, value, shape",
    [
        ({"dtype": "f32", "mode": "cat", "dim": 4, "cat_dim": 1}, [[float(i)] * 2 for i in range(4)], (4, 2)),
        ({"dtype": "f32", "mode": "cat", "dim": 4, "cat_dim": -1}, [[float(i)] * 2 for i in range(4)], (4, 2)),
        ({"dtype": "f32", "mode": "cat", "dim": 4}, [[1.0] * 4, [2.0] * 4], (2, 4)),
        ({"dtype": "f32", "mode": "cat"}, [1.0] * 8, (8,)),
        ({"dtype": "i64", "mode": "stack", "dim": 3}, [1, 2, 3], (1, 3)),
        ({"dtype": "i64", "mode": "const"}, 7, (1,)),
    ],
)
def test_field_shapes_and_dtypes(g, spec, value, shape):
    t = with_fields(g, {"f": spec}, [{"f": value}]).get_field("f")
    assert tuple(t.shape) == shape
    assert t.dtype == (torch.int64 if spec["dtype"] == "i64" else torch.float32)


def test_field_keys(g):
    enc = with_fields(
        g,
        {"r": {"dtype": "i64", "mode": "ragged_cat"}, "c": {"dtype": "i64", "mode": "cat"}},
        [{"r": [4, 5, 6], "c": [1]}],
    )
    assert [enc.has_field(k) for k in ("r", "r_ptr", "c", "c_ptr", "_ptr", "obj/x", "x", "obj/ptr")] == [
        True, True, True, False, False, False, False, False]
    # The offsets of a ragged field come as a copy; the values are lent.
    p1, p2 = enc.get_field("r_ptr"), enc.get_field("r_ptr")
    assert p1.tolist() == [0, 3] and p1.dtype == torch.int64 and p1.data_ptr() != p2.data_ptr()
    p1[1] = 0
    assert enc.get_field("r_ptr").tolist() == [0, 3]
    assert enc.get_field("r").data_ptr() == enc.get_field("r").data_ptr()
    for key in ("c_ptr", "obj/ptr", "x"):
        with pytest.raises(ValueError, match=f"^BatchEncoding.get_field unknown key '{key}'$"):
            enc.get_field(key)


def test_lent_tensor_writes_reach_the_record(g):
    enc = with_fields(g, {"w": {"dtype": "f32", "mode": "stack", "dim": 2}}, [{"w": [1.0, 2.0]}])
    enc.get_field("w")[0, 1] = 9.0
    assert enc.get_field("w").tolist() == [[1.0, 9.0]]


def test_cache_answers_and_stores_once_it_exists(g):
    enc = with_fields(g, {"w": {"dtype": "f32", "mode": "stack"}}, [{"w": 1.0}])
    assert enc.get_field("w") is not enc.get_field("w")
    enc.__dict__["__vantrel_tensor_cache__"] = {}
    first = enc.get_field("w")
    assert enc.get_field("w") is first and enc.__dict__["__vantrel_tensor_cache__"] == {"w": first}
    enc.set_field("w", 2.0)
    assert "__vantrel_tensor_cache__" not in enc.__dict__
    enc.__dict__["__vantrel_tensor_cache__"] = [1]
    with pytest.raises(ValueError, match="^BatchEncoding internal tensor cache must be a dict$"):
        enc.get_field("w")


def test_recorded_device_moves_exports(g):
    enc = with_fields(g, {"w": {"dtype": "f32", "mode": "stack"}}, [{"w": 1.0}])
    enc.__dict__["__vantrel_tensor_device__"] = torch.device("meta")
    assert enc.get_field("w").device.type == "meta"
    enc.__dict__["__vantrel_tensor_device__"] = None
    assert enc.get_field("w").device.type == "cpu"


LENT_AFTER_REPLACEMENT = """
import gc, numpy as np, torch, vantrel._graphhub as g
b = g.BatchBuilder()
b.register_field("w", {"dtype": "f32", "mode": "cat"})
b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
b.add_nodes("obj", 1)
n = 4096  # large enough for a buffer of its own, small enough to be free-filled
b.set_field("w", np.arange(n, dtype=np.float32).tolist())
b.set_field("r", list(range(n)))
enc = b.build()
lent = [enc.get_field("w"), torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["__graph__/r/ptr"]),
        torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["__graph__/r"])]
enc.set_field("w", [0.0] * n)
enc.set_fields({"r": ([1] * 8, [0, 8])})
for _ in range(3):
    junk = [bytearray(b"\\x00" * (4 * n)) for _ in range(64)]
    gc.collect()
assert lent[0].tolist() == np.arange(n, dtype=np.float32).tolist(), "field values"
assert lent[1].tolist() == [0, n], "ragged offsets"
assert lent[2].tolist() == list(range(n)), "ragged values"
del lent, enc
gc.collect()
print("intact")
"""


def test_lent_tensors_survive_field_replacement():
    # Reads of freed memory happen inside libtorch, which ASan does not instrument: under the
    # sanitizer build, freed memory is filled with 0xff so that such a read shows in the values.
    env = dict(os.environ)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [options, "max_free_fill_size=4096", "free_fill_byte=255"]))
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(LENT_AFTER_REPLACEMENT)], capture_output=True,
                         text=True, env=env)
    assert run.returncode == 0 and run.stdout.strip() == "intact", run.stderr
