"""Crafted payloads: loading never crashes, never reads a pointer from the payload and never
hands on a record whose parts disagree, and loading allocates only in proportion to the
payload: what a record merely declares is made when a reader asks for it.

The table runs in child processes, since a regression may crash the interpreter; a mutation
property test then runs every reader on damaged dumps() outputs of varied encodings."""

import base64
import json
import os
import pickle
import pickletools
import re
import subprocess
import sys

import numpy as np
import pytest
import torch
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from vantrel import _restricted_pickle as restricted_pickle

from ..semantic.conftest import Blocksworld, builder_road, small_dag

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
INT64_MIN = -(2**63)


def inline(obj):
    """The pickle opcodes that push `obj`, without protocol header and STOP."""
    return pickletools.optimize(pickle.dumps(obj, 3))[2:-1]


def dtype_ops(spec, state):
    """numpy.dtype(spec, False, True) with `state` set on it, as NumPy pickles a dtype."""
    return b"cnumpy\ndtype\n" + inline((spec, False, True)) + b"R" + inline(state) + b"b"


PLAIN_STATE = (3, "<", None, None, None, -1, -1, 0)
# An object dtype whose state clears the flag that marks its items as references.
OBJECT_WITHOUT_FLAGS = dtype_ops("O8", (3, "|", None, None, None, -1, -1, 0))


def with_ops(state, key, ops):
    """The state pickled (protocol 3, no frames) with ops in place of state[key]'s value."""
    marker = "@crafted@"
    state[key] = marker
    payload = pickle.dumps(state, 3)
    encoded = inline(marker)
    assert payload.count(encoded) == 1
    return payload.replace(encoded, ops)


def frombuffer_ops(dtype):
    return b"cnumpy._core.numeric\n_frombuffer\n(" + inline(b"A" * 8) + dtype + inline((1,)) + inline("C") + b"tR"


def reconstruct_ops(dtype):
    return (b"cnumpy._core.multiarray\n_reconstruct\ncnumpy\nndarray\n" + inline((0,)) + inline(b"b") + b"\x87R("
            + inline(1) + inline((1,)) + dtype + inline(False) + inline(b"A" * 8) + b"tb")


def homo_one_graph(g):
    """Three nodes with x, edges (0, 1), (1, 1), (2, 0) with one attribute each."""
    b = g.BatchBuilder()
    b.set_graph_kind("homo")
    b.add_nodes("n", 3)
    b.add_node_features("n", "x", np.arange(6, dtype=np.float32).reshape(3, 2))
    b.add_edges("n", "e", "n", np.array([0, 1, 2]), np.array([1, 1, 0]))
    b.add_edge_features("n", "e", "n", "edge_attr", np.array([[1.0], [2.0], [3.0]], np.float32))
    return b.build()


def hetero_two_graphs(g):
    """obj with x and names, atom, (atom, on, obj) with edge_attr, a STACK, a RAGGED_CAT and a
    CAT field with node offsets, graph attributes and Python attributes of every allowed kind."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.set_schema_flag("flag", True)
    b.register_field("w", {"dtype": "f32", "mode": "stack", "dim": 2})
    b.register_field("r", {"dtype": "i64", "mode": "ragged_cat"})
    b.register_field("o", {"dtype": "i64", "mode": "cat", "inc": {"kind": "node_offset", "node_type": "obj"}})
    for i in range(2):
        if i:
            b.next_graph()
        b.add_nodes("obj", 2 + i)
        b.add_node_features("obj", "x", np.full((2 + i, 3), i, np.float32))
        b.set_node_names("obj", [f"o{i}{j}" for j in range(2 + i)])
        b.add_nodes("atom", 1)
        b.add_edges("atom", "on", "obj", np.array([0, 0]), np.array([0, 1]))
        b.add_edge_features("atom", "on", "obj", "edge_attr", np.ones((2, 2), np.float32))
        b.set_field("w", [1.0, float(i)])
        b.set_field("r", list(range(i + 1)))
        b.set_field("o", [0, 1])
    b.set_object_names(["p", "q"])
    enc = b.build()
    state = enc.__getstate__()
    state["graph_attrs"] = {"level": 3, "target_names": ["t0", "t1"], "tags": ["a", "b"]}
    enc.__setstate__(state)
    enc.note = {"array": np.arange(4).reshape(2, 2).T, "scalar": np.float32(0.5), "dtype": np.dtype(">i2"),
                "tensor": torch.tensor([1, 2]), "device": torch.device("cpu"), "names": np.array(["a", "bc"])}
    return enc


def nodes_only(g, count=4):
    b = g.BatchBuilder()
    b.add_nodes("t", count)
    return b.build()


def collated(g):
    parts = []
    for i in range(3):
        enc = homo_one_graph(g)
        enc.label = i
        parts.append(enc)
    return g.batch_encodings(parts, collate_spec={"label": {"dtype": "i64", "mode": "stack"}})


def semantic(g, name):
    """A batch of three states (or transition graphs) from one of the six Semantic engines."""
    bw = Blocksworld(g)
    states = [bw.state(), bw.state(objects=("a", "b", "c", "d"))]
    engines = {
        "flat": lambda: bw.engine(export_node_names=True, target_sources=["goals"]).encode_batch(states),
        "colour": lambda: g.SemanticColorEncoderEngine(
            bw.predicates, g.SemanticColorEncoderConfig(edge_features=True)).encode_batch(states),
        "hgraph": lambda: g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions).encode_batch(states),
        "successor": lambda: g.SemanticSuccessorHGraphEncoderEngine(bw.predicates, bw.actions).encode_batch(
            states, states),
        "horizon": lambda: g.SemanticHorizonHGraphEncoderEngine(bw.predicates, bw.actions).encode_batch(
            [small_dag(g, bw)]),
        "flat_horizon": lambda: g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions).encode_batch(
            [small_dag(g, bw), small_dag(g, bw)]),
        # Flat batches with some of the flat fields: without the relation tables, without graphs
        # (tables only), and joined from single encodings.
        "flat from a builder": lambda: builder_road(g, bw.engine(target_sources=["goals"]), states, "flat"),
        "flat without graphs": lambda: bw.engine().encode_batch([]),
        "flat collated": lambda: g.batch_encodings([bw.engine(target_sources=["goals"]).encode(s) for s in states]),
    }
    return engines[name]()


SEMANTIC = ("flat", "colour", "hgraph", "successor", "horizon", "flat_horizon", "flat from a builder",
            "flat without graphs", "flat collated")
PRODUCERS = {"hetero builder": hetero_two_graphs, "homo builder": homo_one_graph, "nodes only": nodes_only,
             "batch_encodings": collated, **{name: (lambda g, n=name: semantic(g, n)) for name in SEMANTIC}}


def same_content(payload, other):
    """Payloads of the same content: equal bytes, or, where Python attributes hold tensors
    (whose pickles name a new storage each time), equal states and attribute names."""
    if payload == other:
        return True
    state, other_state = pickle.loads(payload), pickle.loads(other)
    attrs, other_attrs = state.pop("python_attrs", {}), other_state.pop("python_attrs", {})
    return state == other_state and attrs.keys() == other_attrs.keys()


def read_everything(g, enc):
    """Every reader that hands a record's vectors on: PyG objects, raw capsules, views, a
    builder loaded with it or extended by it, collation and the payload."""
    for as_batch in (None, True):
        enc.as_pyg(as_batch=as_batch)
    for capsule in enc.as_dict()["tensors"].values():
        torch.utils.dlpack.from_dlpack(capsule).sum()
    if enc.graph_kind == "hetero":
        view = enc.as_hetero()
        tensors = [t for name in ("x_dict", "edge_index_dict", "edge_attr_dict", "ptr_dict", "batch_dict")
                   for t in getattr(view, name).values()]
    elif enc.graph_kind in ("homo", "flat"):
        view = enc.as_homo()
        tensors = [getattr(view, name) for name in ("x", "edge_index", "edge_attr", "ptr", "batch")]
    else:
        tensors = []
    for tensor in tensors:
        if tensor is not None:
            tensor.sum()
    b = g.BatchBuilder()
    b.load_from_batch_encoding(enc)
    b.build_pyg()
    b.append_batch_encoding(enc)
    if enc.num_graphs == 1:
        g.batch_encodings([enc, enc]).as_pyg()
    enc.dumps()


def crafted(base, change):
    def make(g):
        state = base(g).__getstate__()
        change(state)
        return pickle.dumps(state, 5)

    return make


def raw(payload):
    return lambda g: payload


def spliced(key, ops):
    return lambda g: with_ops(nodes_only(g).__getstate__(), key, ops)


def set_edge_part(part, values):
    def change(state):
        column = state["columns"][f"n|e|n/edge_index_{part}"]
        column.update(length=len(values), raw=np.array(values, "<i8").tobytes())

    return change


def flat_states(g, count=1):
    """A flat batch of `count` equal states, each of 16 tuples with 22 arguments over 6 nodes and
    2 targets."""
    bw = Blocksworld(g)
    engine = bw.engine(target_sources=["goals"], ignore_zero_arity_relations=False)
    return engine.encode_batch([bw.state()] * count)


def set_flat_field(key, values=None, at=None, value=None):
    """Replaces the values of a flat field, or one of them."""
    def change(state):
        field = state["graph_fields"][key]
        held = np.frombuffer(field["raw"], "<i8").copy()
        if values is None:
            held[at] = value
        new = held if values is None else np.array(values, "<i8")
        field.update(length=len(new), raw=new.tobytes())

    return change


def f32_tuple_relation(state):
    field = state["graph_fields"]["flat_tuple_relation"]
    field["spec"]["dtype"] = "f32"
    field.update(dtype="f32", raw=np.zeros(field["length"], "<f4").tobytes())


def one_row_of_attrs(state):
    state["columns"]["n|e|n/edge_attr"].update(dim=0)


UNPICKLING = pickle.UnpicklingError.__name__
PARSE = r"^Failed to parse state\['{}'\]: .*"
# name: (payload maker, exception class name, message pattern); "ok" rows must load and read.
CASES = {
    # Pickled dtypes that would make NumPy read payload bytes as object pointers.
    "object scalar": (raw(b"\x80\x03cnumpy._core.multiarray\nscalar\n" + OBJECT_WITHOUT_FLAGS + inline(b"A" * 8)
                          + b"\x86R."), UNPICKLING, "dtype 'O8' \\(Python objects\\)"),
    "object array in object_names": (spliced("object_names", frombuffer_ops(OBJECT_WITHOUT_FLAGS)), UNPICKLING,
                                     "dtype 'O8'"),
    "object array rebuilt from its state": (spliced("python_attrs", reconstruct_ops(OBJECT_WITHOUT_FLAGS)),
                                            UNPICKLING, "dtype 'O8'"),
    "object field of a record dtype": (spliced("object_names", frombuffer_ops(dtype_ops("O8,i8", PLAIN_STATE))),
                                       UNPICKLING, "dtype 'O8,i8'"),
    "fields set on a plain dtype": (spliced("object_names", frombuffer_ops(
        dtype_ops("f8", (3, "<", None, ("a",), {"a": ("O8", 0)}, 8, 8, 1)))), UNPICKLING, "compound dtype"),
    "ndarray called with an object dtype": (spliced("python_attrs", b"cnumpy\nndarray\n" + inline(((1,), "O"))
                                                    + b"R"), UNPICKLING, "calls numpy.ndarray"),
    "object flag on a float dtype is ignored": (
        spliced("python_attrs", b"(" + inline("a") + frombuffer_ops(dtype_ops("f8", (3, "<", None, None, None, -1, -1,
                                                                                     63))) + b"d"), "ok", ""),
    # A homogeneous one-graph encoding whose edge attributes do not match its edges reaches
    # the reverse-edge step of as_pyg only if loading lets it through.
    "edge_attr rows of a homo graph": (crafted(homo_one_graph, one_row_of_attrs), "ValueError",
                                       PARSE.format("columns") + "column 'n\\|e\\|n/edge_attr' must be f32"),
    # Records whose parts disagree.
    "edge index beyond the nodes": (crafted(homo_one_graph, set_edge_part(0, [1000, 0, 0])), "ValueError",
                                    PARSE.format("columns") + "edge index 1000 .* for 3 nodes of type 'n'"),
    "negative edge index": (crafted(homo_one_graph, set_edge_part(1, [0, -1, 0])), "ValueError",
                            PARSE.format("columns") + "edge index -1 "),
    "smallest edge index": (crafted(homo_one_graph, set_edge_part(1, [0, INT64_MIN, 0])), "ValueError",
                            PARSE.format("columns") + f"edge index {INT64_MIN} "),
    "feature rows beyond the nodes": (crafted(homo_one_graph, lambda s: s["columns"]["n/x"].update(dim=1)),
                                      "ValueError", PARSE.format("columns") + "column 'n/x' must hold one row per"),
    "edge attribute rows beyond the edges": (crafted(hetero_two_graphs, lambda s: s["columns"][
        "atom|on|obj/edge_attr"].update(dim=1)), "ValueError", PARSE.format("columns") + "one row per edge"),
    "decreasing ptr": (crafted(hetero_two_graphs, lambda s: s["ptrs"].update(obj=[0, 3, 2])), "ValueError",
                       PARSE.format("ptrs") + "ptr of node type 'obj' must not decrease"),
    "ptr short of the node count": (crafted(hetero_two_graphs, lambda s: s["ptrs"].update(obj=[0, 2, 4])),
                                    "ValueError", PARSE.format("ptrs") + "must end at its node count"),
    "names beyond the nodes": (crafted(hetero_two_graphs, lambda s: s["node_names"]["obj"].append("z")), "ValueError",
                               PARSE.format("node_names") + "one name per node"),
    "stack field of another graph count": (crafted(hetero_two_graphs, lambda s: s["graph_fields"]["w"].update(
        length=6, raw=bytes(24))), "ValueError", PARSE.format("graph_fields") + "Graph field 'w' STACK expects rows"),
    "ptr beyond the nodes": (crafted(nodes_only, lambda s: s.update(num_graphs=2, ptrs={"t": [0, 2**27, 2**27]})),
                             "ValueError", PARSE.format("ptrs") + "must end at its node count"),
    # Flat fields that disagree with the tuples, tables and nodes the record holds; as_pyg would
    # size the graph of each tuple by the counts.
    **{f"flat_num_tuples {counts}": (crafted(lambda g, n=len(counts): flat_states(g, n),
                                             set_flat_field("flat_num_tuples", counts)), "ValueError",
                                     PARSE.format("graph_fields") + message)
       for counts, message in [
           ([2**28], "flat_num_tuples does not sum to the 16 entries of flat_tuple_relation"),
           ([2**62, 2**62], "flat_num_tuples does not sum to the 32 entries of flat_tuple_relation"),
           ([2**63 - 1, 2**63 - 1], "flat_num_tuples does not sum to the 32 entries"),
           ([-3], "flat_num_tuples holds a negative count"),
           ([0], "flat_num_tuples does not sum to the 16 entries"),
           ([24, -8], "flat_num_tuples holds a negative count")]},
    "flat_num_tuples of another graph count": (crafted(flat_states, set_flat_field("flat_num_tuples", [8, 8])),
                                               "ValueError", PARSE.format("graph_fields")
                                               + "Graph field 'flat_num_tuples' STACK expects rows == num_graphs"),
    # Declared concatenated, the counts pass the field's own check and meet the flat one.
    "flat_num_tuples concatenated": (crafted(flat_states, lambda s: (
        set_flat_field("flat_num_tuples", [8, 8])(s), s["graph_fields"]["flat_num_tuples"]["spec"].update(
            mode="cat"))), "ValueError", PARSE.format("graph_fields") + "flat_num_tuples has 2 entries for 1 graphs"),
    "flat_num_args short of the arguments": (crafted(flat_states, set_flat_field("flat_num_args", [21])), "ValueError",
                                             PARSE.format("graph_fields")
                                             + "flat_num_args does not sum to the 22 entries of flat_tuple_args"),
    "tuple relation beyond the tables": (crafted(flat_states, set_flat_field("flat_tuple_relation", at=0,
                                                                             value=2**40)),
                                         "ValueError", PARSE.format("graph_fields")
                                         + r"flat_tuple_relation holds ids outside 0\.\.\d+$"),
    "tuple arguments that do not follow each other": (
        crafted(flat_states, set_flat_field("flat_tuple_arg_start", at=1, value=2**40)), "ValueError",
        PARSE.format("graph_fields") + "flat_tuple_arg_start does not match the encoded arities of the tuples"),
    "tuple argument beyond the nodes": (crafted(flat_states, set_flat_field("flat_tuple_args", at=0, value=6)),
                                        "ValueError", PARSE.format("graph_fields")
                                        + r"flat_tuple_args holds node indices outside 0\.\.5$"),
    "smallest tuple argument": (crafted(flat_states, set_flat_field("flat_tuple_args", at=-1, value=INT64_MIN)),
                                "ValueError", PARSE.format("graph_fields") + "flat_tuple_args holds node indices"),
    "target beyond the nodes": (crafted(flat_states, set_flat_field("target_index", at=1, value=6)), "ValueError",
                                PARSE.format("graph_fields") + r"target_index holds node indices outside 0\.\.5$"),
    "f32 tuple relations": (crafted(flat_states, f32_tuple_relation), "ValueError",
                            PARSE.format("graph_fields") + "flat field 'flat_tuple_relation' must hold i64 values"),
    "relation tables that disagree": (crafted(flat_states, lambda s: s["graph_attrs"]["flat_relation_names"].pop()),
                                      "ValueError", PARSE.format("graph_attrs")
                                      + r"flat relation tables disagree: \d+ names but \d+ encoded arities"),
    "relation names of another kind": (crafted(flat_states, lambda s: s["graph_attrs"].update(
        flat_relation_names=[1, 2])), "ValueError", PARSE.format("graph_attrs")
        + "graph attr 'flat_relation_names' must be a list of str"),
    "negative encoded arity": (crafted(flat_states, lambda s: s["graph_attrs"]["flat_relation_encoded_arities"]
                                       .__setitem__(0, -1)), "ValueError", PARSE.format("graph_attrs")
                               + "flat_relation_encoded_arities holds a negative arity"),
}

CHILD = """
import json, resource, sys
sys.path.insert(0, sys.argv[1])
import vantrel._graphhub as g
from tests.graphhub.encodings import test_crafted_payloads as t

def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

t.read_everything(g, t.homo_one_graph(g))  # what the readers import is not a case's growth
for name in sys.argv[2:]:
    print(json.dumps(["start", name]), flush=True)
    make = t.CASES[name][0]
    payload = make(g)
    before = peak_mb()
    try:
        t.read_everything(g, g.BatchEncoding.loads(payload))
        outcome = ["ok", ""]
    except Exception as e:
        outcome = [type(e).__name__, str(e)]
    print(json.dumps(["done", name, outcome, peak_mb() - before]), flush=True)
"""


@pytest.fixture(scope="module")
def outcomes():
    """Each case's (exception name, message) and the growth of peak memory while it ran; a case
    that ends its process gets ("crash", stderr) and the rest run in a new process."""
    results, pending = {}, list(CASES)
    env = dict(os.environ)
    # Under the sanitizer, freed memory waits in a quarantine that would count as growth.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=8"]))
    while pending:
        run = subprocess.run([sys.executable, "-c", CHILD, ROOT, *pending], capture_output=True, text=True,
                             env=env, timeout=600)
        current = None
        for line in run.stdout.splitlines():
            event = json.loads(line)
            if event[0] == "start":
                current = event[1]
            else:
                results[event[1]] = (tuple(event[2]), event[3])
                current = None
        if current is None:
            assert run.returncode == 0, run.stderr
            break
        results[current] = (("crash", run.stderr[-3000:]), 0)
        pending = pending[pending.index(current) + 1:]
    return results


@pytest.mark.parametrize("name", CASES)
def test_crafted_payload(outcomes, name):
    _, error, message = CASES[name]
    (found, text), growth_mb = outcomes[name]
    assert found == error, text
    assert re.search(message, text), text
    assert growth_mb < 200


# Sizes a record only declares (a featureless type's node count, a feature width, a graph
# count) are what it says, however large: loading makes nothing of them, and a reader that
# cannot make them ends in an ordinary exception. name: (payload maker, what
# as_pyg(as_batch=True) gives; None where it would succeed with gigabytes). Sizes beyond what a
# vector can hold are refused before anything is asked of the allocator; an allocation that
# no allocator can serve is MemoryError, except under AddressSanitizer, whose operator new
# ends the process on it by design (allocator_may_return_null covers malloc only).
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
BEYOND_VECTORS = ("ValueError", "OverflowError")
DECLARED = {
    "feature width without features": (crafted(nodes_only, lambda s: s["node_feature_dims"].update(t=2**26)), None),
    "featureless nodes of one graph": (crafted(nodes_only, lambda s: s.update(
        num_graphs=2, node_counts={"t": 2**27}, ptrs={"t": [0, 2**27, 2**27]})), None),
    "graphs without anything in them": (crafted(nodes_only, lambda s: s.update(num_graphs=2**40, node_counts={},
                                                                               ptrs={})), ("ok",)),
    "2^61 nodes": (crafted(nodes_only, lambda s: s.update(node_counts={"t": 2**61}, ptrs={"t": [0, 2**61]})),
                   BEYOND_VECTORS),
    "two types of 2^63 - 1 nodes": (crafted(nodes_only, lambda s: s.update(
        node_counts={"t": 2**63 - 1, "u": 2**63 - 1}, ptrs={"t": [0, 2**63 - 1], "u": [0, 2**63 - 1]})),
        BEYOND_VECTORS),
    "nodes without anything to hold them": (crafted(nodes_only, lambda s: s.update(
        node_counts={"t": 2**40}, ptrs={"t": [0, 2**40]})), None if SANITIZED else ("MemoryError",)),
    "the largest width on 4096 nodes": (crafted(lambda g: nodes_only(g, 4096),
                                                lambda s: s["node_feature_dims"].update(t=2**31 - 1)),
                                        None if SANITIZED else ("MemoryError",)),
}

DECLARED_CHILD = """
import json, resource, sys
sys.path.insert(0, sys.argv[1])
import vantrel._graphhub as g
from tests.graphhub.encodings import test_crafted_payloads as t

def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

t.read_everything(g, t.homo_one_graph(g))
for name in sys.argv[2:]:
    make, exports = t.DECLARED[name]
    payload = make(g)
    before = peak_mb()
    enc = g.BatchEncoding.loads(payload)
    again = g.BatchEncoding.loads(enc.dumps())
    growth = peak_mb() - before
    outcome = None
    if exports is not None:
        try:
            again.as_pyg(as_batch=True)
            outcome = "ok"
        except Exception as e:
            outcome = type(e).__name__
    counts = [e.__getstate__()["node_counts"] for e in (enc, again)]
    print(json.dumps([name, len(payload), growth, enc.num_graphs == again.num_graphs and counts[0] == counts[1],
                      outcome]), flush=True)
"""


def test_declared_sizes_load_and_fail_cleanly_when_made():
    """Run in a child process: a regression may end it with a signal."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=8"]))
    run = subprocess.run([sys.executable, "-c", DECLARED_CHILD, ROOT, *DECLARED], capture_output=True, text=True,
                         env=env, timeout=600)
    assert run.returncode == 0, run.stderr[-3000:]
    results = {name: rest for name, *rest in map(json.loads, run.stdout.splitlines())}
    assert results.keys() == DECLARED.keys()
    for name, (size, growth_mb, same_counts, outcome) in results.items():
        exports = DECLARED[name][1]
        assert growth_mb < 200, name
        assert same_counts, name
        assert exports is None or outcome in exports, (name, outcome)
    assert results["feature width without features"][0] < 400


def test_flat_fields_assigned_out_of_step_are_not_written(g, tmp_path):
    """What would not load again is not written: a field assignment that makes a flat batch's
    counts disagree with its tuples fails dumps and save, and save leaves no file."""
    enc = flat_states(g)
    enc.set_field("flat_num_tuples", [99])
    path = tmp_path / "enc.bin"
    for write in (enc.dumps, lambda: enc.save(str(path)), lambda: pickle.dumps(enc)):
        with pytest.raises(ValueError, match="flat_num_tuples does not sum to the 16 entries"):
            write()
    assert not path.exists()


@pytest.mark.parametrize("producer", PRODUCERS)
def test_every_producer_round_trips(g, producer, tmp_path):
    enc = PRODUCERS[producer](g)
    payload = enc.dumps()
    loaded = g.BatchEncoding.loads(payload)
    assert same_content(loaded.dumps(), payload)
    assert same_content(pickle.loads(pickle.dumps(enc)).dumps(), payload)
    path = str(tmp_path / "enc.bin")
    enc.save(path, include_metadata=True)
    assert same_content(g.BatchEncoding.load(path).dumps(), payload)
    read_everything(g, loaded)


@pytest.fixture(scope="module")
def seeds():
    import vantrel._graphhub as g

    return [PRODUCERS[name](g).dumps() for name in ("hetero builder", "homo builder", "batch_encodings", "flat",
                                                        "hgraph")]


# The readers make what a record declares; a damaged count may declare terabytes, which they
# rightly try to allocate. Beyond this budget they read in a child process under an
# address-space limit, where a size the allocator cannot serve ends in MemoryError.
READ_BUDGET = 1 << 24

LIMITED_READER = """
import base64, json, resource, sys
sys.path.insert(0, sys.argv[1])
import torch
import vantrel._graphhub as g
from tests.graphhub.encodings import test_crafted_payloads as t

torch.set_num_threads(1)
t.read_everything(g, t.homo_one_graph(g))  # what the readers import is mapped before the limit
with open("/proc/self/status") as status:
    mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + (1 << 30), resource.RLIM_INFINITY))
for line in sys.stdin:
    try:
        t.read_everything(g, g.BatchEncoding.loads(base64.b64decode(line)))
        outcome = ["ok", ""]
    except Exception as e:
        outcome = [type(e).__name__, str(e)]
    print(json.dumps(outcome), flush=True)
"""


class LimitedReader:
    """read_everything in a child process under an address-space limit, started on first use
    and again after a payload ended it."""

    def __init__(self, stderr):
        self.process = None
        self.stderr = stderr

    def read(self, payload):
        """(exception name or "ok", message), or ("crash", the child's last words)."""
        if self.process is None or self.process.poll() is not None:
            self.process = subprocess.Popen([sys.executable, "-c", LIMITED_READER, ROOT], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        try:
            self.process.stdin.write(base64.b64encode(payload).decode() + "\n")
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        except BrokenPipeError:
            line = ""
        if line:
            return tuple(json.loads(line))
        self.process.wait()
        self.stderr.seek(0)
        return "crash", self.stderr.read()[-3000:]

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=60)


@pytest.fixture(scope="module")
def limited_reader(tmp_path_factory):
    with open(tmp_path_factory.mktemp("limited") / "stderr", "w+") as stderr:
        reader = LimitedReader(stderr)
        yield reader
        reader.close()


def declared_values(state):
    counts, dims = state["node_counts"], state["node_feature_dims"]
    return (state["num_graphs"] + sum(counts.values())
            + sum(counts.get(t, 0) * d for t, d in dims.items()))


def load_and_read(g, payload, limited_reader):
    """A payload must be refused with an ordinary exception, or load into an encoding that
    passes the builder's strict check, reproduces its own payload and that every reader either
    takes or refuses for its contents (a flat layout without its relation tables, say), never
    for disagreeing parts; what no allocator can make is MemoryError. Returns what reading a
    payload beyond the budget gave: "ok" or the exception's name."""
    try:
        # CPython's unpickler makes room for a counted opcode before it reads the bytes, so a
        # damaged length can end in its MemoryError (of memory it never touches).
        restricted_pickle.loads(payload)
    except Exception:
        return
    try:
        enc = g.BatchEncoding.loads(payload)
    except (MemoryError, SystemError):
        raise
    except Exception:
        return
    g.BatchBuilder().append_batch_encoding(enc)
    again = enc.dumps()
    assert same_content(g.BatchEncoding.loads(again).dumps(), again)
    if declared_values(pickle.loads(again)) > READ_BUDGET:
        if SANITIZED:
            return  # AddressSanitizer's shadow memory does not fit under an address-space limit
        error, message = limited_reader.read(payload)
        assert error != "crash", message
        assert "Invalid BatchEncoding" not in message and not re.search(r"std::|vector::|bad_alloc", message), message
        return error
    try:
        read_everything(g, enc)
    except (MemoryError, SystemError):
        raise
    except Exception as error:
        assert "Invalid BatchEncoding" not in str(error), error


FUZZ = settings(max_examples=300, derandomize=True, database=None, deadline=None,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])
INTERESTING = st.sampled_from([0, 1, -1, 2, 3, 1000, 2**31, 2**40, 2**62, INT64_MIN, 2**63 - 1])


@FUZZ
@given(data=st.data())
def test_damaged_payloads_are_refused_or_consistent(g, seeds, limited_reader, data):
    payload = bytearray(data.draw(st.sampled_from(seeds)))
    for _ in range(data.draw(st.integers(1, 3))):
        kind = data.draw(st.sampled_from(["flip", "truncate", "overwrite", "splice"]))
        at = data.draw(st.integers(0, len(payload) - 1))
        if kind == "flip":
            payload[at] ^= 1 << data.draw(st.integers(0, 7))
        elif kind == "truncate":
            del payload[at:]
            if not payload:
                break
        elif kind == "overwrite":
            chunk = data.draw(st.binary(min_size=1, max_size=8))
            payload[at:at + len(chunk)] = chunk
        else:
            other = data.draw(st.sampled_from(seeds))
            start = data.draw(st.integers(0, len(other) - 1))
            payload[at:at] = other[start:start + data.draw(st.integers(1, 64))]
    load_and_read(g, bytes(payload), limited_reader)


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer's shadow memory does not fit under an address-space limit")
@pytest.mark.parametrize("name, outcome", [("nodes without anything to hold them", "MemoryError"),
                                           ("the largest width on 4096 nodes", "MemoryError"),
                                           ("graphs without anything in them", "ok")])
def test_declared_sizes_beyond_the_budget_are_read_under_a_limit(g, limited_reader, name, outcome):
    """What the damaged payloads rarely reach: sizes beyond the budget, declared consistently,
    handed to every reader."""
    assert load_and_read(g, DECLARED[name][0](g), limited_reader) == outcome


def leaves(value, path=()):
    """Paths to every value inside the dicts and lists of a state."""
    yield path
    if isinstance(value, dict):
        for key, item in value.items():
            yield from leaves(item, path + (key,))
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from leaves(item, path + (i,))


@FUZZ
@given(data=st.data())
def test_inconsistent_states_are_refused_or_consistent(g, seeds, limited_reader, data):
    state = pickle.loads(data.draw(st.sampled_from(seeds)))
    for _ in range(data.draw(st.integers(1, 3))):
        path = data.draw(st.sampled_from([p for p in leaves(state) if p]))
        parent = state
        for key in path[:-1]:
            parent = parent[key]
        parent[path[-1]] = data.draw(st.one_of(
            INTERESTING, st.lists(INTERESTING, max_size=4), st.binary(max_size=16),
            st.sampled_from(["f32", "i64", "x", "n|e|n/edge_index_0", "obj", "stack", "ragged_cat"])))
    load_and_read(g, pickle.dumps(state, 5), limited_reader)
