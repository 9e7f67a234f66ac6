"""A PyG batch as plain data, so that two batches compare with == and differences print."""

import torch


def plain(value):
    if isinstance(value, torch.Tensor):
        return (str(value.dtype), tuple(value.shape), value.tolist())
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def snapshot(batch):
    """Graph count, graph-level attributes and every node and edge store with its attributes."""
    out = {"num_graphs": getattr(batch, "_num_graphs", None)}
    out.update({key: plain(value) for key, value in batch._global_store.items()})
    for store in batch.node_stores + batch.edge_stores:
        out[store._key] = {key: plain(value) for key, value in store.items()}
    return out
