"""Unpickling of stored BatchEncodings that rebuilds data and calls nothing else.

A stored encoding is a dict of plain values plus the Python attributes its owner attached,
which may hold torch devices, torch tensors and NumPy arrays. Any other global that a payload
names is refused, so a crafted file cannot run code when it is loaded.
"""

import io
import pickle

__all__ = ["load", "loads"]


def _tensor_storage_from_bytes(data):
    # What torch's own pickles name here loads these bytes with unrestricted unpickling.
    import torch

    return torch.load(io.BytesIO(data), weights_only=True)


_ALLOWED = frozenset(
    {
        ("torch", "device"),
        ("torch._utils", "_rebuild_tensor_v2"),
        ("collections", "OrderedDict"),
        ("numpy", "dtype"),
        ("numpy", "ndarray"),
        ("numpy._core.numeric", "_frombuffer"),
        ("numpy._core.multiarray", "_reconstruct"),
        ("numpy._core.multiarray", "scalar"),
        # The same helpers as NumPy 1.x pickles name them.
        ("numpy.core.numeric", "_frombuffer"),
        ("numpy.core.multiarray", "_reconstruct"),
        ("numpy.core.multiarray", "scalar"),
    }
)

_REPLACED = {("torch.storage", "_load_from_bytes"): _tensor_storage_from_bytes}


class _RestrictedUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        replacement = _REPLACED.get((module, name))
        if replacement is not None:
            return replacement
        if (module, name) in _ALLOWED:
            return super().find_class(module, name)
        raise pickle.UnpicklingError(
            f"BatchEncoding payload refers to '{module}.{name}', which loading does not allow; "
            "pass trusted=True only for payloads from a trusted source"
        )


def load(file):
    """The object pickled in a binary file, refusing every global outside the allow-list."""
    return _RestrictedUnpickler(file).load()


def loads(payload):
    """The object pickled in ``payload``, refusing every global outside the allow-list."""
    return load(io.BytesIO(payload))
