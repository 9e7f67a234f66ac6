"""Collation of one-graph encodings into a PyG batch, against PyG's own collation, and the
cost of field access as fields grow.

Collation: N one-graph hetero encodings (3 node types of 50 to 200 nodes with x of width 16,
4 edge types of about 500 edges, one STACK field, as in bench/builder.py) are collated by
``batch_encodings(encs, fast_path=True).as_pyg()``; the baseline collates the equivalent
HeteroData objects with ``Batch.from_data_list``. Both start from ready objects and end with a
HeteroData batch holding x, edge_index, ptr and batch per type and the field. The ratio is
our graphs/s over PyG's (>= 1 means at least as fast).

Field access: ``get_field`` of a field of n elements returns a lent tensor, so its cost must
not grow with n. Fields up to 1e7 elements are filled through ``set_field``; a column of 1e8
elements is lent through ``as_dict``.

torch runs with one intra-op thread unless --threads says otherwise: on a shared machine its
thread pool's waits would otherwise dominate both paths' timings.

    python bench/collate.py [--sizes 8 64 256 1024 4096] [--rounds 5] [--threads 1]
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


def make_graph(rng):
    counts = {t: int(rng.integers(50, 201)) for t in NODE_TYPES}
    x = {t: rng.standard_normal((n, 16), dtype=np.float32) for t, n in counts.items()}
    edges = {}
    for src, rel, dst in EDGE_TYPES:
        e = int(rng.integers(450, 551))
        edges[(src, rel, dst)] = (rng.integers(0, counts[src], e, dtype=np.int64),
                                  rng.integers(0, counts[dst], e, dtype=np.int64))
    return x, edges, float(rng.random())


def encoding_of(graph):
    x, edges, score = graph
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("score", {"dtype": "f32", "mode": "stack"})
    for t, rows in x.items():
        b.add_nodes(t, rows.shape[0])
        b.add_node_features(t, "x", rows)
    for (src, rel, dst), (s, d) in edges.items():
        b.add_edges(src, rel, dst, s, d)
    b.set_field("score", score)
    return b.build()


def hetero_data_of(graph):
    x, edges, score = graph
    data = HeteroData()
    for t, rows in x.items():
        data[t].x = torch.from_numpy(rows)
    for (src, rel, dst), (s, d) in edges.items():
        data[src, rel, dst].edge_index = torch.stack((torch.from_numpy(s), torch.from_numpy(d)))
    data.score = torch.tensor([score], dtype=torch.float32)
    return data


def rate(fn, graphs, min_seconds=0.25):
    """Graphs per second of fn, called as often as it takes to run for min_seconds."""
    calls, start = 0, time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return calls * graphs / elapsed


def bench_collation(sizes, rounds):
    rng = np.random.default_rng(0)
    graphs = [make_graph(rng) for _ in range(max(sizes))]
    encodings = [encoding_of(graph) for graph in graphs]
    datas = [hetero_data_of(graph) for graph in graphs]

    ours_first = g.batch_encodings(encodings[:8], fast_path=True).as_pyg()  # warm-up and a check
    theirs_first = Batch.from_data_list(datas[:8])
    for t in NODE_TYPES:
        assert torch.equal(ours_first[t].x, theirs_first[t].x) and torch.equal(ours_first[t].ptr, theirs_first[t].ptr)

    print(f"{'graphs':>7} {'batch_encodings+as_pyg':>24} {'Batch.from_data_list':>22} {'ratio':>7}")
    for n in sizes:
        encs, ds = encodings[:n], datas[:n]
        ours, theirs = [], []
        for _ in range(rounds):  # alternated, so drift of the machine's speed hits both alike
            ours.append(rate(lambda: g.batch_encodings(encs, fast_path=True).as_pyg(), n))
            theirs.append(rate(lambda: Batch.from_data_list(ds), n))
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"{n:>7} {a:>18.0f} gr/s {b:>16.0f} gr/s {a / b:>7.2f}")


def median_seconds(fn, repeats=200):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def bench_field_access():
    print(f"\n{'elements':>10} {'get_field':>12}")
    for n in (10**3, 10**4, 10**5, 10**6, 10**7):
        b = g.BatchBuilder()
        b.register_field("w", {"dtype": "f32", "mode": "cat"})
        b.add_nodes("obj", 1)
        b.set_field("w", np.ones(n, np.float32))
        enc = b.build()
        assert enc.get_field("w").data_ptr() == enc.get_field("w").data_ptr()
        print(f"{n:>10.0e} {median_seconds(lambda: enc.get_field('w')) * 1e6:>9.2f} us")

    # A column of 1e8 values lent through as_dict: one node with a row of 1e8 features, so that
    # the node-count vectors as_dict derives stay small.
    lend = {}
    for n in (10**3, 10**8):
        b = g.BatchBuilder()
        b.add_nodes("obj", 1)
        b.add_node_features("obj", "x", np.ones((1, n), np.float32))
        enc = b.build()
        del b
        lend[n] = lambda enc=enc: torch.utils.dlpack.from_dlpack(enc.as_dict()["tensors"]["obj/x"])
        assert lend[n]().data_ptr() == lend[n]().data_ptr()
        print(f"{n:>10.0e} {median_seconds(lend[n]) * 1e6:>9.2f} us  (column lent through as_dict)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[8, 64, 256, 1024, 4096])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    bench_collation(args.sizes, args.rounds)
    bench_field_access()


if __name__ == "__main__":
    main()
