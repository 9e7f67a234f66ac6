"""Unpickling of stored BatchEncodings that rebuilds data and calls nothing else.

A stored encoding is a dict of plain values plus the Python attributes its owner attached,
which may hold torch devices, torch tensors and NumPy arrays, scalars and dtypes. Any other
global that a payload names is refused, so a crafted file cannot run code when it is loaded.

NumPy's own reconstructors trust the dtype they are handed, and a pickled dtype carries flags
that say, among other things, whether its items are pointers to Python objects: a payload that
clears them makes NumPy read its bytes as pointers. So no NumPy reconstructor is called as the
payload names it. A dtype is rebuilt from its type string and byte order alone, and only plain
numeric, bool, bytes and str dtypes are; arrays and scalars are built from such dtypes by this
module. The NumPy globals, dtypes and arrays of a payload are stand-ins while it is read and are
replaced by the real objects before the result is returned.
"""

import io
import pickle
import weakref

__all__ = ["load", "loads"]

_HINT = "pass trusted=True only for payloads from a trusted source"
# Bool, signed and unsigned integers, floats, complex numbers, bytes and str.
_PLAIN_KINDS = frozenset("biufcSU")
_KIND_NAMES = {"O": "Python objects", "V": "raw or structured records", "M": "datetimes", "m": "timedeltas"}


def _refused(what):
    return pickle.UnpicklingError(f"BatchEncoding payload {what}, which loading does not allow; {_HINT}")


def _plain_dtype(spec):
    """The dtype of a type string, when it is a plain numeric, bool, bytes or str dtype."""
    import numpy

    if not isinstance(spec, str):
        raise _refused(f"describes a NumPy dtype by a {type(spec).__name__}")
    try:
        dtype = numpy.dtype(spec)
    except (TypeError, ValueError) as error:
        raise pickle.UnpicklingError(f"BatchEncoding payload names an invalid NumPy dtype '{spec}': {error}") from None
    if dtype.kind not in _PLAIN_KINDS or dtype.fields is not None or dtype.subdtype is not None or dtype.hasobject:
        held = _KIND_NAMES.get(dtype.kind, "values of kind " + repr(dtype.kind))
        raise _refused(f"holds NumPy data of dtype '{spec}' ({held})")
    return dtype


class _DTypeStandIn:
    """What the payload's numpy.dtype(spec, align, copy) and the state set on it describe."""

    __slots__ = ("_dtype", "__weakref__")

    def __init__(self, spec, align=False, copy=False):
        if not isinstance(align, bool) or not isinstance(copy, bool):
            raise _refused("passes NumPy dtype options other than True or False")
        self._dtype = _plain_dtype(spec)

    def __setstate__(self, state):
        # NumPy writes (3, byte order, subarray, names, fields, item size, alignment, flags):
        # the byte order is read; the flags never are; anything that makes a compound dtype
        # is refused.
        if not (isinstance(state, tuple) and len(state) == 8 and state[0] == 3):
            raise _refused("sets a NumPy dtype state of an unknown form")
        order, subarray, names, fields = state[1:5]
        if subarray is not None or names is not None or fields is not None:
            raise _refused(f"makes the NumPy dtype '{self._dtype.str}' a compound dtype")
        if order not in ("<", ">", "|", "="):
            raise _refused(f"sets the byte order {order!r} on a NumPy dtype")
        if order in ("<", ">") and self._dtype.newbyteorder(order) != self._dtype:
            self._dtype = self._dtype.newbyteorder(order)

    def real(self):
        return self._dtype


class _ArrayStandIn:
    """What _reconstruct(ndarray, ...) and the state set on it describe; built at the state."""

    __slots__ = ("_array", "__weakref__")

    def __init__(self):
        self._array = None

    def __setstate__(self, state):
        import numpy

        # (version, shape, dtype, is_fortran, raw bytes); version 1 or the older form without it.
        if isinstance(state, tuple) and len(state) == 4:
            state = (1, *state)
        if not (isinstance(state, tuple) and len(state) == 5 and state[0] == 1):
            raise _refused("sets a NumPy array state of an unknown form")
        _, shape, dtype, fortran, raw = state
        shape = _checked_shape(shape)
        if not isinstance(dtype, _DTypeStandIn):
            raise _refused("rebuilds a NumPy array without a NumPy dtype")
        if not isinstance(fortran, bool) or not isinstance(raw, (bytes, bytearray)):
            raise _refused("rebuilds a NumPy array from something other than its bytes")
        array = numpy.ndarray.__new__(numpy.ndarray, (0,), numpy.uint8)
        try:
            array.__setstate__((1, shape, dtype.real(), fortran, raw))
        except (TypeError, ValueError) as error:
            raise pickle.UnpicklingError(f"BatchEncoding payload holds a malformed NumPy array: {error}") from None
        self._array = array

    def real(self):
        if self._array is None:
            raise _refused("holds a NumPy array without its data")
        return self._array


def _checked_shape(shape):
    if not (isinstance(shape, tuple) and all(type(n) is int and n >= 0 for n in shape)):
        raise _refused("gives a NumPy array a shape that is not a tuple of non-negative ints")
    return shape


def _real_dtype(dtype):
    if not isinstance(dtype, _DTypeStandIn):
        raise _refused("builds NumPy data without a NumPy dtype")
    return dtype.real()


def _frombuffer(buf, dtype, shape, order, axis_order=None):
    """numpy's _frombuffer, on a rebuilt dtype and the payload's own bytes."""
    import numpy

    dtype = _real_dtype(dtype)
    if not isinstance(buf, (bytes, bytearray)):
        raise _refused("rebuilds a NumPy array from something other than its bytes")
    shape = _checked_shape(shape)
    if order not in ("C", "F", "K") or not (axis_order is None or isinstance(axis_order, tuple)):
        raise _refused("gives a NumPy array an unknown memory order")
    try:
        array = numpy.frombuffer(buf, dtype=dtype)
        if order == "K" and axis_order is not None:
            return array.reshape(shape, order="C").transpose(axis_order)
        return array.reshape(shape, order=order)
    except (TypeError, ValueError) as error:
        raise pickle.UnpicklingError(f"BatchEncoding payload holds a malformed NumPy array: {error}") from None


def _scalar(dtype, data):
    """numpy's scalar(dtype, bytes), on a rebuilt dtype."""
    import numpy

    dtype = _real_dtype(dtype)
    if not isinstance(data, bytes) or len(data) != dtype.itemsize:
        raise _refused(f"holds a NumPy scalar of dtype '{dtype.str}' whose bytes do not match it")
    return numpy.frombuffer(data, dtype=dtype)[0] if dtype.itemsize else dtype.type()


def _reconstruct(cls, shape, typecode):
    """numpy's _reconstruct, which would allocate `shape` uninitialised: the array is made
    once its state is known."""
    if not (isinstance(cls, _GlobalStandIn) and cls.name == ("numpy", "ndarray")):
        raise _refused("rebuilds an array of a class other than numpy.ndarray")
    return _ArrayStandIn()


def _ndarray(*args):
    raise _refused("calls numpy.ndarray")


def _tensor_storage_from_bytes(data):
    # What torch's own pickles name here loads these bytes with unrestricted unpickling.
    import torch

    return torch.load(io.BytesIO(data), weights_only=True)


_ALLOWED = frozenset(
    {
        ("torch", "device"),
        ("torch._utils", "_rebuild_tensor_v2"),
        ("collections", "OrderedDict"),
    }
)

_REPLACED = {("torch.storage", "_load_from_bytes"): _tensor_storage_from_bytes}

# Every NumPy name a payload may use, and what a call of it does instead.
_NUMPY_REPLACED = {
    ("numpy", "ndarray"): _ndarray,
    ("numpy", "dtype"): _DTypeStandIn,
    ("numpy._core.numeric", "_frombuffer"): _frombuffer,
    ("numpy._core.multiarray", "_reconstruct"): _reconstruct,
    ("numpy._core.multiarray", "scalar"): _scalar,
    # The same helpers as NumPy 1.x pickles name them.
    ("numpy.core.numeric", "_frombuffer"): _frombuffer,
    ("numpy.core.multiarray", "_reconstruct"): _reconstruct,
    ("numpy.core.multiarray", "scalar"): _scalar,
}


class _GlobalStandIn:
    """A NumPy global as the payload names it. A call does what _NUMPY_REPLACED says; one left
    in the result (an attribute that holds numpy.dtype itself, say) becomes the real global."""

    __slots__ = ("name", "_call", "_stand_ins", "__weakref__")

    def __init__(self, name, stand_ins):
        self.name, self._call, self._stand_ins = name, _NUMPY_REPLACED[name], stand_ins

    def __call__(self, *args):
        made = self._call(*args)
        if isinstance(made, _STAND_INS):
            self._stand_ins.add(made)
        return made

    def real(self):
        import importlib

        module, name = self.name
        return getattr(importlib.import_module(module), name)


_STAND_INS = (_DTypeStandIn, _ArrayStandIn, _GlobalStandIn)


class _RestrictedUnpickler(pickle.Unpickler):
    # The stand-ins made so far, once a payload names NumPy: most name nothing at all. The
    # stand-ins refer to this set, not to the unpickler: the unpickler's memo holds them, and a
    # cycle back would keep the memo, and every stand-in, alive after the load.
    stand_ins = None

    def find_class(self, module, name):
        key = (module, name)
        if key in _NUMPY_REPLACED:
            if self.stand_ins is None:
                self.stand_ins = weakref.WeakSet()
            stand_in = _GlobalStandIn(key, self.stand_ins)
            self.stand_ins.add(stand_in)
            return stand_in
        replacement = _REPLACED.get(key)
        if replacement is not None:
            return replacement
        if key in _ALLOWED:
            return super().find_class(module, name)
        raise _refused(f"refers to '{module}.{name}'")


# Values that hold nothing: the walk below passes over them without a call, since a state's
# name lists may hold millions of them.
_LEAVES = frozenset({str, bytes, bytearray, int, float, bool, complex, type(None)})


def _with_real_objects(obj):
    """`obj` with every stand-in still in it replaced by its real object, containers changed in
    place where they can be, so that shared and circular references stay as they were."""
    done = {}

    def real(x):
        found = done.get(id(x))
        if found is not None:
            return found[0]
        if isinstance(x, _STAND_INS):
            done[id(x)] = (x.real(), x)
        elif type(x) is list:
            done[id(x)] = (x, x)
            for i, item in enumerate(x):
                if type(item) not in _LEAVES:
                    x[i] = real(item)
        elif isinstance(x, dict) and type(x).__module__ in ("builtins", "collections"):
            done[id(x)] = (x, x)
            items = [(real(k), real(v)) for k, v in x.items()]
            x.clear()
            x.update(items)
        elif type(x) is set:
            done[id(x)] = (x, x)
            items = [real(item) for item in x]
            x.clear()
            x.update(items)
        elif type(x) in (tuple, frozenset):
            items = [real(item) for item in x]
            # A circular reference through a container inside may have rebuilt it already.
            found = done.get(id(x))
            if found is not None:
                return found[0]
            done[id(x)] = (type(x)(items), x)
        else:
            return x
        return done[id(x)][0]

    return obj if type(obj) in _LEAVES else real(obj)


def load(file):
    """The object pickled in a binary file, refusing every global outside the allow-list."""
    unpickler = _RestrictedUnpickler(file)
    obj = unpickler.load()
    stand_ins = unpickler.stand_ins
    # The unpickler's memo holds every stand-in it made; those still alive without it are
    # part of the result.
    del unpickler
    return _with_real_objects(obj) if stand_ins else obj


def loads(payload):
    """The object pickled in ``payload``, refusing every global outside the allow-list."""
    return load(io.BytesIO(payload))
