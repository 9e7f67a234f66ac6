"""Batches of planning-sized graphs: BatchBuilder + build_pyg against the other roads to a
PyG batch, and the output bandwidth of one large batch against a plain memory copy.

Every graph has 30 "obj" nodes, 60 "atom" nodes with x of width 8, 5 "pred" nodes, three
edge types of 60 to 120 edges and one STACK field. For each batch size B the contenders
start from the same per-graph NumPy arrays and end with a heterogeneous PyG batch holding
x, edge_index, ptr and batch per type, the field and the graph count:

  (a) builder  BatchBuilder filled graph by graph, exported by build_pyg()
  (b) pyg      one HeteroData per graph, collated by Batch.from_data_list
  (c) numpy    the fastest hand-written road: NumPy concatenation of the same arrays with
               offsets, handed to torch without copies, in one HeteroData batch

Each contender runs in a worker process of its own, so that none inherits the allocator state
another one left behind (glibc's heap thresholds follow the largest blocks a process has
freed, which would favour whichever road runs after the others). The workers take turns within
every round, so drift of the machine hits all alike; the table shows the median over the
rounds. The bandwidth line fills one batch of 1e7 feature values and 1e7 edges and exports it,
against np.copyto of the same bytes into memory that is already mapped.

    python bench/builder.py [--rounds 7] [--quick]
"""

import argparse
import multiprocessing
import statistics
import time

import numpy as np
import torch
from torch_geometric.data import Batch, HeteroData

import vantrel._graphhub as g

COUNTS = {"obj": 30, "atom": 60, "pred": 5}
EDGE_TYPES = (("atom", "arg0", "obj"), ("atom", "arg1", "obj"), ("pred", "has", "atom"))
X_WIDTH = 8
BATCH_SIZES = (1, 32, 256, 2048)
BATCH_CLS = type(Batch(_base_cls=HeteroData))


def make_pool(size, rng):
    pool = []
    for _ in range(size):
        edges = {}
        for src, rel, dst in EDGE_TYPES:
            e = int(rng.integers(60, 121))
            edges[(src, rel, dst)] = (
                rng.integers(0, COUNTS[src], e, dtype=np.int64),
                rng.integers(0, COUNTS[dst], e, dtype=np.int64),
            )
        x = rng.standard_normal((COUNTS["atom"], X_WIDTH), dtype=np.float32)
        pool.append({"n": dict(COUNTS), "x": x, "edges": edges, "score": float(rng.random())})
    return pool


def run_builder(graphs):
    b = g.BatchBuilder()
    b.register_field("score", {"dtype": "f32", "mode": "stack"})
    for graph in graphs:
        b.add_nodes("obj", graph["n"]["obj"])
        b.add_node_features("atom", "x", graph["x"])  # its rows give the atom count
        b.add_nodes("pred", graph["n"]["pred"])
        for (src, rel, dst), (s, d) in graph["edges"].items():
            b.add_edges(src, rel, dst, s, d)
        b.set_field("score", graph["score"])
        b.next_graph()
    return b.build_pyg()


def run_pyg(graphs):
    data_list = []
    for graph in graphs:
        data = HeteroData()
        data["obj"].num_nodes = graph["n"]["obj"]
        data["atom"].x = torch.from_numpy(graph["x"])
        data["pred"].num_nodes = graph["n"]["pred"]
        for (src, rel, dst), (s, d) in graph["edges"].items():
            data[src, rel, dst].edge_index = torch.from_numpy(np.stack((s, d)))
        data.score = torch.tensor([graph["score"]], dtype=torch.float32)
        data_list.append(data)
    return Batch.from_data_list(data_list)


def run_numpy(graphs):
    n = len(graphs)
    out = BATCH_CLS()
    ptrs = {}
    for t in COUNTS:
        counts = np.fromiter((graph["n"][t] for graph in graphs), np.int64, n)
        ptr = np.zeros(n + 1, np.int64)
        np.cumsum(counts, out=ptr[1:])
        ptrs[t] = ptr
        store = out.get_node_store(t)
        if t == "atom":
            store.x = torch.from_numpy(np.concatenate([graph["x"] for graph in graphs]))
        else:
            store.x = torch.zeros((int(ptr[-1]), 0))
        store.ptr = torch.from_numpy(ptr)
        store.batch = torch.from_numpy(np.repeat(np.arange(n, dtype=np.int64), counts))
    for edge_type in EDGE_TYPES:
        src, _, dst = edge_type
        parts = [graph["edges"][edge_type] for graph in graphs]
        lengths = np.fromiter((len(s) for s, _ in parts), np.int64, n)
        index = np.empty((2, int(lengths.sum())), np.int64)
        np.concatenate([s for s, _ in parts], out=index[0])
        np.concatenate([d for _, d in parts], out=index[1])
        index[0] += np.repeat(ptrs[src][:-1], lengths)
        index[1] += np.repeat(ptrs[dst][:-1], lengths)
        out.get_edge_store(*edge_type).edge_index = torch.from_numpy(index)
    out.score = torch.from_numpy(np.fromiter((graph["score"] for graph in graphs), np.float32, n))
    out._num_graphs = n
    return out


CONTENDERS = {"builder": run_builder, "pyg": run_pyg, "numpy": run_numpy}


def check_same_batch(pool):
    """The three roads must build the same batch, or the comparison means nothing."""
    graphs = pool[:5]
    a, b, c = (fn(graphs) for fn in CONTENDERS.values())
    for t in COUNTS:
        for other in (b, c):
            assert torch.equal(a[t].ptr, other[t].ptr) and torch.equal(a[t].batch, other[t].batch)
        assert torch.equal(a[t].x, c[t].x)
    assert torch.equal(a["atom"].x, b["atom"].x)
    for edge_type in EDGE_TYPES:
        assert torch.equal(a[edge_type].edge_index, b[edge_type].edge_index)
        assert torch.equal(a[edge_type].edge_index, c[edge_type].edge_index)
    assert torch.equal(a.score, b.score) and torch.equal(a.score, c.score)
    assert a.num_graphs == b.num_graphs == c.num_graphs == len(graphs)


def graphs_per_second(fn, pool, batch_size, budget):
    """Builds batches until `budget` seconds have passed; returns graphs per second."""
    done, start = 0, time.perf_counter()
    offset = 0
    while True:
        graphs = [pool[(offset + i) % len(pool)] for i in range(batch_size)]
        offset += batch_size
        fn(graphs)
        done += batch_size
        elapsed = time.perf_counter() - start
        if elapsed >= budget:
            return done / elapsed


def contender_worker(name, connection):
    """Serves (batch size, budget) requests with the graphs per second of one contender."""
    fn = CONTENDERS[name]
    pool = make_pool(256, np.random.default_rng(0))
    fn(pool[:64])  # warm-up: imports, caches, allocator
    while (request := connection.recv()) is not None:
        connection.send(graphs_per_second(fn, pool, *request))


def batch_table(rounds, budget):
    context = multiprocessing.get_context("spawn")
    workers = {}
    for name in CONTENDERS:
        ours, theirs = context.Pipe()
        process = context.Process(target=contender_worker, args=(name, theirs), daemon=True)
        process.start()
        workers[name] = (process, ours)
    rows = []
    try:
        for batch_size in BATCH_SIZES:
            rates = {name: [] for name in CONTENDERS}
            for _ in range(rounds):
                for name, (_, connection) in workers.items():
                    connection.send((batch_size, budget))
                    rates[name].append(connection.recv())
            rows.append((batch_size, {name: statistics.median(r) for name, r in rates.items()}))
    finally:
        for process, connection in workers.values():
            connection.send(None)
            process.join()
    return rows


LARGE_NODES = 1_250_000  # x of width 8: 1e7 feature values
LARGE_EDGES = 10_000_000


def fill_and_export(x, src, dst):
    b = g.BatchBuilder()
    b.add_nodes("atom", LARGE_NODES)
    b.add_node_features("atom", "x", x)
    b.add_edges("atom", "r", "atom", src, dst)
    return b.build_pyg()


def bandwidth(rounds):
    rng = np.random.default_rng(1)
    x = rng.standard_normal((LARGE_NODES, X_WIDTH), dtype=np.float32)
    src = rng.integers(0, LARGE_NODES, LARGE_EDGES, dtype=np.int64)
    dst = rng.integers(0, LARGE_NODES, LARGE_EDGES, dtype=np.int64)
    out = fill_and_export(x, src, dst)
    output_bytes = sum(t.numel() * t.element_size() for t in (out["atom"].x, out["atom", "r", "atom"].edge_index))
    del out
    x_copy, index_copy = np.empty_like(x), np.empty((2, LARGE_EDGES), np.int64)
    builder_times, copy_times = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        out = fill_and_export(x, src, dst)
        builder_times.append(time.perf_counter() - start)
        del out
        start = time.perf_counter()
        np.copyto(x_copy, x)
        np.copyto(index_copy[0], src)
        np.copyto(index_copy[1], dst)
        copy_times.append(time.perf_counter() - start)
    return output_bytes, statistics.median(builder_times), statistics.median(copy_times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--budget", type=float, default=0.25, help="seconds per contender and round")
    parser.add_argument("--quick", action="store_true", help="3 rounds of 0.05 s: a smoke run")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.budget = 3, 0.05
    check_same_batch(make_pool(8, np.random.default_rng(0)))

    print(f"{'B':>6} {'builder g/s':>12} {'pyg g/s':>10} {'numpy g/s':>10} {'us/graph':>9} {'a/b':>6} {'a/c':>6}")
    rows = batch_table(args.rounds, args.budget)
    for batch_size, r in rows:
        a, b, c = r["builder"], r["pyg"], r["numpy"]
        print(f"{batch_size:>6} {a:>12.0f} {b:>10.0f} {c:>10.0f} {1e6 / a:>9.2f} {a / b:>6.2f} {a / c:>6.2f}")
    per_graph = {batch_size: 1e6 / r["builder"] for batch_size, r in rows}
    print(f"builder cost per graph at B=2048 / at B=256: {per_graph[2048] / per_graph[256]:.2f}")

    output_bytes, builder_s, copy_s = bandwidth(args.rounds)
    print(
        f"large batch: {output_bytes / 1e6:.0f} MB out; fill + build_pyg {output_bytes / builder_s / 1e9:.2f} GB/s, "
        f"np.copyto {output_bytes / copy_s / 1e9:.2f} GB/s, fraction {copy_s / builder_s:.2f}"
    )


if __name__ == "__main__":
    main()
