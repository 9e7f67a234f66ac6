"""Graphs written straight into a builder and their one-graph encodings appended to one make the
same batch, for every field mode and increment."""

import numpy as np
import pytest

pytest.importorskip("torch")
pytest.importorskip("torch_geometric")

from .batch_snapshot import snapshot  # noqa: E402

ATOMS = [2, 0, 3, 1, 4]
OBJS = [1, 2, 0, 2, 1]
SOURCE = {"dtype": "i64", "mode": "stack"}

FIELDS = {
    "stack_rows": ({"dtype": "f32", "mode": "stack", "dim": 2}, lambda i: [i, i + 0.5]),
    "stack_scalar": ({"dtype": "i64", "mode": "stack"}, lambda i: i + 1),
    "cat_rows": ({"dtype": "f32", "mode": "cat", "dim": 2}, lambda i: [[i, j] for j in range(i % 3)]),
    "cat_cols": ({"dtype": "f32", "mode": "cat", "dim": 2, "cat_dim": 1}, lambda i: [[i] * (i % 3), [-i] * (i % 3)]),
    "ragged_rows": ({"dtype": "i64", "mode": "ragged_cat", "dim": 2}, lambda i: [[i, j] for j in range((i + 1) % 3)]),
    "ragged_cols": (
        {"dtype": "f32", "mode": "ragged_cat", "dim": 3, "cat_dim": -1},
        lambda i: [[i + d] * (i % 2 + 1) for d in range(3)],
    ),
    "const": ({"dtype": "i64", "mode": "const", "dim": 2}, lambda i: [7, 8]),
    "node_offset_cat": (
        {"dtype": "i64", "mode": "cat", "inc": {"kind": "node_offset", "node_type": "atom"}},
        lambda i: list(range(ATOMS[i])),
    ),
    "node_offset_ragged": (
        {"dtype": "i64", "mode": "ragged_cat", "dim": 2, "inc": {"kind": "node_offset", "node_type": "obj"}},
        lambda i: [[j, (j + 1) % OBJS[i]] for j in range(OBJS[i])],
    ),
    "field_offset_cat": (
        {"dtype": "i64", "mode": "cat", "inc": {"kind": "field_offset", "field_key": "source"}},
        lambda i: [0, 1],
    ),
    "field_offset_stack": (
        {"dtype": "i64", "mode": "stack", "dim": 2, "inc": {"kind": "field_offset", "field_key": "source"}},
        lambda i: [i, 0],
    ),
}


def register(b, key):
    b.register_field("source", SOURCE)
    b.register_field(key, FIELDS[key][0])


def write_graph(b, key, i):
    b.add_nodes("atom", ATOMS[i])
    b.add_node_features("atom", "x", np.full((ATOMS[i], 2), i, np.float32))
    b.set_node_names("atom", [f"a{i}.{j}" for j in range(ATOMS[i])])
    b.add_nodes("obj", OBJS[i])
    n = min(ATOMS[i], OBJS[i])
    b.add_edges("atom", "on", "obj", np.arange(n), np.arange(n)[::-1].copy())
    b.add_edge_features("atom", "on", "obj", "w", np.arange(n, dtype=np.float32))
    b.set_field("source", 10 * i + 3)
    b.set_field(key, FIELDS[key][1](i))


def one_graph(g, key, i):
    b = g.BatchBuilder()
    register(b, key)
    write_graph(b, key, i)
    return b.build()


@pytest.mark.parametrize("key", FIELDS)
@pytest.mark.parametrize("appended", ["all", "first half"])
def test_direct_writes_equal_appended_one_graph_encodings(g, key, appended):
    direct = g.BatchBuilder()
    register(direct, key)
    for i in range(len(ATOMS)):
        write_graph(direct, key, i)
        direct.next_graph()
    expected = snapshot(direct.build_pyg())

    joined = g.BatchBuilder()
    register(joined, key)
    written_from = len(ATOMS) if appended == "all" else 2
    for i in range(written_from):
        joined.append_batch_encoding(one_graph(g, key, i))
    for i in range(written_from, len(ATOMS)):
        write_graph(joined, key, i)
        joined.next_graph()
    assert snapshot(joined.build_pyg()) == expected
