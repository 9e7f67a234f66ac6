"""Graph tensors of classical-planning states for graph neural networks.

The native modules live in ``vantrel._graphhub`` (batch builder, ``BatchEncoding``,
``Schema`` and the planner-independent encoders). Importing this package stays cheap:
torch and PyTorch Geometric are imported only when a feature needs them.
"""

__all__ = ["_batch_encoding_from_payload"]


def _batch_encoding_from_payload(payload):
    """Rebuild a BatchEncoding from the bytes of ``BatchEncoding.dumps(True)``.

    Named as the reconstructor by ``BatchEncoding.__reduce__``, so it must stay a
    top-level name of this module for pickles to load.
    """
    from vantrel._core import BatchEncoding

    return BatchEncoding.loads(payload)
