"""SemanticSuccessorHGraphEncoderEngine: successor relations in full and delta mode, goals
evaluated in the successor, pairing, and refusals."""

import pytest

import vantrel._graphhub as _module
from .conftest import (BLOCK, CLEAR, HANDEMPTY, HOLDING, ON, ONTABLE, UNSTACK, builder_observable, hetero_instances,
                      hetero_observable)

STATIC = [(BLOCK, [0]), (BLOCK, [1]), (BLOCK, [2])]
A_ON_B = [(ON, [0, 1]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [2]), (HANDEMPTY, [])] + STATIC
HOLDING_A = [(HOLDING, [0]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [1]), (CLEAR, [2])] + STATIC
A_ON_C = [(ON, [0, 2]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [1]), (HANDEMPTY, [])] + STATIC


def engine(g, bw, **config):
    return g.SemanticSuccessorHGraphEncoderEngine(bw.predicates, bw.actions,
                                                  g.SemanticSuccessorHGraphEncoderConfig(**config))


def successor_relations(g, enc, suffix="[suc]"):
    return {rel: args for rel, args in hetero_instances(g, enc).items() if suffix in rel}


def test_full_mode_adds_every_successor_fact(g, bw):
    e = engine(g, bw)
    enc = e.encode(bw.state(facts=A_ON_B), bw.state(facts=HOLDING_A))
    assert dict(enc.schema_flags) == {"semantic_successor_hgraph": True} and enc.graph_kind == "hetero"
    assert successor_relations(g, enc) == {"holding[suc]": [(0,)], "ontable[suc]": [(1,), (2,)],
                                           "clear[suc]": [(1,), (2,)], "block[suc]": [(0,), (1,), (2,)]}
    assert hetero_instances(g, enc)["on"] == [(0, 1)]  # the current state as the hypergraph engine encodes it
    assert e.relation_arities["on[suc]"] == 2 and "[+]on[suc]" not in e.relation_arities


def test_delta_mode_gives_exactly_the_changed_atoms(g, bw):
    e = engine(g, bw, successor_mode=g.SemanticSuccessorEncoderMode.delta, add_nullary_predicates=True)
    enc = e.encode(bw.state(facts=A_ON_B), bw.state(facts=HOLDING_A))
    # unstack a from b: the anchor of handempty is symbol 0, node 3 after the objects
    assert successor_relations(g, enc) == {"[+]holding[suc]": [(0,)], "[+]clear[suc]": [(1,)],
                                           "[-]on[suc]": [(0, 1)], "[-]clear[suc]": [(0,)],
                                           "[-]handempty[suc]": [(3,)]}
    assert "on[suc]" not in e.relation_arities
    same = e.encode(bw.state(facts=A_ON_B), bw.state(facts=list(reversed(A_ON_B))))
    assert successor_relations(g, same) == {}


@pytest.mark.parametrize(
    "current,successor,goals,expected",
    [
        (HOLDING_A, A_ON_C, [(ON, [0, 2], True)], {"on[suc][g][sat]": [(0, 2)], "on[suc][g][sat+]": [(0, 2)]}),
        (A_ON_B, HOLDING_A, [(ON, [0, 1], True), (ONTABLE, [2], True)],
         {"on[suc][g][unsat]": [(0, 1)], "on[suc][g][sat-]": [(0, 1)], "ontable[suc][g][sat]": [(2,)]}),
    ],
)
def test_goals_evaluated_in_the_successor(g, bw, current, successor, goals, expected):
    e = engine(g, bw, include_successor_goal_satisfaction=True,
               goal_derivations=["plain", "sat", "unsat", "sat+", "sat-"])
    enc = e.encode(bw.state(facts=current, goals=goals), bw.state(facts=successor, goals=[]))
    assert {rel: args for rel, args in successor_relations(g, enc).items() if "[g]" in rel} == expected
    assert "on[suc][g]" not in e.relation_arities  # the plain goal relation is the current state's


def pairs(bw):
    return ([bw.state(facts=A_ON_B), bw.state(facts=HOLDING_A, history=[(1, [(CLEAR, [0], True)])]),
             bw.state(objects=(), facts=[(HANDEMPTY, [])], goals=[], actions=[])],
            [bw.state(facts=HOLDING_A), bw.state(facts=A_ON_C), bw.state(objects=(), facts=[], goals=[], actions=[])])


CONFIGS = [{}, dict(successor_mode=1, include_successor_goal_satisfaction=True, support_literals=True,
                    target_sources=["actions", "goals", "states", "history"], add_nullary_predicates=True,
                    include_zarn_edges=True, goal_derivations=["sat", "sat+", "sat-"])]


@pytest.mark.parametrize("config", CONFIGS, ids=["default", "rich"])
def test_builder_road_and_joined_singles_equal_encode_batch(g, bw, config):
    e = engine(g, bw, **config)
    currents, successors = pairs(bw)
    batch = hetero_observable(g, e.encode_batch(currents, successors))
    b, joined = g.BatchBuilder(), g.BatchBuilder()
    for c, s in zip(currents, successors):
        assert e.encode(c, s, b) is None
        b.next_graph()
        joined.append_batch_encoding(e.encode(c, s))
    assert builder_observable(g, b) == builder_observable(g, joined) == batch


@pytest.mark.skipif(not hasattr(_module, "batch_encodings"), reason="batch_encodings is not built yet")
@pytest.mark.parametrize("config", CONFIGS, ids=["default", "rich"])
def test_collated_single_encodings_equal_encode_batch(g, bw, config):
    e = engine(g, bw, **config)
    currents, successors = pairs(bw)
    assert hetero_observable(g, g.batch_encodings([e.encode(c, s) for c, s in zip(currents, successors)])) == \
        hetero_observable(g, e.encode_batch(currents, successors))


@pytest.mark.parametrize(
    "successor,message",
    [
        (lambda g, bw: bw.state(objects=("a", "b", "x"), facts=HOLDING_A), "successor objects differ from current objects"),
        (lambda g, bw: bw.state(objects=("a", "b"), facts=[]), "successor objects differ from current objects"),
        (lambda g, bw: bw.state(facts=[(ON, [0, 5])]),
         "successor.state_facts[0] argument 1 is object index 5 but the input has 3 objects"),
        (lambda g, bw: bw.state(facts=[(HOLDING, [0, 1])]),
         "successor.state_facts[0] has 2 arguments but predicate 'holding' has arity 1"),
    ],
)
def test_bad_successors_are_refused_before_anything_is_written(g, bw, successor, message):
    e = engine(g, bw)
    b = g.BatchBuilder()
    e.encode(bw.state(), bw.state(), b)
    b.next_graph()
    before = builder_observable(g, b)
    with pytest.raises(ValueError) as info:
        e.encode(bw.state(), successor(g, bw), b)
    assert str(info.value) == "SemanticSuccessorHGraphEncoderEngine: " + message
    assert builder_observable(g, b) == before


def test_unused_parts_of_a_successor_are_not_checked(g, bw):
    x = bw.state(facts=HOLDING_A)
    x.actions = [g.SemanticGroundAction(UNSTACK, [0, 9])]  # the goals and actions come from the current state
    assert engine(g, bw).encode(bw.state(), x).num_graphs == 1


def test_unequal_lists_are_refused(g, bw):
    e = engine(g, bw)
    with pytest.raises(ValueError) as info:
        e.encode_batch([bw.state()] * 2, [bw.state()])
    assert str(info.value) == "SemanticSuccessorHGraphEncoderEngine: currents and successors differ in length (2 vs 1)"
    assert e.encode_batch([], []).num_graphs == 0


@pytest.mark.parametrize("suffix,message", [
    ("", "successor_suffix '' must be non-empty and contain neither '/' nor '|'"),
    ("|", "successor_suffix '|' must be non-empty and contain neither '/' nor '|'"),
])
def test_bad_suffix_is_refused(g, bw, suffix, message):
    with pytest.raises(ValueError) as info:
        engine(g, bw, successor_suffix=suffix)
    assert str(info.value) == "SemanticSuccessorHGraphEncoderEngine: " + message
