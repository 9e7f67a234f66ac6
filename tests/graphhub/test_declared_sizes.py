"""Sizes a record or a caller declares (node counts, graph counts, feature widths) and that no
vector can be made of: each guard says which size of which node type or field is at fault, in
the package's words, and a refused append leaves the builder as it was."""

import json
import os
import pickle
import re
import subprocess
import sys

import pytest

# AddressSanitizer's operator new ends the process on an allocation it cannot serve, and its
# shadow memory does not fit under an address-space limit: MemoryError rows run without it.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
LIBRARY_TEXT = re.compile(r"std::|vector::|bad_alloc|max_size|_M_")


def record(g, **changes):
    """A one-graph hetero record of one node of type 't', with `changes` to its state."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.add_nodes("t", 1)
    b.next_graph()
    state = b.build().__getstate__()
    state.update(changes)
    return g.BatchEncoding.loads(pickle.dumps(state, 5))


def graphs(g, count):
    return record(g, num_graphs=count, node_counts={}, ptrs={}, node_feature_dims={})


def nodes(g, count, **changes):
    return record(g, node_counts={"t": count}, ptrs={"t": [0, count]}, **changes)


def loaded(g, enc):
    b = g.BatchBuilder()
    b.load_from_batch_encoding(enc)
    return b


def open_graph(g):
    """A builder with a closed graph and an open one holding nodes."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.add_nodes("a", 2)
    b.next_graph()
    b.add_nodes("a", 3)
    return b


def with_nodes(g, count):
    b = g.BatchBuilder()
    b.add_nodes("x", count)
    return b


BEYOND_VECTORS = ": more values than a vector can hold$"
OUT_OF_MEMORY = ": out of memory$"
# guard: (exception, message, the calls that reach it, needs an allocator that fails)
GUARDS = {
    "graph count of the open graph": (OverflowError, "^graph count overflows int64$", [
        lambda g: loaded(g, graphs(g, 2**63 - 1)).next_graph()], False),
    "graph count of an append": (OverflowError, "^graph count overflows int64$", [
        lambda g: open_graph(g).append_batch_encoding(graphs(g, 2**63 - 1))], False),
    "zero features overflowing int64": (
        OverflowError, "^4611686018427387904 rows of zero features of width 4 of node type 't' overflow int64$", [
            lambda g: nodes(g, 2**62, node_feature_dims={"t": 4}).as_hetero().x_dict["t"]], False),
    "batch vector beyond vectors": (
        ValueError, r"^Cannot make the batch vector of node type 't' \(2305843009213693952 entries\)" + BEYOND_VECTORS, [
            lambda g: nodes(g, 2**61).as_pyg(as_batch=True),
            lambda g: nodes(g, 2**61).as_dict(),
            lambda g: nodes(g, 2**61).as_hetero().batch_dict["t"],
            lambda g: loaded(g, nodes(g, 2**61)).build_pyg(),
            lambda g: record(g, node_counts={"t": 2**61}, ptrs={}).as_dict()], False),
    "offsets of an appended record's graphs beyond vectors": (
        ValueError, r"^Cannot make the offsets of node type 'a' \(2305843009213693955 entries\)" + BEYOND_VECTORS, [
            lambda g: open_graph(g).append_batch_encoding(graphs(g, 2**61))], False),
    "offsets of a node type declared after the graphs of a record": (
        ValueError, r"^Cannot make the offsets of node type 'x' \(2305843009213693953 entries\)" + BEYOND_VECTORS, [
            lambda g: loaded(g, graphs(g, 2**61)).add_nodes("x", 1)], False),
    "offsets of a ragged field registered after the graphs of a record": (
        ValueError, r"^Cannot make the offsets of graph field 'r' \(2305843009213693953 entries\)" + BEYOND_VECTORS, [
            lambda g: loaded(g, graphs(g, 2**61)).register_field("r", {"dtype": "i64", "mode": "ragged_cat"})], False),
    "zero features beyond the allocator": (
        MemoryError, r"^Cannot allocate the zero features of node type 't' \(4096 rows of width 2147483647\)"
        + OUT_OF_MEMORY, [lambda g: nodes(g, 4096, node_feature_dims={"t": 2**31 - 1}).as_pyg(as_batch=True)], True),
    # Beyond the buffer stock's largest buffer, the size goes to the allocator.
    "batch vector beyond the buffer stock and the allocator": (
        MemoryError, r"^Cannot allocate the batch vector of node type 'x' \(10000000000000 entries\)" + OUT_OF_MEMORY,
        [lambda g: with_nodes(g, 10**13).build_pyg()], True),
    "offsets of an appended record's graphs beyond the allocator": (
        MemoryError, r"^Cannot allocate the offsets of node type 'a' \(1099511627779 entries\)" + OUT_OF_MEMORY, [
            lambda g: open_graph(g).append_batch_encoding(graphs(g, 2**40))], True),
}


@pytest.mark.parametrize("guard", GUARDS)
def test_sizes_that_cannot_be_made_say_what(g, guard):
    error, message, calls, fails_allocation = GUARDS[guard]
    if fails_allocation and SANITIZED:
        pytest.skip("AddressSanitizer ends the process on an allocation it cannot serve")
    for call in calls:
        with pytest.raises(error, match=message) as raised:
            call(g)
        assert not LIBRARY_TEXT.search(str(raised.value))


FAILED_APPENDS = """
import json, pickle, resource, sys
import vantrel._graphhub as g

def big(count):
    b = g.BatchBuilder(); b.set_graph_kind("hetero"); b.add_nodes("t", 1); b.next_graph()
    state = b.build().__getstate__()
    state.update(num_graphs=count, node_counts={}, ptrs={}, node_feature_dims={})
    return g.BatchEncoding.loads(pickle.dumps(state, 5))

def closed_graph():
    b = g.BatchBuilder(); b.set_graph_kind("hetero"); b.add_nodes("a", 2); b.add_nodes("b", 1); b.next_graph()
    return b

def open_graph():
    b = closed_graph(); b.add_nodes("a", 3)
    return b

for name, make, count, limit in [("closed graph under a limit", closed_graph, 2**28, 3 << 30),
                                 ("open graph with content", open_graph, 2**40, None)]:
    b, twin, record = make(), make(), big(count)
    if limit:
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    try:
        b.append_batch_encoding(record)
        error = None
    except Exception as e:
        error = type(e).__name__
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    for builder in (b, twin):
        builder.add_nodes("a", 1)
    built = b.build()
    print(json.dumps([name, error, built.num_graphs, built.num_nodes, built.dumps() == twin.build().dumps(),
                      g.BatchEncoding.loads(built.dumps()).num_graphs]), flush=True)
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer's shadow memory does not fit under an address-space limit")
def test_a_failed_append_leaves_the_builder_as_it_was():
    """The append runs out of memory half-way through the offsets of the builder's node types:
    afterwards the open graph takes more nodes, and the builder writes what it would have
    written without the call. Run in a child process, under an address-space limit."""
    run = subprocess.run([sys.executable, "-c", FAILED_APPENDS], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-3000:]
    results = [json.loads(line) for line in run.stdout.splitlines()]
    assert results == [["closed graph under a limit", "MemoryError", 2, 4, True, 2],
                       ["open graph with content", "MemoryError", 2, 7, True, 2]]
