"""Graphs per second of BatchBuilder + build_pyg against building HeteroData directly.

Each one-graph batch has 3 node types of 50 to 200 nodes with x of width 16, 4 edge
types of about 500 edges and one STACK field. Both paths start from the same NumPy
arrays and end with the same PyG object (a HeteroData batch with ptr and batch per node
type); the direct path hands the arrays to torch without copying (torch.from_numpy). The
ratio printed last is builder throughput / direct throughput (>= 1 means the builder path
is at least as fast).

    python bench/builder.py [--graphs 10000]
"""

import argparse
import statistics
import time

import numpy as np
import torch
from torch_geometric.data import Batch, HeteroData

import vantrel._graphhub as g

NODE_TYPES = ("atom", "obj", "pred")
EDGE_TYPES = (("atom", "arg0", "obj"), ("atom", "arg1", "obj"), ("obj", "in", "pred"), ("pred", "has", "atom"))


def make_pool(size, rng):
    pool = []
    for _ in range(size):
        counts = {t: int(rng.integers(50, 201)) for t in NODE_TYPES}
        graph = {"x": {t: rng.standard_normal((n, 16), dtype=np.float32) for t, n in counts.items()}, "edges": {}}
        for src, rel, dst in EDGE_TYPES:
            e = int(rng.integers(450, 551))
            graph["edges"][(src, rel, dst)] = (
                rng.integers(0, counts[src], e, dtype=np.int64),
                rng.integers(0, counts[dst], e, dtype=np.int64),
            )
        graph["field"] = float(rng.random())
        pool.append(graph)
    return pool


def run_builder(pool, n):
    out = None
    builder = g.BatchBuilder()
    for i in range(n):
        graph = pool[i % len(pool)]
        builder.set_graph_kind("hetero")
        builder.register_field("score", {"dtype": "f32", "mode": "stack"})
        for t, x in graph["x"].items():
            builder.add_nodes(t, x.shape[0])
            builder.add_node_features(t, "x", x)
        for (src, rel, dst), (s, d) in graph["edges"].items():
            builder.add_edges(src, rel, dst, s, d)
        builder.set_field("score", graph["field"])
        out = builder.build_pyg()
    return out


def run_direct(pool, n):
    # The same object build_pyg returns: a one-graph HeteroData batch with x, edge_index,
    # ptr and batch per type, the field and the graph count, made from the same arrays.
    batch_cls = type(Batch(_base_cls=HeteroData))
    out = None
    for i in range(n):
        graph = pool[i % len(pool)]
        data = batch_cls()
        for t, x in graph["x"].items():
            store = data[t]
            store.x = torch.from_numpy(x)
            store.ptr = torch.tensor([0, x.shape[0]])
            store.batch = torch.zeros(x.shape[0], dtype=torch.long)
        for (src, rel, dst), (s, d) in graph["edges"].items():
            data[src, rel, dst].edge_index = torch.stack((torch.from_numpy(s), torch.from_numpy(d)))
        data.score = torch.tensor([graph["field"]], dtype=torch.float32)
        data._num_graphs = 1
        out = data
    return out


def measure(fn, pool, n):
    start = time.perf_counter()
    fn(pool, n)
    return n / (time.perf_counter() - start)


def median_rates(pool, n, rounds):
    """Alternates the two paths over several rounds, so drift of the machine's speed hits
    both alike, and returns the median rate of each."""
    builder_rates, direct_rates = [], []
    for _ in range(rounds):
        builder_rates.append(measure(run_builder, pool, n // rounds))
        direct_rates.append(measure(run_direct, pool, n // rounds))
    return statistics.median(builder_rates), statistics.median(direct_rates)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    pool = make_pool(64, np.random.default_rng(0))
    run_builder(pool, 50), run_direct(pool, 50)  # warm-up: imports, caches
    builder_rate, direct_rate = median_rates(pool, args.graphs, args.rounds)
    print(f"builder + build_pyg : {builder_rate:10.0f} graphs/s")
    print(f"direct HeteroData   : {direct_rate:10.0f} graphs/s")
    print(f"ratio builder/direct: {builder_rate / direct_rate:.2f}")


if __name__ == "__main__":
    main()
