"""Graph tensors of classical-planning states for graph neural networks.

The native modules live in ``vantrel._graphhub`` (batch builder, ``BatchEncoding``,
``Schema`` and the planner-independent encoders). Importing this package stays cheap:
torch and PyTorch Geometric are imported only when a feature needs them.
"""

__all__ = ["_batch_encoding_from_payload"]


def _batch_encoding_from_payload(payload):
    """Rebuild a BatchEncoding from the bytes of ``BatchEncoding.dumps(True)``.

    Named as the reconstructor by ``BatchEncoding.__reduce__``, so it must stay a
    top-level name of this module for pickles to load. It is reached only from an outer
    ``pickle.loads``, which runs whatever its payload names anyway, so the payload is
    loaded as trusted.
    """
    from vantrel._core import BatchEncoding

    return BatchEncoding.loads(payload, trusted=True)
