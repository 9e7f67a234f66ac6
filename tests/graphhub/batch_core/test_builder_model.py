"""Random sequences of builder operations, valid and malformed, against a plain model of the batch.

Every operation must be refused exactly when the model refuses it, with the same exception class,
and must then change nothing; every build_pyg() must equal the batch the model assembles. The
model states the builder's rules from the outside: a graph's node count is the largest of its
added nodes and its own columns' rows, every column and name list holds exactly that many rows in
every graph, edges index nodes of their own graph, and graph-level names stay apart from node
types and relations.

VANTREL_MODEL_EXAMPLES sets the number of sequences (300); VANTREL_MODEL_SEARCH=random draws new
sequences on every run instead of the fixed ones that CI runs.
"""

import copy
import os
import tempfile
from dataclasses import dataclass, field

import numpy as np
import pytest

pytest.importorskip("torch")
pytest.importorskip("torch_geometric")
pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.configuration import set_hypothesis_home_dir  # noqa: E402

import vantrel._graphhub as g  # noqa: E402
from .batch_snapshot import snapshot  # noqa: E402

# Names that clash or break the rules are among the draws, rarer than the valid ones.
NODE_TYPES = ["a", "b", "a", "b", "on", "s", "object_names", "t/u"]
RELATIONS = ["r", "on", "r", "s", "r|q"]
ATTRS = ["x", "f", "x", "f", "a/ptr", "ptr"]
RESERVED_ATTRS = {"ptr", "batch", "node_names", "num_nodes"}
EXPORT_ATTRS = {"object_names", "_num_graphs"}
FIELDS = {
    "s": {"dtype": "f32", "mode": "stack", "dim": 2},
    "n": {"dtype": "i64", "mode": "stack"},
    "c": {"dtype": "i64", "mode": "cat", "inc": {"kind": "node_offset", "node_type": "a"}},
    "k": {"dtype": "i64", "mode": "cat", "dim": 2, "cat_dim": 1, "inc": {"kind": "field_offset", "field_key": "n"}},
    "g": {"dtype": "f32", "mode": "ragged_cat"},
    "q": {"dtype": "i64", "mode": "const"},
    "on": {"dtype": "f32", "mode": "cat"},
    "g_ptr": {"dtype": "f32", "mode": "cat"},
    "_z": {"dtype": "f32", "mode": "cat"},
}
FEATURE_DTYPES = ["float32", "float64", "float32", "int32", "complex64"]
INDEX_DTYPES = ["int64", "int32", "int64", "uint8", "float64", "bool"]
FIELD_KEYS = ["n", "c", "k", "g", "q", "n", "c", "k", "g", "q", "s", "on", "g_ptr", "_z"]


class Refused(Exception):
    """The model refuses an operation; `error` is the exception class the builder must raise."""

    def __init__(self, error):
        super().__init__(error.__name__)
        self.error = error


def refuse(error=ValueError):
    raise Refused(error)


@dataclass
class Graph:
    added: dict = field(default_factory=dict)  # node type -> nodes added
    rows: dict = field(default_factory=dict)  # (node type, attr) -> rows written
    names: dict = field(default_factory=dict)  # node type -> names
    edges: dict = field(default_factory=dict)  # edge type -> (sources, destinations)
    edge_rows: dict = field(default_factory=dict)  # (edge type, attr) -> rows written
    fields: dict = field(default_factory=dict)  # field key -> values


@dataclass
class Model:
    closed: list = field(default_factory=list)
    open: Graph = field(default_factory=Graph)
    touched: bool = False
    node_types: list = field(default_factory=list)
    edge_types: list = field(default_factory=list)
    node_columns: dict = field(default_factory=dict)  # (node type, attr) -> width
    edge_columns: dict = field(default_factory=dict)  # (edge type, attr) -> width
    named: set = field(default_factory=set)  # node types with names
    fields: dict = field(default_factory=dict)  # key -> spec
    const: dict = field(default_factory=dict)  # CONST key -> its one row

    # ---- names ----

    def graph_level(self):
        names = set(self.fields) | EXPORT_ATTRS
        names |= {k + "_ptr" for k, spec in self.fields.items() if spec["mode"] == "ragged_cat"}
        return names

    def type_level(self):
        return set(self.node_types) | {rel for _, rel, _ in self.edge_types}

    def declare_node_type(self, t):
        if t in self.node_types:
            return
        if not t or "/" in t or "|" in t or t in self.graph_level():
            refuse()
        self.node_types.append(t)

    def declare_edge_type(self, src, rel, dst):
        if (src, rel, dst) in self.edge_types:
            return
        for t in (src, dst):
            if t not in self.node_types and (not t or "/" in t or "|" in t or t in self.graph_level()):
                refuse()
        if not rel or "/" in rel or "|" in rel or rel in self.graph_level():
            refuse()
        self.declare_node_type(src)
        self.declare_node_type(dst)
        self.edge_types.append((src, rel, dst))

    # ---- counts ----

    def graphs(self):
        return self.closed + ([self.open] if self.touched else [])

    def count(self, graph, t):
        rows = [len(r) for (ct, _), r in graph.rows.items() if ct == t]
        return max([graph.added.get(t, 0)] + rows)

    def earlier_nodes(self, t):
        return sum(self.count(graph, t) for graph in self.closed)

    def earlier_edges(self, et):
        return sum(len(graph.edges.get(et, ([], []))[0]) for graph in self.closed)

    def check_graph(self, graph):
        for t in self.node_types:
            n = self.count(graph, t)
            if any(len(graph.rows.get((t, a), [])) != n for (ct, a) in self.node_columns if ct == t):
                refuse()
            if t in self.named and len(graph.names.get(t, [])) != n:
                refuse()
        for et in self.edge_types:
            src, dst = graph.edges.get(et, ([], []))
            for part, t in ((src, et[0]), (dst, et[2])):
                if any(v < 0 or v >= self.count(graph, t) for v in part):
                    refuse()
            if any(len(graph.edge_rows.get((e, a), [])) != len(src) for (e, a) in self.edge_columns if e == et):
                refuse()
        for key, spec in self.fields.items():
            if spec["mode"] == "stack" and key not in graph.fields:
                refuse()

    # ---- operations ----

    def add_nodes(self, t, n):
        self.declare_node_type(t)
        if n < 0:
            refuse()
        self.open.added[t] = self.open.added.get(t, 0) + n

    def add_rows(self, columns, rows, key, width, values, earlier):
        if key in columns:
            if width < 1 or columns[key] != width:
                refuse()
        else:
            attr = key[1]
            if not attr or "/" in attr or attr in RESERVED_ATTRS or attr.startswith("edge_index") or width < 1:
                refuse()
            if earlier > 0:
                refuse()
            columns[key] = width
        rows.setdefault(key, []).extend(values.astype(np.float32).reshape(-1, width).tolist())

    def add_node_features(self, t, attr, values):
        width = self.feature_width(values)
        self.declare_node_type(t)
        if attr == "x":
            x_width = self.node_columns.get((t, "x"))
            if x_width is not None and x_width != width:
                refuse()
        self.add_rows(self.node_columns, self.open.rows, (t, attr), width, values, self.earlier_nodes(t))

    def add_edge_features(self, src, rel, dst, attr, values):
        width = self.feature_width(values)
        self.declare_edge_type(src, rel, dst)
        et = (src, rel, dst)
        self.add_rows(self.edge_columns, self.open.edge_rows, (et, attr), width, values, self.earlier_edges(et))

    @staticmethod
    def feature_width(values):
        if values.dtype.kind == "c":
            refuse(TypeError)
        if values.ndim not in (1, 2):
            refuse()
        return 1 if values.ndim == 1 else values.shape[1]

    def add_edges(self, src, rel, dst, sources, destinations):
        if any(a.dtype.kind not in "iu" for a in (sources, destinations)):
            refuse(TypeError)
        if len(sources) != len(destinations):
            refuse()
        self.declare_edge_type(src, rel, dst)
        part = self.open.edges.setdefault((src, rel, dst), ([], []))
        part[0].extend(sources.tolist())
        part[1].extend(destinations.tolist())

    def set_node_names(self, t, names):
        self.declare_node_type(t)
        if t not in self.named and self.earlier_nodes(t) > 0:
            refuse()
        self.named.add(t)
        self.open.names[t] = list(names)

    def next_graph(self):
        self.check_graph(self.open)
        self.closed.append(self.open)
        self.open = Graph()
        self.touched = False

    def register_field(self, key, spec):
        if not key or "/" in key or key.startswith("_"):
            refuse()
        if key in self.fields:
            if self.fields[key] != spec:
                refuse()
            return
        ragged = spec["mode"] == "ragged_cat"
        if ragged and key + "_ptr" in self.fields:
            refuse()
        base = self.fields.get(key[:-4]) if key.endswith("_ptr") and len(key) > 4 else None
        if base is not None and base["mode"] == "ragged_cat":
            refuse()
        if key in self.type_level() or (ragged and key + "_ptr" in self.type_level()):
            refuse()
        if spec["mode"] == "stack" and self.closed:
            refuse()
        self.fields[key] = spec

    def set_field(self, key, values):
        spec = self.fields.get(key)
        if spec is None:
            refuse()
        dim = spec.get("dim", 1)
        flat = list(np.asarray(values).reshape(-1).tolist())
        if len(flat) % dim or (spec["mode"] in ("stack", "const") and len(flat) != dim):
            refuse()
        if spec["mode"] == "const":
            if key in self.const and self.const[key] != flat:
                refuse()
            self.const[key] = flat
        inc = spec.get("inc", {})
        if inc.get("kind") == "field_offset":
            source = self.fields.get(inc["field_key"])
            if source is None or (source["mode"], source["dtype"], source.get("dim", 1)) != ("stack", "i64", 1):
                refuse()
        self.open.fields[key] = values

    def build_pyg(self):
        if self.touched:
            self.check_graph(self.open)
        graphs = self.graphs()
        if any(spec["mode"] == "const" and graphs and key not in self.const for key, spec in self.fields.items()):
            refuse()
        # The export counts the graphs of its node types' offsets: a batch without nodes has none.
        out = {"num_graphs": len(graphs) if graphs and self.node_types else None}
        offsets = {t: np.cumsum([0] + [self.count(graph, t) for graph in graphs]).tolist() for t in self.node_types}
        for t in self.node_types:
            ptr = offsets[t]
            store = {
                "ptr": ("torch.int64", (len(ptr),), ptr),
                "batch": ("torch.int64", (ptr[-1],), [i for i in range(len(graphs)) for _ in range(ptr[i + 1] - ptr[i])]),
                "x": ("torch.float32", (ptr[-1], 0), [[] for _ in range(ptr[-1])]),
            }
            for (ct, attr), width in self.node_columns.items():
                if ct == t:
                    rows = [row for graph in graphs for row in graph.rows.get((t, attr), [])]
                    store[attr] = ("torch.float32", (len(rows), width), rows)
            if t in self.named:
                store["node_names"] = [graph.names.get(t, []) for graph in graphs]
            out[t] = store
        for et in self.edge_types:
            index = [[], []]
            for i, graph in enumerate(graphs):
                for p, t in ((0, et[0]), (1, et[2])):
                    index[p] += [v + offsets[t][i] for v in graph.edges.get(et, ([], []))[p]]
            store = {"edge_index": ("torch.int64", (2, len(index[0])), index)}
            for (e, attr), width in self.edge_columns.items():
                if e == et:
                    rows = [row for graph in graphs for row in graph.edge_rows.get((et, attr), [])]
                    store[attr] = ("torch.float32", (len(rows), width), rows)
            out[et] = store
        for key, spec in self.fields.items():
            out.update(self.field_tensors(key, spec, graphs, offsets))
        return out

    def field_tensors(self, key, spec, graphs, offsets):
        dim, mode, i64 = spec.get("dim", 1), spec["mode"], spec["dtype"] == "i64"
        dtype = "torch.int64" if i64 else "torch.float32"
        inc = spec.get("inc", {})
        source = self.fields.get(inc.get("field_key"), {})
        counted = (source.get("mode"), source.get("dtype"), source.get("dim", 1)) == ("stack", "i64", 1)
        shift, pieces = 0, []
        for i, graph in enumerate(graphs):
            if inc.get("kind") == "node_offset":
                shift = offsets.get(inc["node_type"], [0] * (i + 1))[i]
            piece = np.asarray(graph.fields.get(key, []), np.int64 if i64 else np.float32)
            pieces.append(piece.reshape(dim, -1) if spec.get("cat_dim") else piece.reshape(-1, dim))
            pieces[-1] = pieces[-1] + shift
            if inc.get("kind") == "field_offset" and counted:
                shift += int(np.asarray(graph.fields[inc["field_key"]]).reshape(-1)[0])
        if mode == "const":
            values = np.asarray(self.const.get(key, []), np.int64 if i64 else np.float32).reshape(-1, dim)
        elif spec.get("cat_dim"):
            values = np.concatenate(pieces, axis=1) if pieces else np.zeros((dim, 0))
        else:
            values = np.concatenate(pieces) if pieces else np.zeros((0, dim))
        values = values.reshape(-1) if dim == 1 else values
        out = {key: (dtype, values.shape, values.astype(np.int64 if i64 else np.float32).tolist())}
        if mode == "ragged_cat":
            ptr = np.cumsum([0] + [p.shape[1 if spec.get("cat_dim") else 0] for p in pieces]).tolist()
            out[key + "_ptr"] = ("torch.int64", (len(ptr),), ptr)
        return out

    def apply(self, op):
        """The model after `op`, and its outcome: ("ok", batch or None) or ("refused", error class)."""
        name, *args = op
        after = copy.deepcopy(self)
        try:
            result = getattr(after, name)(*args)
        except Refused as refusal:
            return self, ("refused", refusal.error)
        if name == "build_pyg":
            return Model(), ("ok", result)
        if name not in ("next_graph", "register_field"):
            after.touched = True
        return after, ("ok", None)


def perform(builder, op):
    name, *args = op
    try:
        result = getattr(builder, name)(*args)
    except (ValueError, TypeError, OverflowError) as error:
        return ("refused", type(error))
    return ("ok", snapshot(result) if name == "build_pyg" else None)


# ---- operations as hypothesis draws them ----

node_type = st.sampled_from(NODE_TYPES)
edge_type = st.tuples(node_type, st.sampled_from(RELATIONS), node_type)
small = st.integers(0, 3)


def feature_array(draw, rows, width):
    shape = (rows,) if width is None else (rows, width)
    base = draw(small)
    dtype = draw(st.sampled_from(FEATURE_DTYPES))
    return (np.arange(int(np.prod(shape))).reshape(shape) / 2 + base).astype(dtype)


@st.composite
def features(draw):
    width = draw(st.sampled_from([None, 2, None, 2, 1, 0, "3-d"]))
    if width == "3-d":
        return np.zeros((draw(small), 1, 1), np.float32)
    return feature_array(draw, draw(small), width)


def index_array(draw, n, below):
    index = st.integers(0, below - 1) if below > 0 else st.just(0)
    values = draw(st.lists(st.one_of(index, index, st.sampled_from([-1, below])), min_size=n, max_size=n))
    return np.array(values, np.int64).astype(draw(st.sampled_from(INDEX_DTYPES)))


@st.composite
def index_arrays(draw):
    n = draw(small)
    parts = [index_array(draw, n, 3), index_array(draw, n + (draw(st.integers(0, 9)) == 0), 3)]
    return tuple(parts)


def other_spec(key):
    """A spec other than the key's own whose values parse alike: only the mode differs."""
    spec = FIELDS[key]
    return {**spec, "mode": "ragged_cat" if spec["mode"] == "cat" else "cat"}


def field_value(draw, key):
    spec = FIELDS[key]
    dim = spec.get("dim", 1)
    fixed = spec["mode"] in ("stack", "const")
    n = (dim if fixed else draw(small)) + (draw(st.integers(0, 9)) == 0)
    values = [draw(small) for _ in range(n * (1 if fixed else dim))]
    if not fixed and dim > 1:
        values = np.array(values).reshape((dim, n) if spec.get("cat_dim") else (n, dim)).tolist()
    return np.divide(values, 2).tolist() if spec["dtype"] == "f32" else values


@st.composite
def blind_operation(draw):
    """Any operation, its names and data drawn without regard to the batch."""
    kind = draw(st.sampled_from([
        "add_nodes", "add_nodes", "add_node_features", "add_edges", "add_edges", "add_edge_features",
        "set_node_names", "register_field", "set_field", "set_field", "next_graph", "build_pyg",
    ]))
    if kind == "add_nodes":
        return (kind, draw(node_type), draw(st.integers(-1, 3)))
    if kind == "add_node_features":
        return (kind, draw(node_type), draw(st.sampled_from(ATTRS)), draw(features()))
    if kind == "add_edges":
        return (kind, *draw(edge_type), *draw(index_arrays()))
    if kind == "add_edge_features":
        return (kind, *draw(edge_type), draw(st.sampled_from(ATTRS)), draw(features()))
    if kind == "set_node_names":
        t = draw(node_type)
        return (kind, t, [f"{t}{i}" for i in range(draw(small))])
    if kind == "register_field":
        key = draw(st.sampled_from(FIELD_KEYS))
        return (kind, key, other_spec(key) if draw(st.integers(0, 9)) == 0 else FIELDS[key])
    if kind == "set_field":
        key = draw(st.sampled_from(FIELD_KEYS))
        return (kind, key, field_value(draw, key))
    return (kind,)


def repairs(model):
    """Writes that the open graph lacks before it can close: rows of columns and names that fall
    short of its node counts, and the values of stack fields."""
    graph, found = model.open, []
    for et, parts in graph.edges.items():
        for part, t in zip(parts, (et[0], et[2])):
            if part and max(part) >= model.count(graph, t):
                found.append(("add_nodes", t, max(part) + 1 - model.count(graph, t)))
    for t in model.node_types:
        count = model.count(graph, t)
        for (ct, attr), width in model.node_columns.items():
            missing = count - len(graph.rows.get((t, attr), []))
            if ct == t and missing > 0:
                found.append(("add_node_features", t, attr, np.ones((missing, width), np.float32)))
        if t in model.named and len(graph.names.get(t, [])) != count:
            found.append(("set_node_names", t, [f"{t}{i}" for i in range(count)]))
    for key, spec in model.fields.items():
        unset = key not in graph.fields if spec["mode"] == "stack" else spec["mode"] == "const" and key not in model.const
        if unset and key in FIELDS:
            found.append(("set_field", key, [1] * spec.get("dim", 1)))
    return found


@st.composite
def fitting_operation(draw, model):
    """An operation drawn from the model's state, so that most of them fit the open graph: what
    the graph lacks to close, edges between nodes that exist, values of registered fields."""
    graph = model.open
    needed = repairs(model)
    kind = draw(st.sampled_from(["repair", "repair", "add_edges", "set_field", "next_graph"]))
    if kind == "repair" and needed:
        return draw(st.sampled_from(needed))
    if kind == "add_edges":
        src, rel, dst = draw(st.sampled_from(model.edge_types) if model.edge_types else edge_type)
        n = draw(small)
        sources = draw(st.lists(st.integers(0, max(model.count(graph, src) - 1, 0)), min_size=n, max_size=n))
        destinations = draw(st.lists(st.integers(0, max(model.count(graph, dst) - 1, 0)), min_size=n, max_size=n))
        return (kind, src, rel, dst, np.array(sources, np.int64), np.array(destinations, np.int32))
    if kind == "set_field" and model.fields:
        key = draw(st.sampled_from(sorted(model.fields)))
        return (kind, key, field_value(draw, key) if key in FIELDS else [0])
    return ("next_graph",)


RANDOM_SEARCH = os.environ.get("VANTREL_MODEL_SEARCH") == "random"
# Hypothesis keeps caches beside the tests unless told otherwise; nothing of it belongs in the tree.
set_hypothesis_home_dir(os.path.join(tempfile.gettempdir(), "vantrel-hypothesis"))


@settings(
    max_examples=int(os.environ.get("VANTREL_MODEL_EXAMPLES", "300")),
    deadline=None,
    database=None,
    derandomize=not RANDOM_SEARCH,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)
@given(st.data())
def test_builder_follows_the_model(data):
    builder, model, ops = g.BatchBuilder(), Model(), []

    def step(op):
        nonlocal model
        ops.append(op)
        model, expected = model.apply(op)
        assert perform(builder, op) == expected, ops

    for key in data.draw(st.lists(st.sampled_from(list(FIELDS)[:6]), unique=True), label="registered"):
        step(("register_field", key, FIELDS[key]))
    for _ in range(data.draw(st.integers(4, 40), label="steps")):
        step(data.draw(st.one_of(fitting_operation(model), fitting_operation(model), blind_operation()), label="op"))
    # Half of the runs mend the open graph first, so that the last export is rarely refused.
    if data.draw(st.booleans(), label="mend"):
        for _ in range(12):
            needed = repairs(model)
            if not needed:
                break
            step(needed[0])
    step(("build_pyg",))
