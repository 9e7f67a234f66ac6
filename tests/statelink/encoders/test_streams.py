"""The stream encoders of the colour, hypergraph and flat-relation families: numbered entries
against a model of the active ids, flushes that only concatenate, failed steps that change
nothing, and the append-only encoders' numbering."""

import pytest
import torch_geometric.data as pyg_data

from ...graphhub.semantic.conftest import encoding_values

# family: (engine, mutable stream encoder, append-only stream encoder or None, configuration)
FAMILIES = {
    "color": ("ColorEncoderEngine", "ColorStreamEncoder", None, {}),
    "hgraph": ("HGraphEncoderEngine", "HGraphMutableStreamEncoder", "HGraphStreamEncoder",
               {"support_literals": True}),
    "flat_relation": ("FlatRelationEncoderEngine", "FlatRelationMutableStreamEncoder", "FlatRelationStreamEncoder",
                      {"support_literals": True}),
}


class Family:
    def __init__(self, g, sl, task, family):
        engine, self.mutable, self.append_only, config = FAMILIES[family]
        config_class = g.FlatRelationEncoderConfig if family == "flat_relation" else getattr(sl, engine[:-6] + "Config")
        self.g, self.sl, self.task, self.family = g, sl, task, family
        self.engine = getattr(sl, engine)(task.problem.get_domain(), config_class(**config))
        self.goals = sl.GoalInputs(task.fluent_goals)
        self.states = [s for layer in task.states_by_depth for s in layer][:5]

    def step(self, i):
        """The arguments of one step (and of encode_batch) for state i: goals, and actions
        where the family takes them."""
        state = self.states[i]
        return (state, self.goals) if self.family == "color" else (state, self.goals, self.task.actions_from(state))

    def batch(self, indices):
        """encode_batch of the states, with the same goals and actions as their steps."""
        states = [self.states[i] for i in indices]
        goals = [list(self.task.fluent_goals)] * len(states)
        if self.family == "color":
            return self.engine.encode_batch(states, goals=goals)
        return self.engine.encode_batch(states, goals=goals, actions=[self.task.actions_from(s) for s in states])

    def stream(self, append_only=False):
        return getattr(self.sl, self.append_only if append_only else self.mutable)(self.engine)


@pytest.fixture(params=sorted(FAMILIES))
def family(request, g, sl, blocksworld):
    return Family(g, sl, blocksworld, request.param)


class Model:
    """The active ids of a mutable stream encoder: entry id -> state index, None when removed."""

    def __init__(self):
        self.entries, self.reuse = [], False

    def append(self, state):
        if self.reuse and None in self.entries:
            i = self.entries.index(None)
            self.entries[i] = state
            return i
        self.entries.append(state)
        return len(self.entries) - 1

    def active(self):
        return [s for s in self.entries if s is not None]


# Operation sequences: ("append", state), ("update", id, state), ("remove", id), ("reuse", bool),
# ("reset",); an operation expected to fail carries its exception type and message.
SEQUENCES = {
    "ids 0 1 2": [("append", 0), ("append", 1), ("append", 2)],
    "remove keeps the others": [("append", 0), ("append", 1), ("append", 2), ("remove", 1)],
    "no reuse by default": [("append", 0), ("append", 1), ("append", 2), ("remove", 1), ("append", 3)],
    "reuse the removed id": [("append", 0), ("append", 1), ("append", 2), ("remove", 1), ("reuse", True),
                             ("append", 3), ("append", 4)],
    "reuse the lowest id": [("append", 0), ("append", 1), ("append", 2), ("remove", 2), ("remove", 0),
                            ("reuse", True), ("append", 4)],
    "remove twice": [("append", 0), ("append", 1), ("remove", 0), ("remove", 0)],
    "update": [("append", 0), ("append", 1), ("update", 0, 3), ("update", 1, 1)],
    "reset keeps reuse": [("append", 0), ("append", 1), ("reuse", True), ("remove", 0), ("reset",),
                          ("append", 2), ("append", 3)],
    "errors before the engine": [
        ("append", 0), ("append", 1), ("remove", 1),
        ("update", -1, 2, IndexError, "StreamEncoderBase::update invalid id"),
        ("update", 2, 2, IndexError, "StreamEncoderBase::update invalid id"),
        ("update", 1, 2, ValueError, "StreamEncoderBase::update on inactive entry"),
        ("remove", -1, IndexError, "StreamEncoderBase::remove invalid id"),
        ("remove", 2, IndexError, "StreamEncoderBase::remove invalid id"),
        ("append", 2)],
}


@pytest.mark.parametrize("name", sorted(SEQUENCES))
def test_operation_sequences_against_a_model(g, family, name):
    stream, model = family.stream(), Model()
    for op in SEQUENCES[name]:
        kind, args = op[0], list(op[1:])
        expected_error = None
        if args and isinstance(args[-1], str):
            expected_error, args = args[-2:], args[:-2]
        if kind == "append":
            assert stream.append(*family.step(args[0])) == model.append(args[0])
        elif kind == "update" and expected_error:
            with pytest.raises(expected_error[0], match=f"^{expected_error[1]}$"):
                stream.update(args[0], *family.step(args[1]))
        elif kind == "update":
            stream.update(args[0], *family.step(args[1]))
            model.entries[args[0]] = args[1]
        elif kind == "remove" and expected_error:
            with pytest.raises(expected_error[0], match=f"^{expected_error[1]}$"):
                stream.remove(args[0])
        elif kind == "remove":
            stream.remove(args[0])
            model.entries[args[0]] = None
        elif kind == "reuse":
            stream.set_reuse_removed(args[0])
            model.reuse = args[0]
        elif kind == "reset":
            stream.reset()
            model.entries = []
    flushed = encoding_values(g, stream.flush())
    assert flushed == encoding_values(g, family.batch(model.active()))
    assert encoding_values(g, stream.flush()) == flushed


def test_flushes_load_again(g, family):
    """A flush of updated and removed entries, and one of an append-only encoder, round-trip
    through their payload."""
    streams = [family.stream()] + ([family.stream(append_only=True)] if family.append_only else [])
    for stream in streams:
        for i in range(3):
            stream.append(*family.step(i))
        if stream is streams[0]:
            stream.update(0, *family.step(3))
            stream.remove(1)
        flushed = stream.flush()
        loaded = g.BatchEncoding.loads(flushed.dumps())
        assert encoding_values(g, loaded) == encoding_values(g, flushed)


def test_flush_pyg_is_always_a_batch(sl, family):
    stream = family.stream()
    expected = pyg_data.Batch if family.family != "flat_relation" else object
    for count in (0, 1):
        if count:
            stream.append(*family.step(0))
        out = stream.flush_pyg()
        assert isinstance(out, expected)
        if family.family != "flat_relation" and count:
            assert out.num_graphs == 1
    with pytest.raises(TypeError):
        stream.set_reuse_removed(1)


def test_a_failed_step_changes_nothing(g, sl, family, gripper):
    """A step the engine refuses (a state of another domain) uses no id and keeps an updated
    entry's encoding; the append-only encoders number on as if it never happened."""
    foreign = (gripper.initial_state,) + family.step(0)[1:]
    for append_only in ([False, True] if family.append_only else [False]):
        stream = family.stream(append_only)
        assert stream.append(*family.step(0)) == 0
        with pytest.raises(ValueError, match="belongs to a domain with other predicates"):
            stream.append(*foreign)
        assert stream.append(*family.step(1)) == 1
        if not append_only:
            with pytest.raises(ValueError):
                stream.update(0, *foreign)
        assert encoding_values(g, stream.flush()) == encoding_values(g, family.batch([0, 1]))


def test_append_only_numbering(g, family):
    if family.append_only is None:
        pytest.skip("the colour family has no append-only stream encoder")
    stream = family.stream(append_only=True)
    assert [stream.append(*family.step(i)) for i in range(3)] == [0, 1, 2]
    first = stream.flush()
    assert encoding_values(g, first) == encoding_values(g, family.batch([0, 1, 2]))
    if family.family == "hgraph":
        # A flush starts a new batch, also through flush_pyg.
        assert stream.append(*family.step(3)) == 0
        assert stream.flush_pyg().num_graphs == 1
        assert stream.append(*family.step(4)) == 0
        assert encoding_values(g, stream.flush()) == encoding_values(g, family.batch([4]))
    else:
        # The batch stays until reset.
        assert stream.append(*family.step(3)) == 3
        assert encoding_values(g, stream.flush()) == encoding_values(g, family.batch([0, 1, 2, 3]))
        stream.reset()
        assert stream.append(*family.step(4)) == 0
        assert encoding_values(g, stream.flush()) == encoding_values(g, family.batch([4]))


def test_flush_only_concatenates(sl, blocksworld):
    """Stored graphs keep the table they were encoded with: a relation merged in later is an edge
    type of a fresh encoding, not of the flushed ones."""
    engine = sl.HGraphEncoderEngine(blocksworld.problem.get_domain(), sl.HGraphEncoderConfig(include_empty_edge_types=True))
    stream = sl.HGraphMutableStreamEncoder(engine)
    stream.append(blocksworld.initial_state)
    engine.update_relations(sl.RelationDict({"zz_new": 2}))
    assert "zz_new" in engine.relation_dict
    relations = lambda enc: {rel for _, rel, _ in enc.edge_types}  # noqa: E731
    assert "zz_new" in relations(engine.encode(blocksworld.initial_state))
    assert "zz_new" not in relations(stream.flush())
