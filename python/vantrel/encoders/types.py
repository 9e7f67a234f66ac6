"""Types shared by the encoders' Python surface.

``BatchParam`` states how a batch parameter lines up with the states of a batch. The adapter
registry tells the native parsers which objects wrap a Mimir object (pymimir's own high-level
classes ``pymimir.State``, ``pymimir.GroundAction`` and ``pymimir.GroundLiteral`` are known
without registration): batch parsing refuses such wrappers and asks for the native objects,
which ``to_advanced_state``, ``to_advanced_action`` and ``to_advanced_literal`` return.
"""

from __future__ import annotations

import sys
from typing import TYPE_CHECKING, Any, Callable, Union

if TYPE_CHECKING:
    from torch_geometric.data import Batch, Data, HeteroData

    PygDataLike = Union[Data, HeteroData, Batch]
else:
    PygDataLike = object

__all__ = [
    "BatchParam",
    "PygDataLike",
    "register_action_adapter",
    "register_literal_adapter",
    "register_state_adapter",
    "to_advanced_action",
    "to_advanced_literal",
    "to_advanced_state",
]


class BatchParam:
    """One batch parameter with its intent stated: ``kind`` is ``"none"`` (no value),
    ``"shared"`` (``value`` holds for every state) or ``"separate"`` (``value`` is a sequence
    with one entry per state, ``None`` for a state without a value).

    Nothing is checked here: the native parsers check ``kind`` and ``value`` when they read
    them. Only instances of this very class are recognised; an instance of a subclass is read
    as a bare value.
    """

    __slots__ = ("kind", "value")

    def __init__(self, kind: str, value: Any = None) -> None:
        self.kind = kind
        self.value = value

    @classmethod
    def none(cls) -> BatchParam:
        return cls("none")

    @classmethod
    def shared(cls, value: Any) -> BatchParam:
        return cls("shared", value)

    @classmethod
    def separate(cls, values: Any) -> BatchParam:
        return cls("separate", values)

    def __repr__(self) -> str:
        return f"BatchParam({self.kind!r}, {self.value!r})"


Converter = Callable[[Any], Any]

_state_adapters: dict[type, Converter] = {}
_literal_adapters: dict[type, Converter] = {}
_action_adapters: dict[type, Converter] = {}
_pymimir_wrappers_registered = False


def register_state_adapter(cls: type, convert: Converter) -> None:
    """Objects of ``cls`` (or a subclass) wrap a Mimir state; ``convert(obj)`` returns it."""
    _state_adapters[cls] = convert


def register_literal_adapter(cls: type, convert: Converter) -> None:
    """Objects of ``cls`` (or a subclass) wrap a Mimir ground literal; ``convert(obj)`` returns it."""
    _literal_adapters[cls] = convert


def register_action_adapter(cls: type, convert: Converter) -> None:
    """Objects of ``cls`` (or a subclass) wrap a Mimir ground action; ``convert(obj)`` returns it."""
    _action_adapters[cls] = convert


def _register_pymimir_wrappers() -> None:
    # A wrapper object can only exist once pymimir is imported, so pymimir is never imported
    # here just to look for them.
    global _pymimir_wrappers_registered
    if _pymimir_wrappers_registered:
        return
    pymimir = sys.modules.get("pymimir")
    wrappers = [getattr(pymimir, name, None) for name in ("State", "GroundLiteral", "GroundAction")]
    if any(w is None for w in wrappers):
        return  # not imported, or still being imported
    state, literal, action = wrappers
    _state_adapters.setdefault(state, lambda obj: obj._advanced_state)
    _literal_adapters.setdefault(literal, lambda obj: obj._advanced_ground_literal)
    _action_adapters.setdefault(action, lambda obj: obj._advanced_ground_action)
    _pymimir_wrappers_registered = True


def _find_adapter(registry: dict[type, Converter], obj: Any) -> Converter | None:
    _register_pymimir_wrappers()
    for cls in type(obj).__mro__:
        convert = registry.get(cls)
        if convert is not None:
            return convert
    return None


def _resolve_state_adapter(obj: Any) -> Converter | None:
    return _find_adapter(_state_adapters, obj)


def _resolve_literal_adapter(obj: Any) -> Converter | None:
    return _find_adapter(_literal_adapters, obj)


def _resolve_action_adapter(obj: Any) -> Converter | None:
    return _find_adapter(_action_adapters, obj)


def _native_classes() -> tuple[type, tuple[type, ...], type]:
    from pymimir.advanced.formalism import (
        DerivedGroundLiteral,
        FluentGroundLiteral,
        GroundAction,
        StaticGroundLiteral,
    )
    from pymimir.advanced.search import State

    return State, (FluentGroundLiteral, DerivedGroundLiteral, StaticGroundLiteral), GroundAction


def _to_native(obj: Any, native: type, registry: dict[type, Converter], what: str) -> Any:
    if isinstance(obj, native):
        return obj
    convert = _find_adapter(registry, obj)
    if convert is None:
        raise TypeError(f"expected a Mimir {what} or an object with a registered adapter, got {type(obj)}")
    result = convert(obj)
    if not isinstance(result, native):
        raise TypeError(f"the adapter for {type(obj)} returned {type(result)}, not a Mimir {what}")
    return result


def to_advanced_state(obj: Any) -> Any:
    """The native Mimir state of a state or of a wrapper of one; TypeError for anything else."""
    state, _, _ = _native_classes()
    return _to_native(obj, state, _state_adapters, "state")


def to_advanced_action(obj: Any) -> Any:
    """The native Mimir ground action of an action or of a wrapper of one; TypeError for anything else."""
    _, _, action = _native_classes()
    return _to_native(obj, action, _action_adapters, "ground action")


def to_advanced_literal(obj: Any) -> Any:
    """The native Mimir ground literal of a literal or of a wrapper of one; anything else is
    returned unchanged, for the caller to refuse with its own message."""
    _, literals, _ = _native_classes()
    if isinstance(obj, literals):
        return obj
    convert = _find_adapter(_literal_adapters, obj)
    return obj if convert is None else convert(obj)
