"""The road to PyTorch Geometric: what turning encodings into PyG objects costs, as ratios
measured in one run.

States are the synthetic Blocksworld states of bench/encode.py (10, 30 and 100 blocks,
batches of 1024, default engine configurations).

- as_pyg: ``encode_batch(states).as_pyg()`` against ``encode_batch(states)`` alone, for the
  colour, hypergraph and flat engines with and without node names; states/s of both roads and
  their ratio (time with as_pyg / time without; the goal is at most 1.3).
- collation: the one-graph colour and hypergraph encodings of the states (about 120 nodes and
  140 edges at 30 blocks) collated by ``batch_encodings(encs).as_pyg()``, against
  ``Batch.from_data_list`` of the ready ``as_pyg()`` objects of the same encodings, in batches
  of 256 and 1024 graphs; the ratio is PyG's time over ours (the goal is at least 5).
- flat decoding: ``flat_relation_data_from_pyg`` on the PyG object of a flat batch (native),
  against the Python decoding it replaced (an argsort and a gather per relation, below).

torch runs with one intra-op thread unless --threads says otherwise.

    python bench/pyg.py [--batch 1024] [--rounds 5] [--threads 1] [--only as_pyg|collation|flat]
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np
import torch
from torch_geometric.data import Batch

import vantrel._graphhub as g
from vantrel.encoders.flat_data import flat_relation_data_from_pyg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from encode import random_state, specs  # noqa: E402


def median_time(fn, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def engines(names=True):
    predicates, actions = specs()
    return {
        "color": g.SemanticColorEncoderEngine(predicates, g.SemanticColorEncoderConfig(export_node_names=names)),
        "hgraph": g.SemanticHGraphEncoderEngine(predicates, actions,
                                                g.SemanticHGraphEncoderConfig(export_node_names=names)),
        "flat": g.SemanticFlatRelationEncoderEngine(predicates, actions,
                                                    g.FlatRelationEncoderConfig(export_node_names=names)),
    }


def bench_as_pyg(states, args):
    print(f"\nencode_batch(...).as_pyg() against encode_batch(...) alone, batches of {args.batch}\n"
          f"{'blocks':>6} {'engine':>8} {'names':>5} {'encode states/s':>16} {'as_pyg states/s':>16} {'ratio':>6}")
    for blocks, inputs in states.items():
        for names in (True, False):
            for name, engine in engines(names).items():
                encode = median_time(lambda: engine.encode_batch(inputs), args.rounds)
                road = median_time(lambda: engine.encode_batch(inputs).as_pyg(), args.rounds)
                print(f"{blocks:>6} {name:>8} {'yes' if names else 'no':>5} {args.batch / encode:>16,.0f} "
                      f"{args.batch / road:>16,.0f} {road / encode:>6.2f}")


def bench_collation(states, args):
    print(f"\nbatch_encodings(encs).as_pyg() against Batch.from_data_list of the ready as_pyg() objects\n"
          f"{'blocks':>6} {'engine':>8} {'graphs':>6} {'nodes':>6} {'edges':>6} {'ours graphs/s':>14} "
          f"{'PyG graphs/s':>13} {'ratio':>6}")
    for blocks, inputs in states.items():
        for name, engine in engines().items():
            if name == "flat":
                continue
            singles = [engine.encode(s) for s in inputs]
            objects = [e.as_pyg() for e in singles]
            nodes = statistics.mean(e.num_nodes for e in singles)
            edges = statistics.mean(e.num_edges for e in singles)
            for size in (256, 1024):
                if size > len(singles):
                    continue
                encs, ready = singles[:size], objects[:size]
                ours = median_time(lambda: g.batch_encodings(encs, fast_path=True).as_pyg(), args.rounds)
                pyg = median_time(lambda: Batch.from_data_list(ready), args.rounds)
                print(f"{blocks:>6} {name:>8} {size:>6} {nodes:>6.0f} {edges:>6.0f} {size / ours:>14,.0f} "
                      f"{size / pyg:>13,.0f} {pyg / ours:>6.1f}")


def python_flat_decoding(data):
    """The Python decoding that flat_relation_data_from_pyg used before it went native."""
    names, arities = data.flat_relation_names, data.flat_relation_encoded_arities
    relation, arg_start, args = (data[k].reshape(-1).long() for k in
                                 ("flat_tuple_relation", "flat_tuple_arg_start", "flat_tuple_args"))
    arity = torch.as_tensor(list(arities), dtype=torch.long)
    if relation.numel() and (int(relation.min()) < 0 or int(relation.max()) >= len(names)):
        raise ValueError("flat_tuple_relation holds ids outside the tables")
    tuple_arity = arity[relation]
    if not torch.equal(arg_start, torch.cumsum(tuple_arity, 0) - tuple_arity) or int(tuple_arity.sum()) != args.numel():
        raise ValueError("flat_tuple_arg_start does not match the encoded arities of the tuples")
    if args.numel() and (int(args.min()) < 0 or int(args.max()) >= data.num_nodes):
        raise ValueError("flat_tuple_args holds node indices outside the graph")
    order = torch.argsort(relation, stable=True)
    counts = torch.bincount(relation, minlength=len(names)).tolist()
    decoded, first = {}, 0
    for r, name in enumerate(names):
        members = order[first:first + counts[r]]
        first += counts[r]
        k = int(arity[r])
        slots = arg_start[members].unsqueeze(1) + torch.arange(k)
        decoded[str(name)] = args[slots].reshape(counts[r], k)
    per_graph = data.flat_num_tuples.reshape(-1).long()
    data.flat_relation_args = decoded
    data.flat_tuple_batch = torch.repeat_interleave(torch.arange(per_graph.numel()), per_graph)
    return data


def bench_flat_decoding(states, args):
    print(f"\nflat_relation_data_from_pyg (native decoding) against the Python decoding it replaced\n"
          f"{'blocks':>6} {'tuples':>8} {'native states/s':>16} {'python states/s':>16} {'ratio':>6}")
    engine = engines()["flat"]
    for blocks, inputs in states.items():
        data = engine.encode_batch(inputs).as_pyg()
        fingerprint = data.schema_fingerprint
        expected = python_flat_decoding(data).flat_relation_args
        native = flat_relation_data_from_pyg(data, schema_fingerprint=fingerprint).flat_relation_args
        assert list(native) == list(expected) and all(torch.equal(native[k], expected[k]) for k in expected)
        ours = median_time(lambda: flat_relation_data_from_pyg(data, schema_fingerprint=fingerprint), args.rounds)
        python = median_time(lambda: python_flat_decoding(data), args.rounds)
        print(f"{blocks:>6} {data.flat_tuple_relation.numel():>8} {args.batch / ours:>16,.0f} "
              f"{args.batch / python:>16,.0f} {python / ours:>6.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--only", choices=["as_pyg", "collation", "flat"])
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(7)
    states = {blocks: [g.SemanticFlatRelationInput.from_compact(*random_state(blocks, rng)) for _ in range(args.batch)]
              for blocks in (10, 30, 100)}
    benches = {"as_pyg": bench_as_pyg, "collation": bench_collation, "flat": bench_flat_decoding}
    for name, bench in benches.items():
        if args.only in (None, name):
            bench(states, args)


if __name__ == "__main__":
    main()
