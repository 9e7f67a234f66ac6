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
    b = g.BatchBuilder()
    b.load_from_batch_encoding(enc)
    data = b.build_pyg()
    tensors = {k: v.tolist() for k, v in data.to_dict().items() if hasattr(v, "tolist")}
    return repr(data), tensors, dict(enc.schema_flags), enc.graph_attrs
