"""Persistence of a batch: dumps/loads and save/load of BatchEncodings against torch.save and
torch.load(weights_only=True) of the equivalent HeteroData, and against a plain copy of the
saved file, in the same run.

Each batch joins one-graph hetero graphs (3 node types of 50 to 200 nodes with x of width 16,
4 edge types of about 500 edges, one STACK field, as in bench/builder.py) until it holds
about the size asked for. The HeteroData holds the same tensors: x, edge_index and ptr per
type and the field. Rates are MB/s of the payload (our bytes); a ratio is our rate over the
other's, so >= 1 means at least as fast. Goals: at least as fast as torch's own format, and
save and load within 2 times of copying the saved file (ratio >= 0.5).

Files go to a temporary folder (--dir to choose one); timings are the best of --rounds, files
written anew each round and read from a warm page cache. The 1 GB batch needs about 8 GB of memory and takes a
minute or more, so it runs only with --large.

Loading is bound by first touches of fresh memory (pickle makes a bytes object of each vector,
which the record then copies); with glibc, GLIBC_TUNABLES=glibc.malloc.hugetlb=1 lets the
bytes objects use huge pages too.

    python bench/persist.py [--sizes-mb 1 100] [--large] [--rounds 3] [--dir /tmp]
"""

import argparse
import io
import os
import shutil
import tempfile
import time

import numpy as np
import torch
from torch_geometric.data import HeteroData, storage, hetero_data

import vantrel._graphhub as g

NODE_TYPES = ("atom", "obj", "pred")
EDGE_TYPES = (("atom", "arg0", "obj"), ("atom", "arg1", "obj"), ("obj", "in", "pred"), ("pred", "has", "atom"))
# What torch.load(weights_only=True) must be told to accept for a HeteroData.
PYG_GLOBALS = [hetero_data.HeteroData, storage.BaseStorage, storage.NodeStorage, storage.EdgeStorage,
               storage.GlobalStorage]
MB = 1 << 20


def build_batch(target_bytes, rng):
    """One builder fed graph after graph until the record holds about target_bytes."""
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("score", {"dtype": "f32", "mode": "stack"})
    written = 0
    while written < target_bytes:
        if written:
            b.next_graph()
        counts = {t: int(rng.integers(50, 201)) for t in NODE_TYPES}
        for t, n in counts.items():
            b.add_nodes(t, n)
            b.add_node_features(t, "x", rng.standard_normal((n, 16), dtype=np.float32))
            written += n * 16 * 4
        for src, rel, dst in EDGE_TYPES:
            e = int(rng.integers(450, 551))
            b.add_edges(src, rel, dst, rng.integers(0, counts[src], e, dtype=np.int64),
                        rng.integers(0, counts[dst], e, dtype=np.int64))
            written += e * 2 * 8
        b.set_field("score", float(rng.random()))
    return b.build()


def hetero_data_of(enc):
    view = enc.as_hetero()
    data = HeteroData()
    for t in NODE_TYPES:
        data[t].x = view.x_dict[t].clone()
        data[t].ptr = view.ptr_dict[t].clone()
    for key, index in view.edge_index_dict.items():
        data[key].edge_index = index.clone()
    data.score = enc.get_field("score").clone()
    return data


def best_seconds(fn, rounds, before=None):
    best = float("inf")
    for _ in range(rounds):
        if before is not None:
            before()
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def torch_dumps(data):
    buffer = io.BytesIO()
    torch.save(data, buffer)
    return buffer.getvalue()


def torch_loads(payload):
    with torch.serialization.safe_globals(PYG_GLOBALS):
        return torch.load(io.BytesIO(payload), weights_only=True)


def torch_load_file(path):
    with torch.serialization.safe_globals(PYG_GLOBALS):
        return torch.load(path, weights_only=True)


def bench_size(target_mb, rounds, folder):
    rng = np.random.default_rng(target_mb)
    enc = build_batch(target_mb * MB, rng)
    data = hetero_data_of(enc)
    payload = enc.dumps()
    size_mb = len(payload) / MB
    theirs = torch_dumps(data)
    check = g.BatchEncoding.loads(payload)
    assert check.num_graphs == enc.num_graphs and torch.equal(check.get_field("score"), data.score)
    assert torch.equal(torch_loads(theirs)["obj"].x, data["obj"].x)
    del check

    ours_path, theirs_path, copy_path = (os.path.join(folder, name) for name in ("ours.bin", "theirs.pt", "copy.bin"))
    rates = {}

    def measure(name, fn, writes=None):
        # Written files are new each round: replacing a file costs the kernel's freeing of the
        # old one, which varies with the writeback of earlier rounds.
        before = None if writes is None else lambda: os.path.exists(writes) and os.remove(writes)
        rates[name] = size_mb / best_seconds(fn, rounds, before)

    measure("dumps", lambda: enc.dumps())
    measure("loads", lambda: g.BatchEncoding.loads(payload))
    measure("torch.save", lambda: torch_dumps(data))
    measure("torch.load", lambda: torch_loads(theirs))
    del theirs, payload  # what the file operations do not need: less eviction of the files' pages
    measure("save", lambda: enc.save(ours_path, include_metadata=True), writes=ours_path)
    measure("load", lambda: g.BatchEncoding.load(ours_path))
    measure("torch.save file", lambda: torch.save(data, theirs_path), writes=theirs_path)
    measure("torch.load file", lambda: torch_load_file(theirs_path))
    measure("copy", lambda: shutil.copyfile(ours_path, copy_path), writes=copy_path)
    for path in (ours_path, theirs_path, copy_path):
        os.remove(path)

    print(f"\n{size_mb:.1f} MB ({enc.num_graphs} graphs; torch's bytes {len(torch_dumps(data)) / MB:.1f} MB)")
    print(f"  {'ours':<22} {'MB/s':>8}   {'baseline':<22} {'MB/s':>8} {'ratio':>7}")
    for ours, other in (("dumps", "torch.save"), ("loads", "torch.load"), ("save", "torch.save file"),
                        ("load", "torch.load file"), ("save", "copy"), ("load", "copy")):
        print(f"  {ours:<22} {rates[ours]:>8.0f}   {other:<22} {rates[other]:>8.0f} {rates[ours] / rates[other]:>7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes-mb", type=int, nargs="+", default=[1, 100])
    parser.add_argument("--large", action="store_true", help="also the 1 GB batch")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None, help="folder for the files (default: a temporary one)")
    args = parser.parse_args()
    sizes = args.sizes_mb + ([1024] if args.large else [])
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        for size in sizes:
            bench_size(size, args.rounds, folder)


if __name__ == "__main__":
    main()
