"""Types shared by the encoders' Python surface."""

from __future__ import annotations

from typing import TYPE_CHECKING, Union

if TYPE_CHECKING:
    from torch_geometric.data import Batch, Data, HeteroData

    PygDataLike = Union[Data, HeteroData, Batch]
else:
    PygDataLike = object

__all__ = ["PygDataLike"]
