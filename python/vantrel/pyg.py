"""The PyTorch Geometric classes of what ``BatchEncoding.as_pyg`` returns.

``VantrelData`` and ``VantrelHeteroData`` are ``Data`` and ``HeteroData`` whose objects carry
a ``PygLayout``: the graph-field specs of the encoding they were made from, the
names of its graph attributes and, for homogeneous graphs, its node type. PyG's collation
(``Batch.from_data_list``, and so ``torch_geometric.loader.DataLoader``) asks them through
``__inc__`` and ``__cat_dim__``, so a list of one-graph objects collates as
``batch_encodings`` collates the encodings:

- a field with a ``node_offset`` increment is shifted by the nodes of its node type in the
  graphs before it, one with a ``field_offset`` increment by the sum of the referenced field
  over the graphs before it; fields are joined along the dimension the encoding exports them
  in (dimension 1 for ``cat``/``ragged_cat`` fields with ``cat_dim`` 1);
- a ``const`` field keeps the first graph's row, and the offsets ``<field>_ptr`` of a
  ``ragged_cat`` field are joined into one offset vector of ``num_graphs + 1`` entries;
- graph attributes (relation tables) describe the whole batch and keep the first graph's
  value, except ``target_names``, which lists the targets of every graph in graph order;
- node names become one list per graph, and so do object names when they are the names of
  a node type; other object names become one list of all of them, as in a native batch;
- ``get_example`` and ``to_data_list`` give back each graph's tensors, names and the values
  all graphs share (graph attributes, ``const`` fields), but not what the batch holds for all
  graphs together: its ``target_names``, the offsets of ``ragged_cat`` fields and object
  names joined into one list;
- ``flat_relation_args`` of flat encodings is shifted like ``flat_tuple_args``, so the
  collated dict equals the decoding of the natively collated batch; ``flat_tuple_batch``
  counts graphs.

The layout lives in the object's own attributes, outside PyG's stores, so PyG never collates
it as data; it pickles with the object, so loader workers can collate. The schema fingerprint
of a flat encoding (an unsigned 64-bit value, which an int64 tensor cannot hold) is kept
there too and read as ``data.schema_fingerprint``.
"""

from __future__ import annotations

from typing import NamedTuple

import torch
from torch_geometric.data import Batch, Data, HeteroData

__all__ = ["FieldRule", "PygLayout", "VantrelData", "VantrelHeteroData"]

# GraphFieldMode and GraphFieldInc::Kind, by value.
_CAT, _RAGGED_CAT, _CONST = 1, 2, 3
_NODE_OFFSET, _FIELD_OFFSET = 1, 2

# One layout per kind of encoding, keyed by a text the native side makes of what the layout
# holds; as_pyg looks its layout up here instead of building it for every object.
_LAYOUTS: dict = {}

_LAYOUT = "_vantrel_layout"
_FINGERPRINT = "_vantrel_fingerprint"
_RELATION_ARGS = "flat_relation_args"
_TUPLE_BATCH = "flat_tuple_batch"
_TARGET_NAMES = "target_names"
_OBJECT_NAMES = "object_names"


class FieldRule(NamedTuple):
    """How one graph field collates: its mode and increment (``GraphFieldMode`` and
    ``GraphFieldIncKind`` values), the dimension its tensors are joined along, and the node
    type or field its increment counts."""

    mode: int
    cat_dim: int
    inc: int
    node_type: str
    field_key: str


class PygLayout(NamedTuple):
    """What collation needs to know of an encoding beyond its tensors: its fields, the names
    of its graph attributes, its node type when it is homogeneous, and whether its object
    names are the names of a node type (a batch then lists them per graph, else in one list)."""

    fields: dict
    graph_attrs: frozenset
    node_type: str | None
    objects_per_graph: bool


def _is_global(store) -> bool:
    # Node and edge stores are keyed by their type; the global store has no key.
    return getattr(store, "_key", None) is None


class _Collation:
    """``__inc__``/``__cat_dim__`` answered from the layout, and what PyG cannot express by
    increments mended once the batch is complete."""

    def _vantrel_rule(self, key, store):
        layout = self.__dict__.get(_LAYOUT)
        if layout is None or not _is_global(store):
            return None, None
        rule = layout.fields.get(key)
        if rule is not None:
            return layout, rule
        if key.endswith("_ptr"):
            base = layout.fields.get(key[:-4])
            if base is not None and base.mode == _RAGGED_CAT:
                return layout, "ptr"
        if key in layout.graph_attrs:
            return layout, "attr"
        return layout, None

    def _vantrel_relation_args(self, key, value, store):
        # Relation names are keys of the dict, not of the store, and may repeat a store key:
        # a value is relation arguments when it is the very tensor the dict holds.
        if not _is_global(store) or _LAYOUT not in self.__dict__:
            return False
        args = store.get(_RELATION_ARGS) if store is not None else None
        return isinstance(args, dict) and args.get(key) is value

    def _vantrel_nodes(self, layout, node_type):
        if isinstance(self, Data):  # homogeneous: one node type
            return (self.num_nodes or 0) if node_type == layout.node_type else 0
        store = self._node_store_dict.get(node_type)
        return 0 if store is None else (store.num_nodes or 0)

    def __cat_dim__(self, key, value, store=None, *args, **kwargs):
        layout, rule = self._vantrel_rule(key, store)
        if isinstance(rule, FieldRule):
            return rule.cat_dim
        if rule is not None or self._vantrel_relation_args(key, value, store):
            return 0
        return super().__cat_dim__(key, value, store, *args, **kwargs)

    def __inc__(self, key, value, store=None, *args, **kwargs):
        layout, rule = self._vantrel_rule(key, store)
        if isinstance(rule, FieldRule):
            if rule.mode == _CONST:
                return 0
            if rule.inc == _NODE_OFFSET:
                return self._vantrel_nodes(layout, rule.node_type)
            if rule.inc == _FIELD_OFFSET:
                source = store.get(rule.field_key)
                return 0 if source is None else int(source.sum())
            return 0
        if rule == "ptr":
            return int(value[-1]) if value.numel() else 0
        if rule == "attr":
            return 0
        if layout is not None:
            if key == _TUPLE_BATCH:
                return self.num_graphs if isinstance(self, Batch) else 1
            if self._vantrel_relation_args(key, value, store):
                return self._vantrel_nodes(layout, layout.node_type)
        return super().__inc__(key, value, store, *args, **kwargs)

    def stores_as(self, data):
        # PyG calls this on a new batch with the first object of its list, and on each graph
        # get_example separates with the batch: either takes the other's layout and
        # fingerprint, and a graph the values its batch holds for all graphs alike.
        out = super().stores_as(data)
        for name in (_LAYOUT, _FINGERPRINT):
            if name in data.__dict__:
                self.__dict__[name] = data.__dict__[name]
        layout = data.__dict__.get(_LAYOUT)
        if layout is not None and isinstance(data, Batch) and not isinstance(self, Batch):
            source, target = data._vantrel_global_store(), self._vantrel_global_store()
            for key in layout.graph_attrs:
                if key in source and key != _TARGET_NAMES:
                    target[key] = source[key]
            for key, rule in layout.fields.items():
                if rule.mode == _CONST and key in source:
                    target[key] = source[key]
        return out

    def __setattr__(self, key, value):
        if key == "schema_fingerprint":  # HeteroData would put it in its global store
            self.__dict__[_FINGERPRINT] = value
            return
        super().__setattr__(key, value)
        # Batch.from_data_list sets the increments last, once every attribute is collated.
        if key == "_inc_dict" and isinstance(self, Batch):
            self._vantrel_mend()

    def _vantrel_mend(self):
        layout = self.__dict__.get(_LAYOUT)
        if layout is None:
            return
        store = self._vantrel_global_store()
        slices = self._slice_dict
        mended = []
        for key in layout.graph_attrs:
            if key in store:
                value = store[key]
                mended.append(key)
                if key == _TARGET_NAMES:  # each graph's targets, in graph order
                    store[key] = [name for names in value for name in names]
                else:
                    store[key] = value[0].item() if isinstance(value, torch.Tensor) else value[0]
        if not layout.objects_per_graph and _OBJECT_NAMES in store:
            mended.append(_OBJECT_NAMES)
            store[_OBJECT_NAMES] = [[name for names in store[_OBJECT_NAMES] for name in names]]
        for key, rule in layout.fields.items():
            if rule.mode == _CONST and key in store:
                first = slices[key]
                mended.append(key)
                store[key] = store[key].narrow(rule.cat_dim, 0, int(first[1] - first[0]))
            elif rule.mode == _RAGGED_CAT and key + "_ptr" in store:
                # Each graph brought [start, end]; every start after the first repeats the end
                # of the graph before it.
                ptr, bounds = store[key + "_ptr"], slices[key + "_ptr"]
                mended.append(key + "_ptr")
                keep = torch.ones(ptr.numel(), dtype=torch.bool)
                keep[bounds[1:-1]] = False
                store[key + "_ptr"] = ptr[keep.to(ptr.device)]
        # What holds one value for the batch cannot be cut back into graphs by PyG's slices:
        # get_example leaves it out, and stores_as gives every graph the batch's value where
        # all graphs share it.
        for key in mended:
            self._slice_dict.pop(key, None)
            self._inc_dict.pop(key, None)

    def _vantrel_global_store(self):
        return self.stores[0] if isinstance(self, Data) else self._global_store

    @property
    def schema_fingerprint(self):
        if _FINGERPRINT in self.__dict__:
            return self.__dict__[_FINGERPRINT]
        raise AttributeError("schema_fingerprint")

    @schema_fingerprint.setter
    def schema_fingerprint(self, value):
        self.__dict__[_FINGERPRINT] = value


class VantrelData(_Collation, Data):
    """A homogeneous graph (colour, flat and flat-horizon encodings) that PyG collates as
    ``batch_encodings`` does."""


class VantrelHeteroData(_Collation, HeteroData):
    """A heterogeneous graph (hypergraph, successor and horizon encodings) that PyG collates
    as ``batch_encodings`` does."""
