"""States per second of SemanticFlatRelationEncoderEngine.encode_batch and of
SemanticColorEncoderEngine.encode_batch, each against a plain Python encoder of the same graphs,
in the same run.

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

    python bench/encode.py [--batch 1024] [--rounds 5]
"""

import argparse
import statistics
import time

import numpy as np
import torch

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


COLOR_CONFIGS = {"default": {}, "rich": dict(edge_features=True, enable_global_predicate_nodes=True)}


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    torch.set_num_threads(1)
    rng = np.random.default_rng(7)
    predicates = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a) for c, n, a in PREDICATES]
    actions = [g.SemanticActionSpec(n, a) for n, a in ACTIONS]
    print(f"{'blocks':>6} {'config':>14} {'native states/s':>16} {'python states/s':>16} {'ratio':>8}")
    for blocks in (10, 30, 100):
        compact = [random_state(blocks, rng) for _ in range(args.batch)]
        inputs = [g.SemanticFlatRelationInput.from_compact(*state) for state in compact]
        for label, config in CONFIGS.items():
            engine = g.SemanticFlatRelationEncoderEngine(predicates, actions, g.FlatRelationEncoderConfig(**config))
            python = PythonFlatEncoder(engine, config)
            check_same(native_tensors(engine.encode_batch(inputs[:64])), python.encode_batch(compact[:64]),
                       f"{blocks} blocks, {label}")
            native_rate = median_rate(lambda: engine.encode_batch(inputs), args.batch, args.rounds)
            python_rate = median_rate(lambda: python.encode_batch(compact), args.batch, max(1, args.rounds // 2))
            print(f"{blocks:>6} {label:>14} {native_rate:>16,.0f} {python_rate:>16,.0f} {native_rate / python_rate:>8.1f}")
        for label, config in COLOR_CONFIGS.items():
            engine = g.SemanticColorEncoderEngine(predicates, g.SemanticColorEncoderConfig(**config))
            python = PythonColorEncoder(config)
            check_same(native_color_tensors(engine.encode_batch(inputs[:64])), python.encode_batch(compact[:64]),
                       f"{blocks} blocks, colour {label}")
            native_rate = median_rate(lambda: engine.encode_batch(inputs), args.batch, args.rounds)
            python_rate = median_rate(lambda: python.encode_batch(compact), args.batch, max(1, args.rounds // 2))
            print(f"{blocks:>6} {'colour ' + label:>14} {native_rate:>16,.0f} {python_rate:>16,.0f} "
                  f"{native_rate / python_rate:>8.1f}")


if __name__ == "__main__":
    main()
