"""States per second of the Semantic engines' encode_batch; the flat-relation, colour and
hypergraph engines against plain Python encoders of the same tensors, in the same run.

Synthetic Blocksworld (on/2, ontable/1, clear/1, holding/1, handempty/0, static block/1;
pickup, putdown, stack, unstack): random towers, the hand empty or holding a block, a random
goal tower, the applicable ground actions. For 10, 30 and 100 blocks and two configurations
(the defaults; a rich one with literals, one subgoal layer, all goal derivations, action and
goal targets, nullary relations and ZARN links), batches of 1024 states are encoded by both
encoders. The Python encoder (below) loops over the atoms of the compact tuples and converts
its lists with NumPy once per batch into the tensors the engine writes: tuple relations, argument
starts, arguments, relation counts, node roles, targets and node names. Before timing, its
tensors are checked against the engine's on a few batches. The ratio is native / Python.

The colour rows do the same for the colour engine with its default configuration and with
edge features and predicate nodes: the Python colour encoder (PythonColorEncoder) builds the
one-hot colours, the edge index (atom -> argument object, predicate -> atom), the edge
features and the node names of the same states.

The hypergraph engine encodes the same states with the same two configurations (the rich one
with nullary predicates on the nullary symbol instead of ignore_zero_arity_relations); its
Python encoder (below) derives the relation table from the naming rules, collects each
graph's hyperedges per relation and builds the HeteroData with one NumPy conversion per edge
type. The successor engine encodes (state, successor) pairs of the same states, and the
horizon engine DAGs of a root with 30 children (full and delta mode, batches of 128 DAGs)
through encode_batch, which reads the DAGs in place, and through encode(dag, builder);
both print their rates only.

    python bench/encode.py [--batch 1024] [--rounds 5] [--only flat|color|hgraph|successor|horizon]
"""

import argparse
import statistics
import time

import numpy as np
import torch

from torch_geometric.data import HeteroData

import vantrel._graphhub as g

PREDICATES = [("fluent", "on", 2), ("fluent", "ontable", 1), ("fluent", "clear", 1), ("fluent", "holding", 1),
              ("fluent", "handempty", 0), ("static", "block", 1)]
ACTIONS = [("pickup", 1), ("putdown", 1), ("stack", 2), ("unstack", 2)]
ON, ONTABLE, CLEAR, HOLDING, HANDEMPTY, BLOCK = range(6)
PICKUP, PUTDOWN, STACK, UNSTACK = range(4)

CONFIGS = {
    "default": {},
    "rich": dict(support_literals=True, max_goal_level=1, goal_derivations=["plain", "sat", "unsat", "+", "-"],
                 target_sources=["actions", "goals"], ignore_zero_arity_relations=False, include_zarn_edges=True),
}
COLOR_CONFIGS = {"default": {}, "rich": dict(edge_features=True, enable_global_predicate_nodes=True)}
HGRAPH_CONFIGS = {
    "default": {},
    "rich": dict(support_literals=True, max_goal_level=1, goal_derivations=["plain", "sat", "unsat", "+", "-"],
                 target_sources=["actions", "goals"], add_nullary_predicates=True, include_zarn_edges=True),
}
GOAL_TAGS = ["[g]", "[sg]", "[ssg]", "[sssg]"]
DERIVATION_TAGS = {"plain": "", "sat": "[sat]", "unsat": "[unsat]", "+": "[sat+]", "-": "[sat-]"}


def random_towers(n, rng):
    order = rng.permutation(n).tolist()
    towers, i = [], 0
    while i < n:
        k = int(rng.integers(1, max(2, n // 3) + 1))
        towers.append(order[i:i + k])
        i += k
    return towers


def random_state(n, rng):
    """Compact tuples (objects, facts, goals, actions, subgoal_layers, history) of one state."""
    towers = random_towers(n, rng)
    held = None
    if rng.random() < 0.5:
        t = towers[int(rng.integers(len(towers)))]
        held = t.pop()
        towers = [t for t in towers if t]
    facts = [(BLOCK, [b]) for b in range(n)]
    for t in towers:
        facts.append((ONTABLE, [t[0]]))
        facts += [(ON, [t[j + 1], t[j]]) for j in range(len(t) - 1)]
        facts.append((CLEAR, [t[-1]]))
    facts.append((HOLDING, [held]) if held is not None else (HANDEMPTY, []))
    goals = []
    for t in random_towers(n, rng):
        goals.append((ONTABLE, [t[0]], True))
        goals += [(ON, [t[j + 1], t[j]], True) for j in range(len(t) - 1)]
    tops = [t[-1] for t in towers]
    if held is None:
        actions = [(PICKUP, [t[0]]) if len(t) == 1 else (UNSTACK, [t[-1], t[-2]]) for t in towers]
    else:
        actions = [(PUTDOWN, [held])] + [(STACK, [held, top]) for top in tops]
    subgoal_layers = [goals[: max(1, len(goals) // 4)]]
    return [f"b{i}" for i in range(n)], facts, goals, actions, subgoal_layers, []


class PythonFlatEncoder:
    """A straightforward flat-relation encoder in Python: relation names are looked up in a
    dict built from the engine's relation table, tuples are collected in lists, and the batch
    becomes tensors with one NumPy conversion per list."""

    ROLES = {"object": 0, "target": 1, "zarn": 3}

    def __init__(self, engine, config):
        self.ids = {name: i for i, name in enumerate(engine.relation_names)}
        self.arity = engine.relation_encoded_arities
        self.pred_names = [name for _, name, _ in PREDICATES]
        self.pred_arity = [arity for _, _, arity in PREDICATES]
        self.action_names = [name for name, _ in ACTIONS]
        self.literals = config.get("support_literals", False)
        self.levels = config.get("max_goal_level", 0)
        derivations = config.get("goal_derivations", ["plain", "sat"])
        self.derivations = [d for d in ("plain", "sat", "unsat") if d in derivations]
        self.targets = set(config.get("target_sources", []))
        self.nullary = not config.get("ignore_zero_arity_relations", True)
        self.zarn = config.get("include_zarn_edges", False)
        self.anchor = self.nullary or self.zarn

    def relation(self, p, level, derivation, positive):
        polarity = ("[+]" if positive else "[-]") if self.literals else ""
        tag = ["[g]", "[sg]", "[ssg]", "[sssg]"][level]
        sat = {"plain": "", "sat": "[sat]", "unsat": "[unsat]"}[derivation]
        return self.ids.get(polarity + self.pred_names[p] + tag + sat)

    def encode_batch(self, states):
        rel, start, args, counts, roles, names, objects = [], [], [], [], [], [], []
        num_tuples, num_args, num_targets, target_index, target_source, target_names = [], [], [], [], [], []
        offset = 0
        for objs, facts, goals, actions, layers, _history in states:
            n = len(objs)
            anchor = n
            first_target = n + (1 if self.anchor else 0)
            graph_rel, graph_args = [], []
            graph_counts = [0] * len(self.arity)

            def emit(r, slots):
                graph_rel.append(r)
                graph_args.extend(slots)
                graph_counts[r] += 1

            def plain(r, p, a):
                if self.pred_arity[p] == 0:
                    if self.nullary:
                        emit(r, [anchor])
                else:
                    emit(r, a)

            seen = set()
            for p, a in facts:
                key = (p, tuple(a))
                if key in seen:
                    continue
                seen.add(key)
                r = self.ids.get(self.pred_names[p])
                if r is not None:
                    plain(r, p, a)
            for level, literals in [(0, goals)] + [(i + 1, layer) for i, layer in enumerate(layers[: self.levels])]:
                for p, a, positive in literals:
                    holds = ((p, tuple(a)) in seen) == positive
                    for d in self.derivations:
                        if (d == "sat" and not holds) or (d == "unsat" and holds):
                            continue
                        r = self.relation(p, level, d, positive)
                        if r is not None:
                            plain(r, p, a)
            for a, a_args in actions:
                r = self.ids["action:" + self.action_names[a]]
                if a_args or self.nullary:
                    emit(r, a_args or [anchor])
            targets, texts = [], []
            if "actions" in self.targets:
                for a, a_args in actions:
                    targets.append((0, self.ids["target:" + self.action_names[a]], a_args))
                    texts.append("(" + self.action_names[a] + " " + " ".join(objs[o] for o in a_args) + ")")
            if "goals" in self.targets:
                for p, a, positive in goals:
                    polarity = ("[+]" if positive else "[-]") if self.literals else ""
                    targets.append((1, self.ids["target:" + polarity + self.pred_names[p] + "[g]"], a))
                    atom = "(" + " ".join([self.pred_names[p]] + [objs[o] for o in a]) + ")"
                    texts.append(("[+]" if positive else "[-]") + atom + "[g]")
            for i, (_source, r, a) in enumerate(targets):
                emit(r, [first_target + i] + list(a))
            if self.zarn:
                for o in range(n):
                    emit(self.ids["_zarn_nn_"], [anchor, o])
                for i in range(len(targets)):
                    emit(self.ids["_zarn_tn_"], [anchor, first_target + i])
            graph_start, s = [], len(args)
            for r in graph_rel:
                graph_start.append(s)
                s += self.arity[r]
            num_nodes = first_target + len(targets)
            rel += graph_rel
            start += graph_start
            args += [v + offset for v in graph_args]
            counts.append(graph_counts)
            roles += [0] * n + ([3] if self.anchor else []) + [1] * len(targets)
            names += objs + (["![nullary_symbol]!"] if self.anchor else []) + ["target:" + t for t in texts]
            objects += objs
            num_tuples.append(len(graph_rel))
            num_args.append(len(graph_args))
            num_targets.append(len(targets))
            target_index += [offset + first_target + i for i in range(len(targets))]
            target_source += [source for source, _, _ in targets]
            target_names += texts
            offset += num_nodes
        x = np.zeros((len(roles), 6), dtype=np.float32)
        x[np.arange(len(roles)), roles] = 1.0
        as_long = lambda values: torch.from_numpy(np.asarray(values, dtype=np.int64))  # noqa: E731
        return {
            "x": torch.from_numpy(x), "flat_tuple_relation": as_long(rel), "flat_tuple_arg_start": as_long(start),
            "flat_tuple_args": as_long(args), "flat_relation_counts": as_long(counts).reshape(len(states), -1),
            "flat_num_tuples": as_long(num_tuples), "flat_num_args": as_long(num_args),
            "num_targets": as_long(num_targets), "target_index": as_long(target_index),
            "target_source": as_long(target_source), "node_names": names, "object_names": objects,
            "target_names": target_names,
        }


class PythonColorEncoder:
    """A straightforward colour encoder in Python: atoms deduplicated with a dict, colours and
    edges collected in lists, and the batch turned into tensors with one NumPy conversion per
    list."""

    def __init__(self, config):
        self.pred_names = [name for _, name, _ in PREDICATES]
        self.num_predicates = len(PREDICATES)
        self.predicate_nodes = config.get("enable_global_predicate_nodes", False)
        self.edge_features = config.get("edge_features", False)
        self.num_colors = 1 + 5 * self.num_predicates + (self.num_predicates if self.predicate_nodes else 0)
        self.width = max(1, max(arity for _, _, arity in PREDICATES)) + (1 if self.predicate_nodes else 0)

    def encode_batch(self, states):
        colors, src, dst, positions, names, objects = [], [], [], [], [], []
        offset = 0
        for objs, facts, goals, _actions, _layers, _history in states:
            n = len(objs)
            atoms = {}  # (p, args) -> [node, predicate, args, status]
            for p, a in facts:
                key = (p, tuple(a))
                if key not in atoms:
                    atoms[key] = [n + len(atoms), p, a, 0]
            open_goals = {}
            for p, a, positive in goals:
                key = (p, tuple(a))
                atom = atoms.get(key)
                if atom is not None:  # the goal's atom holds; the first goal literal decides
                    if atom[3] == 0:
                        atom[3] = 2 if positive else 3
                elif key not in open_goals:
                    open_goals[key] = (p, a, 1 if positive else 4)
            for key, (p, a, status) in open_goals.items():
                atoms[key] = [n + len(atoms), p, a, status]
            colors += [0] * n
            names += objs
            objects += objs
            for node, p, a, status in atoms.values():
                colors.append(1 + 5 * p + status)
                names.append("(" + " ".join([self.pred_names[p]] + [objs[o] for o in a]) + ")")
                for j, o in enumerate(a):
                    src.append(offset + node)
                    dst.append(offset + o)
                    positions.append(j)
            count = n + len(atoms)
            if self.predicate_nodes:
                colors += [1 + 5 * self.num_predicates + p for p in range(self.num_predicates)]
                names += ["pred:" + name for name in self.pred_names]
                for node, p, _a, _status in atoms.values():
                    src.append(offset + count + p)
                    dst.append(offset + node)
                    positions.append(self.width - 1)
                count += self.num_predicates
            offset += count
        x = np.zeros((len(colors), self.num_colors), dtype=np.float32)
        x[np.arange(len(colors)), colors] = 1.0
        out = {"x": torch.from_numpy(x), "edge_index": torch.from_numpy(np.asarray([src, dst], dtype=np.int64)),
               "node_names": names, "object_names": objects}
        if self.edge_features:
            attr = np.zeros((len(positions), self.width), dtype=np.float32)
            attr[np.arange(len(positions)), positions] = 1.0
            out["edge_attr"] = torch.from_numpy(attr)
        return out


def native_color_tensors(encoding):
    builder = g.BatchBuilder()
    builder.load_from_batch_encoding(encoding)
    data = builder.build_pyg()
    edge = data["node", "edge", "node"]
    out = {"x": data["node"].x, "edge_index": edge.edge_index,
           "node_names": [name for graph in data["node"].node_names for name in graph],
           "object_names": [name for graph in data.object_names for name in graph]}
    if "edge_attr" in edge:
        out["edge_attr"] = edge.edge_attr
    return out


class PythonHGraphEncoder:
    """A straightforward hypergraph encoder in Python: the relation table comes from the naming
    rules (relation order: facts, goal variants, history, targets, ZARN links), each graph's
    hyperedges are collected per relation in lists, and the batch becomes a HeteroData with one
    NumPy conversion per edge type. Edge types follow the relation names in sorted order."""

    def __init__(self, config):
        literals = config.get("support_literals", False)
        self.literals = literals
        self.levels = config.get("max_goal_level", 0)
        chosen = config.get("goal_derivations", ["plain", "sat"])
        order = ["plain", "sat", "unsat", "+", "-"]
        self.all_derivations = [d for d in order if d in chosen]
        self.derivations = [d for d in ("plain", "sat", "unsat") if d in chosen]  # no predecessor: no added_*
        self.targets = set(config.get("target_sources", []))
        self.nullary = config.get("add_nullary_predicates", False)
        self.zarn = config.get("include_zarn_edges", False)
        self.anchor = self.nullary or self.zarn
        self.pred_names = [name for _, name, _ in PREDICATES]
        self.pred_arity = [arity for _, _, arity in PREDICATES]
        self.action_names = [name for name, _ in ACTIONS]
        self.action_arity = [arity for _, arity in ACTIONS]
        names, slots = [], []  # slots: (object slots, symbol slots)
        polarities = [True, False] if literals else [True]

        def add(name, objects, symbols):
            names.append(name)
            slots.append((objects, symbols))

        def add_atom(name, arity):
            if arity or self.nullary:
                add(name, arity, 0 if arity else 1)

        for p, name in enumerate(self.pred_names):
            add_atom(name, self.pred_arity[p])
        for level in range(self.levels + 1):
            for d in self.all_derivations:
                for positive in polarities:
                    for p, name in enumerate(self.pred_names):
                        add_atom(self.tag(positive) + name + GOAL_TAGS[level] + DERIVATION_TAGS[d], self.pred_arity[p])
        for positive in polarities:
            for p, name in enumerate(self.pred_names):
                add(self.tag(positive) + name + "[hist]", self.pred_arity[p], 1)
        add("_history_link_", 0, 2)
        if "actions" in self.targets:
            for a, name in enumerate(self.action_names):
                add("target:" + name, self.action_arity[a], 1)
        for level, source in [(0, "goals")] + [(k, "subgoals") for k in range(1, self.levels + 1)]:
            if source in self.targets:
                for positive in polarities:
                    for p, name in enumerate(self.pred_names):
                        add("target:" + self.tag(positive) + name + GOAL_TAGS[level], self.pred_arity[p], 1)
        if self.zarn:
            add("_zarn_nn_", 1, 1)
            add("_zarn_tn_", 0, 2)
            add("_zarn_rr_", 0, 2)
        self.ids = {name: i for i, name in enumerate(names)}
        self.slots = slots
        self.edge_types = [(src, r) for r in sorted(range(len(names)), key=names.__getitem__)
                           for src, k in (("object", slots[r][0]), ("_symbol_", slots[r][1])) if k]
        self.names = names

    def tag(self, positive):
        return ("[+]" if positive else "[-]") if self.literals else ""

    def encode_batch(self, states):
        R = len(self.names)
        edges = {et: ([], []) for et in self.edge_types}
        roles, object_names, symbol_names = [], [], []
        num_targets, target_index, target_source, target_names = [], [], [], []
        objects_before = symbols_before = hyper_before = 0
        for objs, facts, goals, actions, layers, _history in states:
            n = len(objs)
            instances = [[] for _ in range(R)]  # per relation: (object args, symbol args)
            anchor = 0  # symbol numbering
            first_target = 1 if self.anchor else 0

            def plain(r, p, args):
                if r is not None:
                    instances[r].append((args, ()) if self.pred_arity[p] else ((), (anchor,)))

            seen = set()
            for p, a in facts:
                key = (p, tuple(a))
                if key not in seen:
                    seen.add(key)
                    plain(self.ids.get(self.pred_names[p]), p, a)
            for level, literals in [(0, goals)] + [(i + 1, layer) for i, layer in enumerate(layers[: self.levels])]:
                for p, a, positive in literals:
                    holds = ((p, tuple(a)) in seen) == positive
                    for d in self.derivations:
                        if (d == "sat" and not holds) or (d == "unsat" and holds):
                            continue
                        name = self.tag(positive) + self.pred_names[p] + GOAL_TAGS[level] + DERIVATION_TAGS[d]
                        plain(self.ids.get(name), p, a)
            targets = []
            if "actions" in self.targets:
                for a, args in actions:
                    targets.append((0, "target:" + self.action_names[a], args,
                                    "(" + self.action_names[a] + " " + " ".join(objs[o] for o in args) + ")"))
            if "goals" in self.targets:
                for p, a, positive in goals:
                    atom = "(" + " ".join([self.pred_names[p]] + [objs[o] for o in a]) + ")"
                    targets.append((1, "target:" + self.tag(positive) + self.pred_names[p] + "[g]", a,
                                    ("[+]" if positive else "[-]") + atom + "[g]"))
            for i, (_source, name, args, _text) in enumerate(targets):
                instances[self.ids[name]].append((args, (first_target + i,)))
            if self.zarn:
                instances[self.ids["_zarn_nn_"]] += [((o,), (anchor,)) for o in range(n)]
                instances[self.ids["_zarn_tn_"]] += [((), (anchor, first_target + i)) for i in range(len(targets))]
            starts, h = [], hyper_before
            for r in range(R):
                starts.append(h)
                h += len(instances[r])
            for src, r in self.edge_types:
                left, right = edges[(src, r)]
                shift = objects_before if src == "object" else symbols_before
                part = 0 if src == "object" else 1
                for i, slots in enumerate(instances[r]):
                    for v in slots[part]:
                        left.append(v + shift)
                        right.append(starts[r] + i)
            symbols = first_target + len(targets)
            roles += ([3] if self.anchor else []) + [1] * len(targets)
            object_names += objs
            symbol_names += (["![nullary_symbol]!"] if self.anchor else []) + ["target:" + t[3] for t in targets]
            num_targets.append(len(targets))
            target_index += [symbols_before + first_target + i for i in range(len(targets))]
            target_source += [t[0] for t in targets]
            target_names += [t[3] for t in targets]
            objects_before += n
            symbols_before += symbols
            hyper_before = h
        data = HeteroData()
        data["object"].x = torch.ones(objects_before, 1)
        x = np.zeros((len(roles), 6), dtype=np.float32)
        x[np.arange(len(roles)), roles] = 1.0
        data["_symbol_"].x = torch.from_numpy(x)
        data["hyperedge"].num_nodes = hyper_before
        for (src, r), (left, right) in edges.items():
            data[src, self.names[r], "hyperedge"].edge_index = torch.from_numpy(np.array([left, right], dtype=np.int64))
        as_long = lambda values: torch.from_numpy(np.asarray(values, dtype=np.int64))  # noqa: E731
        data.num_targets, data.target_index = as_long(num_targets), as_long(target_index)
        data.target_source, data.target_names = as_long(target_source), target_names
        data["object"].node_names, data["_symbol_"].node_names = object_names, symbol_names
        data.object_names = object_names
        return data


def check_same_hetero(encoding, data, label):
    builder = g.BatchBuilder()
    builder.load_from_batch_encoding(encoding)
    native = builder.build_pyg()
    same = [torch.equal(native[t].x, data[t].x) for t in ("object", "_symbol_")]
    same.append(native["hyperedge"].num_nodes == data["hyperedge"].num_nodes)
    same.append(sorted(native.edge_types) == sorted(data.edge_types))
    same += [torch.equal(native[et].edge_index, data[et].edge_index) for et in data.edge_types]
    same += [torch.equal(native[k], data[k]) for k in ("num_targets", "target_index", "target_source")]
    same.append(encoding.graph_attrs.get("target_names", []) == data.target_names)
    for t in ("object", "_symbol_"):
        same.append([n for graph in native[t].node_names for n in graph] == data[t].node_names)
    if not all(same):
        raise SystemExit(f"{label}: the Python hypergraph encoder differs from the engine")


def native_tensors(encoding):
    builder = g.BatchBuilder()
    builder.load_from_batch_encoding(encoding)
    data = builder.build_pyg()
    out = {key: data[key] for key in ("flat_tuple_relation", "flat_tuple_arg_start", "flat_tuple_args",
                                      "flat_relation_counts", "flat_num_tuples", "flat_num_args", "num_targets",
                                      "target_index", "target_source")}
    out["x"] = data["node"].x
    out["node_names"] = [name for graph in data["node"].node_names for name in graph]
    out["object_names"] = [name for graph in data.object_names for name in graph]
    out["target_names"] = encoding.graph_attrs.get("target_names", [])
    return out


def check_same(native, python, label):
    for key, value in python.items():
        other = native[key]
        same = torch.equal(value, other.reshape(value.shape)) if isinstance(value, torch.Tensor) else value == other
        if not same:
            raise SystemExit(f"{label}: the Python encoder differs from the engine in {key}")


def median_rate(fn, states, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return states / statistics.median(times)


def specs():
    predicates = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a) for c, n, a in PREDICATES]
    return predicates, [g.SemanticActionSpec(n, a) for n, a in ACTIONS]


def header(kind, against_python=True):
    python = f" {'python states/s':>16} {'ratio':>8}" if against_python else ""
    print(f"\n{kind}\n{'blocks':>6} {'config':>8} {'native states/s':>16}{python}")


def row(blocks, label, native_rate, python_rate=None):
    python = f"{python_rate:>16,.0f} {native_rate / python_rate:>8.1f}" if python_rate else ""
    print(f"{blocks:>6} {label:>8} {native_rate:>16,.0f} {python}")


def bench_against_python(states, args, title, configs, make_engine, make_python, check):
    header(title)
    for blocks, (compact, inputs) in states.items():
        for label, config in configs.items():
            engine = make_engine(config)
            python = make_python(engine, config)
            check(engine.encode_batch(inputs[:64]), python.encode_batch(compact[:64]), f"{blocks} blocks, {label}")
            native_rate = median_rate(lambda: engine.encode_batch(inputs), args.batch, args.rounds)
            python_rate = median_rate(lambda: python.encode_batch(compact), args.batch, max(1, args.rounds // 2))
            row(blocks, label, native_rate, python_rate)


def bench_flat(states, args):
    predicates, actions = specs()
    bench_against_python(
        states, args, "SemanticFlatRelationEncoderEngine", CONFIGS,
        lambda config: g.SemanticFlatRelationEncoderEngine(predicates, actions, g.FlatRelationEncoderConfig(**config)),
        PythonFlatEncoder, lambda native, python, label: check_same(native_tensors(native), python, label))


def bench_color(states, args):
    predicates, _actions = specs()
    bench_against_python(
        states, args, "SemanticColorEncoderEngine", COLOR_CONFIGS,
        lambda config: g.SemanticColorEncoderEngine(predicates, g.SemanticColorEncoderConfig(**config)),
        lambda engine, config: PythonColorEncoder(config),
        lambda native, python, label: check_same(native_color_tensors(native), python, label))


def bench_hgraph(states, args):
    predicates, actions = specs()
    bench_against_python(
        states, args, "SemanticHGraphEncoderEngine", HGRAPH_CONFIGS,
        lambda config: g.SemanticHGraphEncoderEngine(predicates, actions, g.SemanticHGraphEncoderConfig(**config)),
        lambda engine, config: PythonHGraphEncoder(config), check_same_hetero)


def bench_successor(states, args):
    predicates, actions = specs()
    header("SemanticSuccessorHGraphEncoderEngine, (state, successor) pairs", against_python=False)
    for blocks, (_compact, inputs) in states.items():
        successors = inputs[1:] + inputs[:1]  # another state over the same objects
        modes = {"full": {}, "delta": dict(successor_mode=1, include_successor_goal_satisfaction=True)}
        for label, config in modes.items():
            engine = g.SemanticSuccessorHGraphEncoderEngine(predicates, actions,
                                                            g.SemanticSuccessorHGraphEncoderConfig(**config))
            row(blocks, label, median_rate(lambda: engine.encode_batch(inputs, successors), args.batch, args.rounds))


def bench_horizon(states, args, children=30, dags=128):
    predicates, actions = specs()
    print(f"\nSemanticHorizonHGraphEncoderEngine, a root with {children} children: encode_batch (which reads the "
          f"DAGs in place) and encode(dag, builder)\n{'blocks':>6} {'config':>8} {'batch DAGs/s':>16} {'builder DAGs/s':>16}")
    for blocks, (_compact, inputs) in states.items():
        batch = []
        for d in range(dags):
            nodes = [g.SemanticTransitionNode(inputs[(d * (children + 1) + i) % len(inputs)], i, min(i, 1))
                     for i in range(children + 1)]
            batch.append(g.SemanticTransitionDAG(predicates, actions, nodes, [(0, i) for i in range(1, children + 1)]))
        for label, config in {"full": {}, "delta": dict(transition_mode=1)}.items():
            engine = g.SemanticHorizonHGraphEncoderEngine(predicates, actions,
                                                          g.SemanticHorizonHGraphEncoderConfig(**config))

            def builder_road():
                builder = g.BatchBuilder()
                for dag in batch:
                    engine.encode(dag, builder)
                    builder.next_graph()
                builder.set_graph_kind("hetero")
                return builder.build()

            batch_rate = median_rate(lambda: engine.encode_batch(batch), dags, args.rounds)
            print(f"{blocks:>6} {label:>8} {batch_rate:>16,.0f} {median_rate(builder_road, dags, args.rounds):>16,.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=["flat", "color", "hgraph", "successor", "horizon"])
    args = parser.parse_args()
    torch.set_num_threads(1)
    rng = np.random.default_rng(7)
    states = {}
    for blocks in (10, 30, 100):
        compact = [random_state(blocks, rng) for _ in range(args.batch)]
        states[blocks] = (compact, [g.SemanticFlatRelationInput.from_compact(*state) for state in compact])
    benches = {"flat": bench_flat, "color": bench_color, "hgraph": bench_hgraph, "successor": bench_successor, "horizon": bench_horizon}
    for name, bench in benches.items():
        if args.only in (None, name):
            bench(states, args)


if __name__ == "__main__":
    main()
