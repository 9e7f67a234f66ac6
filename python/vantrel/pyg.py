"""The PyTorch Geometric classes of what ``BatchEncoding.as_pyg`` returns.

``VantrelData`` and ``VantrelHeteroData`` are ``Data`` and ``HeteroData`` whose objects carry
a ``PygLayout``: the graph-field specs of the encoding they were made from, the
names of its graph attributes and, for homogeneous graphs, its node type. PyG's collation
(``Batch.from_data_list``, and so ``torch_geometric.loader.DataLoader``) asks them through
``__inc__`` and ``__cat_dim__``, so a list of one-graph objects collates as
``batch_encodings`` collates the encodings, in any order and mix of graphs:

- a field with a ``node_offset`` increment is shifted by the nodes of its node type in the
  graphs before it, one with a ``field_offset`` increment by the sum of the referenced field
  over the graphs before it; fields are joined along the dimension the encoding exports them
  in (dimension 1 for ``cat``/``ragged_cat`` fields with ``cat_dim`` 1);
- a ``const`` field keeps the first graph's row, and the offsets ``<field>_ptr`` of a
  ``ragged_cat`` field are joined into one offset vector of ``num_graphs + 1`` entries;
- graph attributes (relation tables) describe the whole batch and keep the first graph's
  value, except ``target_names``, which lists the targets of every graph in graph order;
- node names become one list per graph, and so do object names when, over the whole batch,
  they are the names of a node type; other object names become one list of all of them, as in
  a native batch;
- what a one-graph object holds only when it is not empty counts as empty where it is missing,
  as ``batch_encodings`` counts it: ``target_names`` (a graph without targets, such as a dead
  end under ``target_sources="actions"`` or a horizon of its root alone), ``object_names`` (a
  graph without objects) and the stores of the edge types a graph has no edges of (hypergraphs
  made with ``include_empty_edge_types=False``), and likewise any graph attribute or node or
  edge type that only some graphs hold. The batch holds it when any of its graphs does,
  whichever comes first, and a type that some graphs lack takes the place the graphs' own
  orders give it;
- ``get_example`` and ``to_data_list`` give back each graph's tensors, names and the values
  all graphs share (graph attributes, ``const`` fields), but not what the batch holds for all
  graphs together: its ``target_names``, the offsets of ``ragged_cat`` fields and object
  names joined into one list; where a graph had none of the batch's object names or of one of
  its node or edge types, it gets them back empty;
- ``flat_relation_args`` of flat encodings is shifted like ``flat_tuple_args``, so the
  collated dict equals the decoding of the natively collated batch; ``flat_tuple_batch``
  counts graphs.

PyG takes the attribute names and the store types of a batch from its first object and reads
them from every object, so what the first one lacks would be dropped and what a later one
lacks would raise KeyError or shift the wrong graphs. So a new batch gathers the objects while
PyG collects their stores: PyG hands it the first object (``stores_as``), asks every object
for its stores and then the batch for its own. Each object hands over a stand-in for its
global store, which the batch completes once it has seen them all (an empty list of names,
the value of a graph attribute that another graph has); the types that not every graph holds
the batch keeps from PyG and collates once PyG is done, with ``Batch.from_data_list`` over the
graphs completed with empty stores. The one-graph objects themselves never change.

The layout lives in the object's own attributes, outside PyG's stores, so PyG never collates
it as data; it pickles with the object, so loader workers can collate (under any start method).
The schema fingerprint of a flat encoding (an unsigned 64-bit value, which an int64 tensor
cannot hold) is kept there too and read as ``data.schema_fingerprint``.
"""

from __future__ import annotations

import contextvars
import heapq
import weakref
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
_NODE_NAMES = "node_names"
_RAGGED = "_vantrel_ragged"

# The collation whose objects are being gathered, from the batch's stores_as until PyG asks the
# batch for its stores; one per thread (and task), as PyG collates on the caller's thread.
_GATHERING: contextvars.ContextVar = contextvars.ContextVar("vantrel_pyg_gathering", default=None)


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
    names are the names of a node type (which a batch decides again over all its graphs)."""

    fields: dict
    graph_attrs: frozenset
    node_type: str | None
    objects_per_graph: bool


def _is_global(store) -> bool:
    # Node and edge stores are keyed by their type; the global store has no key.
    return getattr(store, "_key", None) is None


def _stand_in(store):
    """A store that reads the same as `store` until it is given a mapping of its own, so that
    what a batch adds for its collation never reaches the object (a copy of each store would
    cost more than the rest of the gathering)."""
    out = object.__new__(type(store))
    out.__dict__.update(store.__dict__)
    out.__dict__.pop("_cached_attr", None)
    return out


class _Gathering:
    """The one-graph objects of one collation, in the order PyG asks them for their stores."""

    def __init__(self, batch):
        self.batch = weakref.ref(batch)
        self.graphs = []
        self.globals = []

    def visit(self, data, stores):
        batch = self.batch()
        if batch is None or data is batch:
            # PyG asks the batch for its stores once it holds every object's.
            _GATHERING.set(None)
            return stores if batch is None else self._close(batch, stores)
        if isinstance(data, Batch) or _LAYOUT not in data.__dict__:
            return stores
        stores[0] = _stand_in(stores[0])
        self.graphs.append(data)
        self.globals.append(stores[0])
        return stores

    def _close(self, batch, stores):
        if not self.graphs:
            return stores
        self._complete_globals(batch)
        if isinstance(batch, HeteroData):
            ragged = self._ragged_types()
            if ragged:
                nodes, edges = batch._node_store_dict, batch._edge_store_dict
                for key in ragged:
                    (edges if isinstance(key, tuple) else nodes).pop(key, None)
                batch.__dict__[_RAGGED] = (self.graphs, ragged)
                stores = [s for s in stores if _is_global(s) or s._key not in ragged]
        return stores

    def _complete_globals(self, batch):
        """Gives each stand-in global store what another graph has and it lacks: names as an
        empty list, a graph attribute as the value of the first graph that has it."""
        mappings = [store._mapping for store in self.globals]
        first = mappings[0].keys()
        if all(m.keys() == first for m in mappings):
            return
        layout = batch.__dict__.get(_LAYOUT)
        attrs = set(layout.graph_attrs)
        for graph in self.graphs:
            attrs |= graph.__dict__[_LAYOUT].graph_attrs
        if attrs != layout.graph_attrs:
            batch.__dict__[_LAYOUT] = layout._replace(graph_attrs=frozenset(attrs))
        fills = {}
        for mapping in mappings:
            for key, value in mapping.items():
                if key not in fills:
                    if key in (_TARGET_NAMES, _OBJECT_NAMES):
                        fills[key] = []
                    elif key in attrs:
                        fills[key] = value
        for store in self.globals:
            missing = {key: value for key, value in fills.items() if key not in store._mapping}
            if missing:
                store.__dict__["_mapping"] = {**store._mapping, **missing}

    def _ragged_types(self):
        """The node and edge types that not every graph holds."""
        first = self.graphs[0]
        nodes, edges = first._node_store_dict.keys(), first._edge_store_dict.keys()
        if all(g._node_store_dict.keys() == nodes and g._edge_store_dict.keys() == edges for g in self.graphs):
            return set()
        every = set(nodes) | set(edges)
        union = set(every)
        for graph in self.graphs:
            own = graph._node_store_dict.keys() | graph._edge_store_dict.keys()
            every &= own
            union |= own
        return union - every


def _merged_order(orders):
    """One order of every type the orders hold that keeps the order of each; where they leave
    it open, the smaller type comes first, as in a native batch (which sorts the edge types
    that carry no attributes). Types the orders disagree on keep the order they were met in."""
    after, before = {}, {}
    for order in dict.fromkeys(tuple(o) for o in orders):
        for key in order:
            after.setdefault(key, set())
            before.setdefault(key, 0)
        for a, b in zip(order, order[1:]):
            if b not in after[a]:
                after[a].add(b)
                before[b] += 1
    ready = [key for key, count in before.items() if count == 0]
    heapq.heapify(ready)
    out = []
    while ready:
        key = heapq.heappop(ready)
        out.append(key)
        for b in after[key]:
            before[b] -= 1
            if before[b] == 0:
                heapq.heappush(ready, b)
    placed = set(out)
    return out + [key for key in before if key not in placed]


def _empty_like(value, cat_dim):
    """What a graph without a store contributes to one of its keys, or None when nothing
    empty can stand for it."""
    if isinstance(value, torch.Tensor) and cat_dim is not None and value.dim() > 0:
        shape = list(value.shape)
        shape[cat_dim] = 0
        return value.new_empty(shape)
    if isinstance(value, list):
        return []
    if isinstance(value, int) and not isinstance(value, bool):
        return 0
    return None


def _store_of(graph, key):
    return graph._edge_store_dict.get(key) if isinstance(key, tuple) else graph._node_store_dict.get(key)


def _new_store(data, key):
    return data.get_edge_store(*key) if isinstance(key, tuple) else data.get_node_store(key)


def _completed(graphs, ragged):
    """Per graph, a HeteroData of its stores of the ragged types, completed with empty ones,
    and of the node counts the edge types among them are shifted by."""
    empties = {}
    for graph in graphs:
        for key in ragged:
            store = _store_of(graph, key)
            if store is not None:
                own = empties.setdefault(key, {})
                for name, value in store._mapping.items():
                    if name not in own:
                        own[name] = _empty_like(value, graph.__cat_dim__(name, value, store))
    counted = {t for key in ragged if isinstance(key, tuple) for t in (key[0], key[-1])} - ragged
    out = []
    for graph in graphs:
        part = HeteroData()
        for key, names in empties.items():
            store = _store_of(graph, key)
            mapping = {} if store is None else store._mapping
            target = _new_store(part, key)
            for name, empty in names.items():
                value = mapping.get(name, empty)
                if value is not None:
                    target[name] = value
        for node_type in counted:
            store = graph._node_store_dict.get(node_type)
            part.get_node_store(node_type).num_nodes = 0 if store is None else (store.num_nodes or 0)
        out.append(part)
    return out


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

    @property
    def stores(self):
        # While a new batch gathers its objects, their stores pass through it.
        stores = super().stores
        gathering = _GATHERING.get()
        return stores if gathering is None else gathering.visit(self, stores)

    def stores_as(self, data):
        # PyG calls this on a new batch with the first object of its list, and on each graph
        # get_example separates with the batch: either takes the other's layout and
        # fingerprint, and a graph the values its batch holds for all graphs alike. A new
        # batch then gathers the objects PyG collects the stores of.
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
        if layout is not None and isinstance(self, Batch) and not isinstance(data, Batch):
            _GATHERING.set(_Gathering(self))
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
        ragged = self.__dict__.pop(_RAGGED, None)
        if ragged is not None:
            self._vantrel_join_ragged(*ragged)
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
        if _OBJECT_NAMES in store:
            names = self._vantrel_object_names(store[_OBJECT_NAMES])
            if names is not None:
                mended.append(_OBJECT_NAMES)
                store[_OBJECT_NAMES] = names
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

    def _vantrel_object_names(self, per_graph):
        """The batch's object names as a native batch lists them: per graph, cut by the offsets
        of the first node type whose names they are over the whole batch, else (returned) in
        one list. None when PyG's list per graph is that already."""
        count = sum(len(names) for names in per_graph)
        stores = [self._store] if isinstance(self, Data) else self._node_store_dict.values()
        for store in stores:
            node_names = store.get(_NODE_NAMES)
            if node_names is None or sum(len(names) for names in node_names) != count:
                continue
            if node_names == per_graph:
                return None
            joined = [name for names in per_graph for name in names]
            if [name for names in node_names for name in names] == joined:
                ptr = store.get("ptr")
                if ptr is None:
                    break
                bounds = ptr.tolist()
                per_graph[:] = [joined[a:b] for a, b in zip(bounds, bounds[1:])]
                return None
        return [[name for names in per_graph for name in names]]

    def _vantrel_join_ragged(self, graphs, ragged):
        # The types PyG left out, collated by PyG over the graphs completed with empty stores.
        part = Batch.from_data_list(_completed(graphs, ragged))
        for key in ragged:
            source = _store_of(part, key)
            target = _new_store(self, key)
            for name, value in source._mapping.items():
                target[name] = value
            if "_num_nodes" in source.__dict__:
                target._num_nodes = source._num_nodes
            self._slice_dict[key] = part._slice_dict[key]
            self._inc_dict[key] = part._inc_dict[key]
        for name in ("_node_store_dict", "_edge_store_dict"):
            stores = self.__dict__[name]
            order = _merged_order([list(graph.__dict__[name]) for graph in graphs])
            self.__dict__[name] = {key: stores[key] for key in order}

    def _vantrel_global_store(self):
        return self._store if isinstance(self, Data) else self._global_store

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
