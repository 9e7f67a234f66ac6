"""encode_batch of every Semantic engine: the items of any sequence are read in place, and
what is not a sequence of the engine's records is refused before anything is encoded."""

import collections.abc

import pytest

from .conftest import CLEAR, HOLDING, ONTABLE, encoding_values, small_dag


class Fresh(collections.abc.Sequence):
    """A sequence whose items are made on each access and live only as long as a caller holds them."""

    def __init__(self, make, n=3):
        self.make, self.n = make, n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return self.make(i)


def state(bw, i, facts=None):
    return bw.state(objects=("a", "b", "c", f"extra{i}" * 8), facts=facts)


def successor(bw, i):
    """a unstacked from b."""
    return state(bw, i, [(HOLDING, [0]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [1]), (CLEAR, [2])])


def dag(g, bw, i):
    return small_dag(g, bw, candidate_id=i)


# Per engine: the engine, and the batch arguments made by `item` (the i-th record of a sequence
# kind `seq`).
ENGINES = {
    "flat": (lambda g, bw: bw.engine(export_node_names=True, target_sources=["goals"]),
             lambda g, bw, seq: (seq(lambda i: state(bw, i)),)),
    "colour": (lambda g, bw: g.SemanticColorEncoderEngine(bw.predicates),
               lambda g, bw, seq: (seq(lambda i: state(bw, i)),)),
    "hgraph": (lambda g, bw: g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions),
               lambda g, bw, seq: (seq(lambda i: state(bw, i)),)),
    "successor": (lambda g, bw: g.SemanticSuccessorHGraphEncoderEngine(bw.predicates, bw.actions),
                  lambda g, bw, seq: (seq(lambda i: state(bw, i)), seq(lambda i: successor(bw, i)))),
    "horizon": (lambda g, bw: g.SemanticHorizonHGraphEncoderEngine(bw.predicates, bw.actions),
                lambda g, bw, seq: (seq(lambda i: dag(g, bw, i)),)),
    "flat_horizon": (lambda g, bw: g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions),
                     lambda g, bw, seq: (seq(lambda i: dag(g, bw, i)),)),
}


@pytest.mark.parametrize("engine", ENGINES)
def test_items_of_any_sequence_encode_as_those_of_a_list(g, bw, engine):
    make, args = ENGINES[engine]
    e = make(g, bw)
    expected = encoding_values(g, e.encode_batch(*args(g, bw, lambda item: [item(i) for i in range(3)])))
    assert encoding_values(g, e.encode_batch(*args(g, bw, Fresh))) == expected
    assert encoding_values(g, e.encode_batch(*args(g, bw, lambda item: tuple(item(i) for i in range(3))))) == expected


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("bad", [lambda good: [good, 1], lambda good: [good, None], lambda good: good,
                                 lambda good: "xs", lambda good: iter([good])])
def test_anything_but_a_sequence_of_records_is_refused(g, bw, engine, bad):
    make, args = ENGINES[engine]
    good = args(g, bw, lambda item: [item(0)])
    with pytest.raises(TypeError, match="incompatible function arguments"):
        make(g, bw).encode_batch(*[bad(x[0]) for x in good])
