"""Finishing of flat-relation batches handed to PyTorch Geometric."""


def flat_relation_data_from_pyg(data, *, schema_fingerprint):
    """Tag a homogeneous PyG ``Data``/``Batch`` of a flat-relation encoding with its
    schema fingerprint and return it; it stays a PyG object, so ``.to()`` and loaders work."""
    fingerprint = int(schema_fingerprint)
    if not 0 <= fingerprint < 2**64:
        raise ValueError(f"schema_fingerprint out of range: {fingerprint}")
    data.schema_fingerprint = fingerprint
    return data
