"""A small Blocksworld task shared by the Semantic encoder tests."""

import pytest

PREDICATES = [("fluent", "on", 2), ("fluent", "ontable", 1), ("fluent", "clear", 1), ("fluent", "holding", 1),
              ("fluent", "handempty", 0), ("static", "block", 1)]
ACTIONS = [("pickup", 1), ("putdown", 1), ("stack", 2), ("unstack", 2)]
ON, ONTABLE, CLEAR, HOLDING, HANDEMPTY, BLOCK = range(6)
PICKUP, PUTDOWN, STACK, UNSTACK = range(4)


class Blocksworld:
    def __init__(self, g):
        self.g = g
        self.predicates = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a)
                           for c, n, a in PREDICATES]
        self.actions = [g.SemanticActionSpec(n, a) for n, a in ACTIONS]

    def engine(self, **config):
        return self.g.SemanticFlatRelationEncoderEngine(
            self.predicates, self.actions, self.g.FlatRelationEncoderConfig(**config))

    def state(self, objects=("a", "b", "c"), facts=None, goals=None, actions=None, subgoal_layers=(),
              history=(), history_max_steps=None):
        """a on b, b and c on the table, the hand empty; goal: b on c; a can be unstacked, c picked up."""
        if facts is None:
            facts = [(ON, [0, 1]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [2]), (HANDEMPTY, []),
                     (BLOCK, [0]), (BLOCK, [1]), (BLOCK, [2])]
        if goals is None:
            goals = [(ON, [1, 2], True), (ONTABLE, [2], True)]
        if actions is None:
            actions = [(UNSTACK, [0, 1]), (PICKUP, [2])]
        return self.g.SemanticFlatRelationInput.from_compact(
            list(objects), facts, goals, actions, list(subgoal_layers), list(history), history_max_steps)


@pytest.fixture
def bw(g):
    return Blocksworld(g)


def pyg(g, enc):
    """The batch as a PyTorch Geometric object, exported through a builder loaded with it."""
    b = g.BatchBuilder()
    b.load_from_batch_encoding(enc)
    return b.build_pyg()


def hetero_instances(g, enc):
    """Relation name -> argument tuples of a hypergraph encoding, one per hyperedge in hyperedge
    order. Symbol slots come first in every relation; a tuple numbers the nodes as the flat layout
    does: objects first, then the symbol nodes."""
    data = pyg(g, enc)
    objects = data["object"].num_nodes
    slots = {}
    for src, rel, dst in data.edge_types:
        shift = 0 if src == "object" else objects
        for s, h in data[src, rel, dst].edge_index.t().tolist():
            slots.setdefault(rel, {}).setdefault(h, ([], []))[src == "object"].append(s + shift)
    return {rel: [tuple(sym + obj) for _, (sym, obj) in sorted(by_edge.items())] for rel, by_edge in slots.items()}


def node(g, state, index, depth, **kwargs):
    return g.SemanticTransitionNode(state, index, depth, **kwargs)


def small_dag(g, bw, **root_kwargs):
    """A root with two children and two grandchildren (3 under 1, 4 under 2): the root has a on
    b; child 1 holds a (unstack a b), child 2 holds c (pickup c); 3 stacks a on c, 4 stacks c on
    a. Nodes 1..4 have candidate ids 11..14."""
    ON, ONTABLE, CLEAR, HOLDING, HANDEMPTY, BLOCK = range(6)
    PICKUP, PUTDOWN, STACK, UNSTACK = range(4)
    static = [(BLOCK, [0]), (BLOCK, [1]), (BLOCK, [2])]
    states = [
        [(ON, [0, 1]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [2]), (HANDEMPTY, [])],
        [(HOLDING, [0]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [1]), (CLEAR, [2])],
        [(ON, [0, 1]), (ONTABLE, [1]), (HOLDING, [2]), (CLEAR, [0])],
        [(ON, [0, 2]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [1]), (HANDEMPTY, [])],
        [(ON, [0, 1]), (ON, [2, 0]), (ONTABLE, [1]), (CLEAR, [2]), (HANDEMPTY, [])],
    ]
    moves = [None, (UNSTACK, [0, 1]), (PICKUP, [2]), (STACK, [0, 2]), (STACK, [2, 0])]
    depths = [0, 1, 1, 2, 2]
    nodes = []
    for i, facts in enumerate(states):
        kwargs = dict(root_kwargs) if i == 0 else {"candidate_id": 10 + i}
        if moves[i]:
            kwargs["incoming_action"] = g.SemanticGroundAction(*moves[i])
        nodes.append(node(g, bw.state(facts=facts + static), i, depths[i], **kwargs))
    return g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [(0, 1), (0, 2), (1, 3), (2, 4)])


HETERO_FIELDS = ("num_targets", "target_index", "target_source", "num_states", "state_index", "state_dag_index",
                 "state_depth", "state_candidate_id")


def hetero_observable(g, enc):
    """Everything a caller can read of a hypergraph encoding, as plain Python values."""
    data = pyg(g, enc)
    out = {"num_graphs": enc.num_graphs, "graph_kind": enc.graph_kind, "node_types": enc.node_types,
           "edge_types": enc.edge_types, "flags": dict(enc.schema_flags), "graph_attrs": enc.graph_attrs,
           "dims": dict(enc.node_feature_dims), "object_names": getattr(data, "object_names", None)}
    for t in data.node_types:
        store = data[t]
        out[t] = (store.x.tolist(), store.ptr.tolist(), getattr(store, "node_names", None))
    for et in data.edge_types:
        out[et] = data[et].edge_index.tolist()
    for key in HETERO_FIELDS:
        if key in data._global_store:
            out[key] = data[key].tolist()
    return out


def builder_observable(g, b, kind="hetero", observe=hetero_observable):
    """What the builder holds so far, read through a built copy (the builder keeps its graphs)."""
    b.set_graph_kind(kind)
    enc = b.build()
    return observe(g, enc) if enc.num_graphs else 0


def random_blocksworld(g, bw, rng, blocks):
    """A random state: towers of blocks, the hand empty or holding a block, a random goal tower."""
    ON, ONTABLE, CLEAR, HOLDING, HANDEMPTY, BLOCK = range(6)
    order = rng.permutation(blocks).tolist()
    towers, i = [], 0
    while i < blocks:
        k = int(rng.integers(1, blocks + 1))
        towers.append(order[i:i + k])
        i += k
    held = towers.pop()[-1] if rng.random() < 0.5 and len(towers[-1]) == 1 else None
    facts = [(BLOCK, [b]) for b in range(blocks)]
    for t in towers:
        facts += [(ONTABLE, [t[0]]), (CLEAR, [t[-1]])] + [(ON, [t[j + 1], t[j]]) for j in range(len(t) - 1)]
    facts.append((HOLDING, [held]) if held is not None else (HANDEMPTY, []))
    goal = rng.permutation(blocks).tolist()
    goals = [(ONTABLE, [goal[0]], True)] + [(ON, [goal[j + 1], goal[j]], True) for j in range(blocks - 1)]
    return bw.state(objects=[f"b{i}" for i in range(blocks)], facts=facts, goals=goals, actions=[])


def builder_road(g, engine, inputs, kind):
    """The inputs encoded one by one into a caller's builder, then built."""
    b = g.BatchBuilder()
    for x in inputs:
        assert engine.encode(x, b) is None
        b.next_graph()
    b.set_graph_kind(kind)
    return b.build()


def encoding_values(g, enc):
    """What a caller can read of an encoding, as comparable values: its PyG export (through a
    builder loaded with it), flags and graph attributes."""
    data = pyg(g, enc)
    tensors = {k: v.tolist() for k, v in data.to_dict().items() if hasattr(v, "tolist")}
    return repr(data), tensors, dict(enc.schema_flags), enc.graph_attrs


def assert_text_refuses_nul(config, field):
    """A configuration text becomes a node type or relation name, which a saved batch could not
    read back with a NUL in it: its setter refuses one, naming the object's class, and the
    option keeps its value."""
    before = getattr(config, field)
    with pytest.raises(ValueError) as info:
        setattr(config, field, "n\0ul")
    assert str(info.value) == f"{type(config).__name__}.{field} must not contain a NUL character"
    assert getattr(config, field) == before
