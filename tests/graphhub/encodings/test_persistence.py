"""Persistence: the state dict, pickling, dumps/loads and save/load, with restricted loading,
checked payloads, atomic state replacement and atomic saves."""

import copy
import gc
import os
import pickle
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import torch


def one_graph(g, names=True):
    """obj with x (6 values, width 3), atom, an edge type, a STACK and a RAGGED_CAT field."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.set_schema_flag("flag", True)
    b.register_field("w", {"dtype": "f32", "mode": "stack", "dim": 2})
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("obj", 2)
    b.add_node_features("obj", "x", np.arange(6, dtype=np.float32).reshape(2, 3))
    b.add_nodes("atom", 1)
    b.add_edge("atom", "on", "obj", 0, 1)
    b.set_field("w", [1.0, 2.0])
    b.set_field("r", [7, 8, 9])
    if names:
        b.set_node_names("obj", ["a", "b"])
        b.set_object_names(["a", "b"])
    return b.build()


def record_state(enc):
    """The state without the Python attributes (pickles of equal tensors differ in storage keys)."""
    state = enc.__getstate__()
    state.pop("python_attrs", None)
    return state


def test_acceptance(g):
    enc = one_graph(g)
    enc.note = "hello"
    enc.to("cpu")
    assert "__vantrel_tensor_cache__" in enc.__dict__
    enc2 = pickle.loads(pickle.dumps(enc))
    assert type(enc2) is g.BatchEncoding and enc2.note == "hello"
    assert str(enc2.__dict__["__vantrel_tensor_device__"]) == "cpu"
    assert "__vantrel_tensor_cache__" not in enc2.__dict__ and enc2.schema_fingerprint() == enc.schema_fingerprint()
    assert enc2.dumps() == enc.dumps()
    st = enc.__getstate__()
    st["columns"]["obj/x"]["length"] -= 1
    with pytest.raises(ValueError, match="^Malformed f32 column payload$"):
        g.BatchEncoding.loads(pickle.dumps(st, 5))


def test_state_layout(g):
    enc = one_graph(g)
    st = enc.__getstate__()
    assert list(st) == ["format_version", "graph_kind", "num_graphs", "schema_flags", "node_feature_dims",
                        "graph_attrs", "graph_fields", "ptrs", "node_counts", "schema", "node_names",
                        "object_names", "columns"]
    assert st["columns"]["obj/x"] == {"dim": 3, "dtype": "f32", "length": 6,
                                      "raw": np.arange(6, dtype="<f4").tobytes()}
    assert st["columns"]["atom|on|obj/edge_index_0"]["raw"] == np.array([0], "<i8").tobytes()
    r = st["graph_fields"]["r"]
    assert list(r) == ["spec", "dtype", "length", "raw", "ptr"]
    assert (r["dtype"], r["length"], r["ptr"], r["spec"]["mode"]) == ("i64", 3, [0, 3], "ragged_cat")
    assert (st["node_names"], st["object_names"], st["ptrs"]) == ({"obj": ["a", "b"]}, ["a", "b"],
                                                                  {"obj": [0, 2], "atom": [0, 1]})
    assert g.BatchEncoding().__getstate__()["graph_fields"] == {}
    # Without metadata the names are left out, and an encoding without attributes writes no
    # "python_attrs".
    plain = pickle.loads(enc.dumps(include_metadata=False))
    assert (plain["node_names"], plain["object_names"]) == ({}, [])
    assert "python_attrs" not in plain


def test_round_trips(g, tmp_path):
    enc = one_graph(g)
    enc.meta = {"k": [1, 2]}
    loaded = g.BatchEncoding.loads(enc.dumps())
    assert loaded.dumps() == enc.dumps() and loaded.meta == {"k": [1, 2]} and loaded.meta is not enc.meta
    assert copy.deepcopy(enc).dumps() == enc.dumps()
    assert enc.__reduce_ex__(2) == enc.__reduce__()
    func, (payload,) = enc.__reduce__()
    assert func.__name__ == "_batch_encoding_from_payload" and payload == enc.dumps(True)

    path = str(tmp_path / "enc.bin")
    enc.save(path)
    saved = g.BatchEncoding.load(path)
    state = saved.__getstate__()
    assert (state["node_names"], state["object_names"]) == ({}, []) and saved.meta == {"k": [1, 2]}
    enc.save(path, include_metadata=True)
    assert open(path, "rb").read() == enc.dumps()
    st = enc.__getstate__()
    del st["graph_fields"]
    assert g.BatchEncoding.loads(pickle.dumps(st, 5)).keys() == ["meta"]


def many_featureless_graphs(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    for _ in range(5000):
        b.add_nodes("t", 1000)
        b.next_graph()
    return b.build()


def many_featureless_nodes(g):
    b = g.BatchBuilder()
    b.set_graph_kind("homo")
    b.add_nodes("node", 5_000_000)
    b.next_graph()
    return b.build()


def unused_widest_features(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.add_nodes("t", 2)
    b.next_graph()
    state = b.build().__getstate__()
    state["node_feature_dims"]["u"] = 2**31 - 1
    return g.BatchEncoding.loads(pickle.dumps(state, 5))


ROADS = {
    "pickle": lambda g, enc, path: pickle.loads(pickle.dumps(enc)),
    "dumps": lambda g, enc, path: g.BatchEncoding.loads(enc.dumps()),
    "save": lambda g, enc, path: (enc.save(path), g.BatchEncoding.load(path))[1],
}


@pytest.mark.parametrize("make", [many_featureless_graphs, many_featureless_nodes, unused_widest_features])
def test_large_records_the_builder_makes_load_again(g, tmp_path, make):
    """Nodes that no vector holds and declared widths are part of what a record says: however
    large, what is written loads again."""
    enc = make(g)
    for name, road in ROADS.items():
        loaded = road(g, enc, str(tmp_path / "enc.bin"))
        assert (loaded.num_graphs, loaded.num_nodes) == (enc.num_graphs, enc.num_nodes), name
        assert loaded.node_feature_dims == enc.node_feature_dims, name


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's operator new ends the process on an allocation it cannot serve")
def test_a_declared_width_is_made_or_refused_when_nodes_come(g):
    """A builder that takes on a record's declared width makes the zero features it implies, or
    raises MemoryError where no allocator can serve them, before its export takes anything."""
    b = g.BatchBuilder()
    b.load_from_batch_encoding(unused_widest_features(g))
    b.add_nodes("u", 4096)
    before = b.build().dumps()
    with pytest.raises(MemoryError, match="zero features of node type 'u' \\(4096 rows of width 2147483647\\)"):
        b.build_pyg()
    assert b.build().dumps() == before


def test_payload_is_the_pickled_state(g, tmp_path):
    # dumps and save write large vectors from the record's memory; the bytes must be those of
    # pickling the state itself, empty and large vectors included.
    b = g.BatchBuilder()
    b.register_field("e", {"dtype": "i64", "mode": "cat"})
    b.register_field("big", {"dtype": "f32", "mode": "cat"})
    b.add_nodes("obj", 1 << 16)
    b.add_node_features("obj", "x", np.ones((1 << 16, 4), np.float32))
    b.set_field("big", np.arange(1 << 16, dtype=np.float32))
    enc = b.build()
    st = enc.__getstate__()
    st["columns"]["none/x"] = {"dim": 1, "dtype": "f32", "length": 0, "raw": b""}
    enc.__setstate__(st)
    assert enc.dumps() == pickle.dumps(enc.__getstate__(), 5)
    path = tmp_path / "enc.bin"
    enc.save(str(path), include_metadata=True)
    assert path.read_bytes() == enc.dumps()


def test_views_of_the_record_do_not_outlive_dumps(g):
    found = []

    class Finder:
        def __reduce__(self):
            # Reached while the state is pickled: its "raw" values refer to the record's memory.
            found.extend(o["columns"]["obj/x"]["raw"] for o in gc.get_objects()
                         if type(o) is dict and "format_version" in o and "columns" in o)
            return int, (1,)

    enc = one_graph(g)
    enc.finder = Finder()
    gc.collect()  # states left in the cyclic garbage of earlier tests are not this one's
    enc.dumps()
    enc.__setstate__(g.BatchEncoding().__getstate__())
    assert found and all(isinstance(v, pickle.PickleBuffer) for v in found)
    with pytest.raises(ValueError, match="released"):
        found[0].raw()


def test_loaded_state_feeds_every_reader(g):
    st = one_graph(g).__getstate__()
    st.update(ptrs={}, node_counts={"obj": 2, "atom": 1, "pred": 0}, graph_attrs={"level": 3, "target_names": ["t"]})
    enc = g.BatchEncoding.loads(pickle.dumps(st, 5))
    tensors = enc.as_dict()["tensors"]
    assert [k for k in tensors if k.endswith(("/ptr", "/batch"))] == ["atom/ptr", "atom/batch", "obj/ptr", "obj/batch",
                                                                      "__graph__/r/ptr"]
    view = enc.as_hetero()
    assert view.ptr_dict["obj"].tolist() == [0, 2] and view.batch_dict["obj"].tolist() == [0, 0]
    assert "pred" not in view.ptr_dict and enc.level == 3 and enc.graph_attrs["target_names"] == ["t"]


def column(st):
    return st["columns"]["obj/x"]


def field(st):
    return st["graph_fields"]["w"]


@pytest.mark.parametrize("change, error, message", [
    (lambda st: st.update(format_version=2), ValueError, "^Unsupported BatchEncoding format version$"),
    (lambda st: st.pop("format_version"), KeyError, "format_version"),
    (lambda st: st.update(num_graphs="two"), ValueError, r"^Failed to parse state\['num_graphs'\]: "),
    (lambda st: st.pop("graph_kind"), ValueError, r"^Failed to parse state\['graph_kind'\]: "),
    (lambda st: st.update(schema_flags={"flag": 1}), ValueError, r"^Failed to parse state\['schema_flags'\]: "),
    (lambda st: st.update(node_feature_dims={"obj": 2**40}), ValueError,
     r"^Failed to parse state\['node_feature_dims'\] entry: "),
    (lambda st: st.update(graph_attrs={"a": 1.5}), ValueError, r"^Failed to parse state\['graph_attrs'\] entry: "),
    (lambda st: st.update(ptrs={"obj": "0,2"}), ValueError, r"^Failed to parse state\['ptrs'\] entry: "),
    (lambda st: st.update(node_counts=[]), ValueError, r"^Failed to parse state\['node_counts'\]: "),
    (lambda st: st["schema"].update(node_types=5), ValueError, r"^Failed to parse state\['schema'\]: "),
    # Read up to the NUL, the flag would come back as another one.
    (lambda st: st["schema"]["flags"].update({"n\x00ul": True}), ValueError,
     r"^Failed to parse state\['schema'\]: Invalid schema flag 'n\\x00ul': must not contain a NUL character$"),
    (lambda st: st.update(node_names={"obj": [1]}), ValueError, r"^Failed to parse state\['node_names'\] entry: "),
    (lambda st: st.update(object_names="ab"), ValueError, r"^Failed to parse state\['object_names'\]: "),
    (lambda st: st.pop("columns"), ValueError, r"^Failed to parse state\['columns'\]: "),
    (lambda st: st.update(python_attrs=5), ValueError, r"^Failed to parse state\['python_attrs'\]: "),
    (lambda st: field(st).update(dtype="float32"), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Unsupported graph field dtype payload$"),
    (lambda st: field(st).update(length=2**62), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Malformed graph field f32 payload$"),
    (lambda st: st["graph_fields"].update(i={**st["graph_fields"]["r"], "length": 2**61, "raw": b""}), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Malformed graph field i64 payload$"),
    (lambda st: field(st).update(length=-1), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Malformed graph field f32 payload$"),
    (lambda st: field(st).update(raw=bytearray(8)), ValueError, r"^Failed to parse state\['graph_fields'\]: "),
    (lambda st: column(st).update(dtype="f64"), ValueError, "^Unsupported BatchEncoding column dtype$"),
    (lambda st: column(st).update(length=2**62, raw=b""), ValueError, "^Malformed f32 column payload$"),
    (lambda st: st["columns"]["atom|on|obj/edge_index_0"].update(length=2**61 + 1), ValueError,
     "^Malformed i64 column payload$"),
    (lambda st: column(st).pop("raw"), KeyError, "raw"),
    # Keys read well that disagree with each other.
    (lambda st: field(st)["spec"].update(dim=0), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Graph field 'w' requires dim > 0$"),
    (lambda st: st["graph_fields"]["r"].update(ptr=[0, 99]), ValueError,
     r"^Failed to parse state\['graph_fields'\]: Graph field 'r' RAGGED_CAT ptr\[-1\] must equal value rows$"),
    (lambda st: st["ptrs"].update(obj=[0, 5]), ValueError,
     r"^Failed to parse state\['ptrs'\]: ptr of node type 'obj' must end at its node count$"),
])
def test_malformed_states_change_nothing(g, change, error, message):
    enc = one_graph(g)
    enc.note = "kept"
    before, attrs = enc.dumps(), dict(enc.__dict__)
    st = enc.__getstate__()
    change(st)
    with pytest.raises(error, match=message):
        enc.__setstate__(st)
    assert enc.dumps() == before and enc.__dict__ == attrs
    with pytest.raises(error, match=message):
        g.BatchEncoding.loads(pickle.dumps(st, 5))


def test_state_writer_and_loader_texts(g):
    with pytest.raises(ValueError, match="^BatchEncoding state extraction called with invalid instance$"):
        g.BatchEncoding.__getstate__(g.BatchEncoding.__new__(g.BatchEncoding))
    with pytest.raises(ValueError, match="^BatchEncoding payload does not hold a state dict$"):
        g.BatchEncoding.loads(pickle.dumps([1]))
    with pytest.raises(TypeError):
        g.BatchEncoding.loads("not bytes")


class RunsCommand:
    def __init__(self, marker):
        self.marker = marker

    def __reduce__(self):
        return os.system, (f"touch {self.marker}",)


def test_loading_refuses_foreign_globals(g, tmp_path):
    marker = tmp_path / "ran"
    enc = one_graph(g)
    enc.attack = RunsCommand(marker)
    payload = enc.dumps()
    path = str(tmp_path / "enc.bin")
    enc.save(path)
    for load in (lambda: g.BatchEncoding.loads(payload), lambda: g.BatchEncoding.load(path)):
        with pytest.raises(pickle.UnpicklingError, match=r"system"):
            load()
    assert not marker.exists()
    # The caller may trust a payload; an outer pickle.loads is trusted already.
    enc.attack = __import__("fractions").Fraction(1, 3)
    with pytest.raises(pickle.UnpicklingError, match=r"fractions.Fraction"):
        g.BatchEncoding.loads(enc.dumps())
    assert g.BatchEncoding.loads(enc.dumps(), trusted=True).attack == enc.attack
    enc.save(path)
    assert g.BatchEncoding.load(path, trusted=True).attack == enc.attack
    assert pickle.loads(pickle.dumps(enc)).attack == enc.attack


def test_ordinary_attributes_load_without_trust(g):
    first, second = one_graph(g), one_graph(g)
    first.score, second.score = 1.0, 2.0
    first.label, second.label = torch.tensor([1, 2]), torch.tensor([3])
    spec = {"score": {"dtype": "f32", "mode": "stack"}}
    batch = g.batch_encodings([first, second], collate_spec=spec)
    batch.to("cpu")
    batch.array = np.arange(4).reshape(2, 2)
    batch.names = np.array(["a", "bc"])
    batch.scalar = np.float32(0.5)
    # Strided arrays pickle through their state, dtypes and NumPy's classes by themselves.
    batch.numpy = [np.arange(8, dtype=">i4")[::3], np.dtype("<U3"), np.dtype, np.ndarray]
    loaded = g.BatchEncoding.loads(batch.dumps())
    assert record_state(loaded) == record_state(batch) and loaded.keys() == batch.keys()
    assert torch.equal(loaded.score, torch.tensor([1.0, 2.0])) and [t.tolist() for t in loaded.label] == [[1, 2], [3]]
    assert np.array_equal(loaded.array, batch.array) and list(loaded.names) == ["a", "bc"] and loaded.scalar == 0.5
    strided, *rest = loaded.numpy
    assert strided.tolist() == [0, 3, 6] and rest == [np.dtype("<U3"), np.dtype, np.ndarray]
    assert loaded.collate_spec() == batch.collate_spec()


def test_save_keeps_the_permissions_open_would_give(g, tmp_path):
    enc = one_graph(g)
    with open(tmp_path / "plain", "wb"):
        pass
    enc.save(str(tmp_path / "new"))
    assert stat.S_IMODE(os.stat(tmp_path / "new").st_mode) == stat.S_IMODE(os.stat(tmp_path / "plain").st_mode)
    existing = tmp_path / "existing"
    existing.write_bytes(b"old")
    os.chmod(existing, 0o640)
    enc.save(str(existing))
    assert stat.S_IMODE(os.stat(existing).st_mode) == 0o640 and existing.read_bytes() == enc.dumps(False)
    link = tmp_path / "link"
    link.symlink_to(existing)
    enc.save(str(link), include_metadata=True)
    assert link.is_symlink() and existing.read_bytes() == enc.dumps()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["existing", "link", "new", "plain"]


def test_a_folder_that_takes_no_new_files(g, tmp_path, monkeypatch):
    import vantrel._atomic_file as atomic_file

    def refused(target):
        raise PermissionError(13, "Permission denied", target)

    monkeypatch.setattr(atomic_file, "_create_beside", refused)
    enc = one_graph(g)
    existing = tmp_path / "existing"
    existing.write_bytes(b"old")
    enc.save(str(existing))
    assert existing.read_bytes() == enc.dumps(False)
    with pytest.raises(PermissionError):
        enc.save(str(tmp_path / "new"))


SAVE_OVER_LIMIT = """
import os, resource, signal, sys, numpy as np, vantrel._graphhub as g
path, limit = sys.argv[1], int(sys.argv[2])
b = g.BatchBuilder()
b.add_nodes("obj", limit // 16)
b.add_node_features("obj", "x", np.ones((limit // 16, 8), np.float32))
enc = b.build()
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
try:
    enc.save(path)
except OSError as e:
    print("OSError", e.errno)
"""


def test_a_failed_save_leaves_the_old_file(tmp_path):
    path = tmp_path / "enc.bin"
    path.write_bytes(b"old content")
    run = subprocess.run([sys.executable, "-c", SAVE_OVER_LIMIT, str(path), str(1 << 20)], capture_output=True,
                         text=True, timeout=120)
    assert run.stdout.strip() == f"OSError {__import__('errno').EFBIG}", run.stderr
    assert path.read_bytes() == b"old content" and [p.name for p in tmp_path.iterdir()] == ["enc.bin"]


LENT_ACROSS_SETSTATE = """
import gc, numpy as np, torch, vantrel._graphhub as g
n = 4096  # large enough for a buffer of its own, small enough to be free-filled
def make(value):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("w", {"dtype": "f32", "mode": "cat"})
    b.add_nodes("obj", n)
    b.add_node_features("obj", "x", np.full((n, 1), value, np.float32))
    b.set_field("w", [value] * n)
    return b.build()
enc = make(1.0)
view = enc.as_hetero()
lent = [enc.get_field("w"), torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["obj/x"]), view.x_dict["obj"]]
capsule = enc.as_dict()["tensors"]["__graph__/w"]
enc.__setstate__(make(2.0).__getstate__())
enc.set_field("w", [3.0] * n)
for _ in range(3):
    junk = [bytearray(b"\\x00" * (4 * n)) for _ in range(64)]
    gc.collect()
late = torch.utils.dlpack.from_dlpack(capsule)
for t in lent + [late]:
    assert (t == 1.0).all(), t
assert view.x_dict["obj"] is lent[2] and view.get_field("w").tolist() == [3.0] * n
assert enc.as_hetero().x_dict["obj"].tolist() == [[2.0]] * n
del lent, late, capsule, view, enc
gc.collect()
print("intact")
"""


def test_lent_tensors_survive_state_replacement():
    # Reads of freed memory happen inside libtorch, which ASan does not instrument: freed
    # memory is filled with 0xff so that such a read shows in the values.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "max_free_fill_size=4096",
                                                 "free_fill_byte=255"]))
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(LENT_ACROSS_SETSTATE)], capture_output=True, text=True,
                         env=env, timeout=120)
    assert run.returncode == 0 and run.stdout.strip() == "intact", run.stderr


SAVE_WHILE_REPLACED = """
import os, sys, threading, numpy as np, vantrel._graphhub as g
b = g.BatchBuilder()
b.add_nodes("obj", 1)
b.add_node_features("obj", "x", np.ones((1, 1 << 24), np.float32))  # a mapping of its own, unmapped when freed
enc = b.build()
expected = enc.dumps(False)
fifo = sys.argv[1]
os.mkfifo(fifo)
received = []
def read():
    with open(fifo, "rb") as f:
        head = f.read(1 << 16)
        # The writer waits inside a write from the column's buffer, without the interpreter lock.
        enc.__setstate__(g.BatchEncoding().__getstate__())
        received.append(head + f.read())
reader = threading.Thread(target=read)
reader.start()
enc.save(fifo)
reader.join()
assert received[0] == expected, "payload changed while written"
assert enc.num_nodes == 0
print("intact")
"""


def test_a_record_replaced_while_saving_keeps_the_bytes_being_written(tmp_path):
    env = dict(os.environ)
    # Under the sanitizer freed memory stays mapped; filled with 0xff, a write from it shows.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), f"max_free_fill_size={1 << 26}",
                                                 "free_fill_byte=255"]))
    run = subprocess.run([sys.executable, "-c", SAVE_WHILE_REPLACED, str(tmp_path / "pipe")], capture_output=True,
                         text=True, env=env, timeout=120)
    assert run.returncode == 0 and run.stdout.strip() == "intact", run.stderr


class OneGraphs(torch.utils.data.Dataset):
    def __init__(self, g):
        self.g = g

    def __len__(self):
        return 6

    def __getitem__(self, i):
        b = self.g.BatchBuilder()
        b.set_graph_kind("hetero")
        b.register_field("w", {"dtype": "f32", "mode": "stack"})
        b.add_nodes("obj", i + 1)
        b.add_node_features("obj", "x", np.full((i + 1, 2), i, np.float32))
        b.add_edge("obj", "near", "obj", 0, i)
        b.set_field("w", float(i))
        enc = b.build()
        enc.label = i
        enc.meta = {"name": f"s{i}"}
        return enc


def test_encodings_cross_worker_processes(g):
    data = OneGraphs(g)
    loader = torch.utils.data.DataLoader(data, batch_size=4, num_workers=2, collate_fn=g.batch_encodings)
    batches = list(loader)
    expected = [g.batch_encodings([data[i] for i in range(j, min(j + 4, len(data)))]) for j in range(0, len(data), 4)]
    assert [b.num_graphs for b in batches] == [4, 2]
    assert [b.dumps() for b in batches] == [e.dumps() for e in expected]
