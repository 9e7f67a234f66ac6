"""Encode a few planning states as typed graphs and train-ready PyG batches.

Each state of a small Blocksworld task becomes one graph: one node per object ("obj")
and one node per true atom ("atom"), with an edge from every atom to each of its
arguments labelled by the argument position. The batch goes to PyTorch Geometric as a
HeteroData batch whose tensors are handed over without copying.
"""

import warnings

import numpy as np
import torch
from torch_geometric.nn import HeteroConv, SAGEConv

import vantrel._graphhub as g

OBJECTS = ["a", "b", "c"]
STATES = [
    [("on", "a", "b"), ("on", "b", "c"), ("ontable", "c"), ("clear", "a")],
    [("on", "a", "b"), ("ontable", "b"), ("ontable", "c"), ("clear", "a"), ("clear", "c")],
    [("ontable", "a"), ("ontable", "b"), ("ontable", "c"), ("clear", "a"), ("clear", "b"), ("clear", "c")],
]
PREDICATES = ["on", "ontable", "clear"]


def encode(builder: g.BatchBuilder, atoms) -> None:
    builder.add_nodes("obj", len(OBJECTS))
    builder.set_node_names("obj", OBJECTS)
    builder.set_object_names(OBJECTS)
    builder.add_nodes("atom", len(atoms))
    builder.set_node_names("atom", [f"{p}({','.join(args)})" for p, *args in atoms])
    # One-hot predicate features for the atom nodes.
    x = np.zeros((len(atoms), len(PREDICATES)), dtype=np.float32)
    for row, (pred, *_) in enumerate(atoms):
        x[row, PREDICATES.index(pred)] = 1.0
    builder.add_node_features("atom", "x", x)
    for pos in range(2):
        src = [i for i, atom in enumerate(atoms) if len(atom) > pos + 1]
        dst = [OBJECTS.index(atoms[i][pos + 1]) for i in src]
        builder.add_edges("atom", f"arg{pos}", "obj", np.array(src, dtype=np.int64), np.array(dst, dtype=np.int64))
    builder.set_field("num_atoms", len(atoms))
    builder.next_graph()


def main() -> None:
    builder = g.BatchBuilder()
    builder.set_graph_kind("hetero")
    builder.register_field("num_atoms", {"dtype": "i64", "mode": "stack"})
    for atoms in STATES:
        encode(builder, atoms)

    encoding = builder.build()
    print(f"BatchEncoding: {encoding.num_graphs} graphs, {encoding.num_nodes} nodes, {encoding.num_edges} edges")
    print("node types:", encoding.node_types, "edge types:", encoding.edge_types)

    batch = builder.build_pyg()
    print(batch)

    # One round of heterogeneous message passing over the whole batch. Atoms only send
    # messages here, which PyG would warn about.
    warnings.filterwarnings("ignore", message="There exist node types")
    conv = HeteroConv(
        {("atom", rel, "obj"): SAGEConv((len(PREDICATES), -1), 8) for rel in ("arg0", "arg1")}, aggr="sum"
    )
    batch["obj"].x = torch.ones((batch["obj"].num_nodes, 1))
    out = conv(batch.x_dict, batch.edge_index_dict)
    print("object embeddings:", tuple(out["obj"].shape), "graph of each object:", batch["obj"].batch.tolist())


if __name__ == "__main__":
    main()
