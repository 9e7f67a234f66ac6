"""Decoding of flat-relation batches handed to PyTorch Geometric.

A flat-relation encoding stores every relation instance as a tuple: ``flat_tuple_relation``
holds the relation id of each tuple, ``flat_tuple_arg_start`` where its argument slots begin
in ``flat_tuple_args``, and ``flat_tuple_args`` the node index of each slot. A finalised batch
also carries the relation tables (``flat_relation_names``, ``flat_relation_encoded_arities``,
``flat_relation_sources``, ``flat_relation_slot_roles``, ``flat_relation_slot_role_offsets``,
``flat_slot_role_names``), which give every tuple its name and slot roles.
"""

from __future__ import annotations

_TUPLE_KEYS = ("flat_tuple_relation", "flat_tuple_arg_start", "flat_tuple_args")


def _global(data, name):
    store = getattr(data, "_global_store", None)
    if store is not None:
        return store[name] if name in store else None
    return getattr(data, name, None)


def flat_relation_data_from_pyg(data, *, schema_fingerprint):
    """Tag a homogeneous PyG ``Data``/``Batch`` of a flat-relation encoding with its schema
    fingerprint and, when it carries the relation tables, decode its tuples.

    The object is returned, still a PyG object (so ``.to()`` and loaders work), with:

    - ``schema_fingerprint``: the encoding's fingerprint;
    - ``flat_relation_args``: a dict from relation name to an int64 tensor of shape
      ``(n_r, k_r)``, the node indices of the ``k_r`` argument slots of each of the relation's
      ``n_r`` tuples, in tuple order (batch-global node indices in a ``Batch``); every relation
      of the tables has an entry, empty ones included, so the keys do not depend on the states;
    - ``flat_tuple_batch``: the graph of each tuple.

    The tables of relations of one arity are views of one tensor. Raises ValueError when the
    tuples do not match the tables or ``flat_num_tuples`` does not count them.
    """
    fingerprint = int(schema_fingerprint)
    if not 0 <= fingerprint < 2**64:
        raise ValueError(f"schema_fingerprint out of range: {fingerprint}")
    data.schema_fingerprint = fingerprint

    names = _global(data, "flat_relation_names")
    arities = _global(data, "flat_relation_encoded_arities")
    tuples = [_global(data, key) for key in _TUPLE_KEYS]
    if names is None or arities is None or any(t is None for t in tuples):
        return data

    import torch

    from vantrel._graphhub import _decode_flat_relation_args

    relation, arg_start, args = (t.reshape(-1).long() for t in tuples)
    device = relation.device
    per_graph = _global(data, "flat_num_tuples")
    if per_graph is not None:
        per_graph = per_graph.reshape(-1).long().cpu().contiguous()
    decoded, tuple_batch = _decode_flat_relation_args(
        list(names), [int(k) for k in arities], relation.cpu().contiguous(), arg_start.cpu().contiguous(),
        args.cpu().contiguous(), data.num_nodes, per_graph)
    if device.type != "cpu":
        decoded = {name: t.to(device) for name, t in decoded.items()}
        tuple_batch = tuple_batch.to(device)
    data.flat_relation_args = decoded
    data.flat_tuple_batch = tuple_batch
    return data
