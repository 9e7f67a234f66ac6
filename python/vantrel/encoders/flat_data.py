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

    Raises ValueError when the tuples do not match the tables.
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

    relation, arg_start, args = (t.reshape(-1).long() for t in tuples)
    if len(names) != len(arities):
        raise ValueError(
            f"flat relation tables disagree: {len(names)} names but {len(arities)} encoded arities"
        )
    num_relations = len(names)
    arity = torch.as_tensor(list(arities), dtype=torch.long, device=relation.device)
    if relation.numel() and (int(relation.min()) < 0 or int(relation.max()) >= num_relations):
        raise ValueError(f"flat_tuple_relation holds ids outside 0..{num_relations - 1}")
    if arg_start.numel() != relation.numel():
        raise ValueError(
            f"flat_tuple_arg_start has {arg_start.numel()} entries for {relation.numel()} tuples"
        )
    tuple_arity = arity[relation]
    expected_start = torch.cumsum(tuple_arity, 0) - tuple_arity
    if not torch.equal(arg_start, expected_start) or int(tuple_arity.sum()) != args.numel():
        raise ValueError("flat_tuple_arg_start does not match the encoded arities of the tuples")
    num_nodes = data.num_nodes
    if args.numel() and num_nodes is not None and (int(args.min()) < 0 or int(args.max()) >= num_nodes):
        raise ValueError(f"flat_tuple_args holds node indices outside 0..{num_nodes - 1}")

    order = torch.argsort(relation, stable=True)
    counts = torch.bincount(relation, minlength=num_relations).tolist()
    decoded = {}
    first = 0
    for r, name in enumerate(names):
        members = order[first : first + counts[r]]
        first += counts[r]
        k = int(arity[r])
        slots = arg_start[members].unsqueeze(1) + torch.arange(k, device=args.device)
        decoded[str(name)] = args[slots].reshape(counts[r], k)
    data.flat_relation_args = decoded

    per_graph = _global(data, "flat_num_tuples")
    if per_graph is None:
        data.flat_tuple_batch = torch.zeros(relation.numel(), dtype=torch.long, device=relation.device)
    else:
        per_graph = per_graph.reshape(-1).long()
        graphs = torch.arange(per_graph.numel(), device=per_graph.device)
        data.flat_tuple_batch = torch.repeat_interleave(graphs, per_graph)
    return data
