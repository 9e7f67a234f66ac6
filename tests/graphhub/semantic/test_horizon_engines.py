"""SemanticHorizonHGraphEncoderEngine and SemanticFlatHorizonEncoderEngine: what the states of a
transition graph contribute in each mode, root policies, parent/sibling/cousin pairs, state
fields, the flat layout of the same instances, and refusals."""

from collections import Counter

import pytest

import vantrel._graphhub as _module
from .conftest import (CLEAR, HOLDING, ON, PICKUP, UNSTACK, builder_observable, hetero_instances, hetero_observable,
                      node, pyg, small_dag)

torch = pytest.importorskip("torch")
from vantrel.encoders.flat_data import flat_relation_data_from_pyg  # noqa: E402


def horizon(g, bw, **config):
    return g.SemanticHorizonHGraphEncoderEngine(bw.predicates, bw.actions,
                                                g.SemanticHorizonHGraphEncoderConfig(**config))


def flat_horizon(g, bw, **config):
    return g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions, g.SemanticFlatHorizonEncoderConfig(**config))


def flat_instances(g, enc):
    data = flat_relation_data_from_pyg(pyg(g, enc), schema_fingerprint=0)
    return {rel: [tuple(row) for row in t.tolist()] for rel, t in data.flat_relation_args.items() if t.numel()}


def fields(g, enc):
    data = pyg(g, enc)
    return {k: data[k].tolist() for k in ("num_states", "state_index", "state_dag_index", "state_depth",
                                          "state_candidate_id", "num_targets", "target_index", "target_source")}


GOALS = {"on[g]": [(1, 2)], "ontable[g]": [(2,)], "ontable[g][sat]": [(3, 2), (5, 2)]}
MODES = {
    # state nodes 3..6 stand for graph nodes 1..4 (the root is excluded by default)
    "full": {"on": [(4, 0, 1), (5, 0, 2), (6, 0, 1), (6, 2, 0)], "holding": [(3, 0), (4, 2)],
             "clear": [(3, 1), (3, 2), (4, 0), (5, 0), (5, 1), (6, 2)],
             "ontable": [(3, 1), (3, 2), (4, 1), (5, 1), (5, 2), (6, 1)],
             "block": [(s, b) for s in (3, 4, 5, 6) for b in (0, 1, 2)]},
    "delta": {"[+]holding[delta]": [(3, 0), (4, 2)], "[-]holding[delta]": [(5, 0), (6, 2)],
              "[+]on[delta]": [(5, 0, 2), (6, 2, 0)], "[-]on[delta]": [(3, 0, 1)],
              "[+]clear[delta]": [(3, 1), (5, 0), (6, 2)], "[-]clear[delta]": [(3, 0), (4, 2), (5, 2), (6, 0)],
              "[-]ontable[delta]": [(4, 2)]},
    "action": {"via:unstack": [(3, 0, 1)], "via:pickup": [(4, 2)], "via:stack": [(5, 0, 2), (6, 2, 0)]},
}


@pytest.mark.parametrize("mode", MODES)
def test_what_each_state_contributes(g, bw, mode):
    e = horizon(g, bw, transition_mode=getattr(g.SemanticHorizonEncoderMode, mode))
    enc = e.encode(small_dag(g, bw))
    assert (enc.graph_kind, dict(enc.schema_flags)) == ("hetero", {"semantic_horizon_hgraph": True})
    # the root's goals once and without a state; their satisfaction per state
    assert hetero_instances(g, enc) == dict(GOALS, **MODES[mode])
    data = pyg(g, enc)
    assert [row.index(1.0) for row in data["_symbol_"].x.tolist()] == [4, 4, 4, 4]


def test_given_delta_literals_replace_the_computed_difference(g, bw):
    dag = small_dag(g, bw)
    dag.nodes[1].delta_literals = [g.SemanticLiteral(g.SemanticAtom(CLEAR, [2]), False)]
    dag.nodes[2].delta_literals = []
    inst = hetero_instances(g, horizon(g, bw, transition_mode=1).encode(dag))
    assert inst["[-]clear[delta]"] == [(3, 2), (5, 2), (6, 0)]
    assert all(args[0] in (3, 5, 6) for rel, tuples in inst.items() if "[delta]" in rel for args in tuples)


@pytest.mark.parametrize(
    "policy,states,targets",
    [("include", [0, 1, 2, 3, 4], [0, 1, 2, 3, 4]), ("encode_only", [0, 1, 2, 3, 4], [1, 2, 3, 4]),
     ("exclude", [1, 2, 3, 4], [1, 2, 3, 4])],
)
def test_root_policy(g, bw, policy, states, targets):
    dag = small_dag(g, bw, candidate_id=10, display_name="root")
    enc = horizon(g, bw, root_policy=getattr(g.RootPolicy, policy)).encode(dag)
    f = fields(g, enc)
    assert f["num_states"] == [len(states)] and f["state_dag_index"] == states
    assert f["state_index"] == list(range(len(states)))  # within the symbol type: no anchors by default
    assert f["state_depth"] == [[0, 1, 1, 2, 2][i] for i in states]
    assert f["state_candidate_id"] == [10 + i for i in states]
    assert f["num_targets"] == [len(targets)] and f["target_source"] == [3] * len(targets)
    assert f["target_index"] == [states.index(i) for i in targets]
    texts = ["root", "candidate:11", "candidate:12", "candidate:13", "candidate:14"]
    assert enc.graph_attrs["target_names"] == [texts[i] for i in targets]
    assert pyg(g, enc)["_symbol_"].node_names == [[texts[i] for i in states]]


def test_parent_sibling_and_cousin_pairs(g, bw):
    e = horizon(g, bw, root_policy=g.RootPolicy.include, enable_parent_relation=True, enable_sibling_relation=True,
                enable_cousin_relation=True, parent_relation="up", target_sources=[])
    inst = hetero_instances(g, e.encode(small_dag(g, bw, candidate_id=10)))
    s = [3, 4, 5, 6, 7]  # state nodes of graph nodes 0..4, after the 3 objects
    assert inst["up"] == [(s[1], s[0]), (s[2], s[0]), (s[3], s[1]), (s[4], s[2])]
    assert inst["_sibling_"] == [(s[1], s[2]), (s[2], s[1])]
    assert inst["_cousin_"] == [(s[3], s[4]), (s[4], s[3])]
    excluded = hetero_instances(g, horizon(g, bw, enable_parent_relation=True).encode(small_dag(g, bw)))
    assert excluded["_parent_"] == [(5, 3), (6, 4)]  # no pairs with the excluded root


def test_cousins_need_parents_that_are_siblings_and_equal_depth(g, bw):
    # 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3 (3 has two parents), 2 -> 4, 1 -> 5: 3, 4 and 5 share a parent
    # pairwise or not: 3~4 and 3~5 are siblings, 4~5 cousins.
    x = bw.state()
    nodes = [node(g, x, i, d) for i, d in enumerate([0, 1, 1, 2, 2, 2])]
    dag = g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [(0, 1), (0, 2), (1, 3), (2, 3), (2, 4), (1, 5)])
    e = horizon(g, bw, enable_sibling_relation=True, enable_cousin_relation=True, target_sources=[])
    inst = hetero_instances(g, e.encode(dag))
    s = {i: 2 + i for i in range(1, 6)}  # state nodes after the 3 objects, the root excluded
    assert inst["_sibling_"] == [(s[1], s[2]), (s[2], s[1]), (s[3], s[4]), (s[3], s[5]), (s[4], s[3]),
                                 (s[5], s[3])]
    assert inst["_cousin_"] == [(s[4], s[5]), (s[5], s[4])]


def test_actions_and_nullary_facts_of_each_state(g, bw):
    e = horizon(g, bw, ignore_actions=False, add_nullary_predicates=True, target_sources=[])
    inst = hetero_instances(g, e.encode(small_dag(g, bw)))
    # the nullary symbol is node 3, the states of graph nodes 1..4 are nodes 4..7; each state's own actions
    assert inst["handempty"] == [(6, 3), (7, 3)]
    assert inst["action:unstack"] == [(s, 0, 1) for s in (4, 5, 6, 7)]
    assert inst["action:pickup"] == [(s, 2) for s in (4, 5, 6, 7)]


def matched_configs(**common):
    shared = dict(max_goal_level=1, support_literals=True, goal_derivations=["plain", "sat", "unsat", "+", "-"],
                  target_sources=["actions", "goals", "subgoals", "states", "history"], include_zarn_edges=True,
                  root_policy=0, enable_parent_relation=True, enable_sibling_relation=True,
                  enable_cousin_relation=True, **common)
    # nullary relations on both sides attach to one shared anchor
    return dict(shared, add_nullary_predicates=True), dict(shared, ignore_zero_arity_relations=False)


def rich_dag(g, bw):
    dag = small_dag(g, bw, candidate_id=10)
    root = dag.nodes[0].state
    root.subgoal_layers = [[g.SemanticLiteral(g.SemanticAtom(CLEAR, [1]), True)]]
    root.history = [g.SemanticHistoryEntry(1, [g.SemanticLiteral(g.SemanticAtom(ON, [0, 1]), False)]),
                    g.SemanticHistoryEntry(3, [])]
    return dag


@pytest.mark.parametrize("mode", ["full", "delta", "action"])
def test_flat_horizon_encodes_the_same_instances_as_tuples(g, bw, mode):
    # matched: the same target sources (the flat default has no state targets) and nullary handling
    hetero_config, flat_config = matched_configs(transition_mode=getattr(g.SemanticHorizonEncoderMode, mode),
                                                 ignore_actions=False)
    dag = rich_dag(g, bw)
    hetero = horizon(g, bw, **hetero_config).encode(dag)
    flat_engine = flat_horizon(g, bw, **flat_config)
    flat = flat_engine.encode(dag)
    assert (flat.graph_kind, dict(flat.schema_flags)) == ("flat", {"flat_relations": True,
                                                                   "semantic_flat_horizon": True})
    expected = Counter((rel, args) for rel, tuples in hetero_instances(g, hetero).items() for args in tuples)
    assert Counter((rel, args) for rel, tuples in flat_instances(g, flat).items() for args in tuples) == expected
    h, f = fields(g, hetero), fields(g, flat)
    objects = 3
    assert f["state_index"] == [i + objects for i in h["state_index"]]
    assert f["target_index"] == [i + objects for i in h["target_index"]]
    assert {k: v for k, v in f.items() if "index" not in k} == {k: v for k, v in h.items() if "index" not in k}
    assert flat.graph_attrs["target_names"] == hetero.graph_attrs["target_names"]
    roles = pyg(g, flat)["node"].x.argmax(1).tolist()
    assert roles[objects] == 3 and roles[objects + 1:objects + 6] == [4] * 5  # the zarn anchor, then the states

    before = fields(g, flat), flat.graph_attrs
    flat_engine.finalize_batch_encoding(flat)
    assert (fields(g, flat), flat.graph_attrs) == before


def test_flat_horizon_tables_and_defaults(g, bw):
    e = flat_horizon(g, bw, transition_mode=2, enable_parent_relation=True)
    names = e.relation_names
    assert names[0] == "on" and "via:stack" in names and "_parent_" in names and "action:stack" not in names
    r = names.index("via:stack")
    offsets = e.relation_slot_role_offsets
    assert e.relation_slot_roles[offsets[r]:offsets[r + 1]] == [4, 0, 0]
    assert e.relation_sources[names.index("_parent_")] == "dag" and e.relation_arities == e.relation_encoded_arities
    assert e.relation_logical_arities[r] == 2 and e.slot_role_names[4] == "state"
    enc = e.encode(small_dag(g, bw))
    assert fields(g, enc)["num_targets"] == [0]  # no state targets by default
    with pytest.raises(TypeError):
        g.SemanticFlatHorizonEncoderEngine(bw.predicates, bw.actions, g.FlatRelationEncoderConfig())
    assert g.SemanticFlatRelationEncoderEngine(bw.predicates, bw.actions,
                                               g.SemanticFlatHorizonEncoderConfig()).relation_names[0] == "on"


def dags(g, bw):
    other = small_dag(g, bw, candidate_id=20)
    other.nodes[2].delta_literals = []
    single = g.SemanticTransitionDAG(bw.predicates, bw.actions, [node(g, bw.state(), 0, 0)], [])
    return [small_dag(g, bw, candidate_id=10), other, single]


@pytest.mark.parametrize("flat", [False, True], ids=["hetero", "flat"])
@pytest.mark.parametrize("transition_mode", [0, 1])
def test_builder_road_and_joined_singles_equal_encode_batch(g, bw, flat, transition_mode):
    hetero_config, flat_config = matched_configs(transition_mode=transition_mode)
    e = flat_horizon(g, bw, **flat_config) if flat else horizon(g, bw, **hetero_config)
    kind = "flat" if flat else "hetero"
    xs = dags(g, bw)
    batch = e.encode_batch(xs)
    b, joined = g.BatchBuilder(), g.BatchBuilder()
    for x in xs:
        assert e.encode(x, b) is None
        b.next_graph()
        joined.append_batch_encoding(e.encode(x))
    b.set_graph_kind(kind)
    road = b.build()
    joined.set_graph_kind(kind)
    together = joined.build()
    if flat:
        e.finalize_batch_encoding(road)
    seen = (lambda enc: (fields(g, enc), flat_instances(g, enc), enc.graph_attrs)) if flat else \
        (lambda enc: hetero_observable(g, enc))
    assert seen(road) == seen(together) == seen(batch)


@pytest.mark.skipif(not hasattr(_module, "batch_encodings"), reason="batch_encodings is not built yet")
@pytest.mark.parametrize("flat", [False, True], ids=["hetero", "flat"])
def test_collated_single_encodings_equal_encode_batch(g, bw, flat):
    hetero_config, flat_config = matched_configs(transition_mode=1)
    e = flat_horizon(g, bw, **flat_config) if flat else horizon(g, bw, **hetero_config)
    xs = dags(g, bw)
    seen = (lambda enc: (fields(g, enc), flat_instances(g, enc))) if flat else (lambda enc: hetero_observable(g, enc))
    assert seen(g.batch_encodings([e.encode(x) for x in xs])) == seen(e.encode_batch(xs))


def set_node(i, name, value):
    return lambda g, bw, dag: setattr(dag.nodes[i], name, value)


@pytest.mark.parametrize(
    "change,config,message",
    [
        (set_node(3, "depth", 5), {}, "SemanticTransitionDAG node 3 has depth 5 (expected 2)"),
        (set_node(1, "index", 7), {}, "SemanticTransitionDAG node at position 1 has index 7 (expected 1)"),
        (set_node(2, "candidate_id", None), {},
         "SemanticTransitionDAG has partial candidate_id coverage; missing candidate_id for node index 2"),
        (set_node(2, "candidate_id", 11), {}, "SemanticTransitionDAG has duplicate candidate_id 11"),
        (set_node(0, "candidate_id", None), dict(root_policy=0),
         "SemanticTransitionDAG has partial candidate_id coverage; missing candidate_id for node index 0"),
        (set_node(2, "incoming_action", None), dict(transition_mode=2),
         "{E}: transition_mode 'action' requires incoming_action on node 2"),
        (lambda g, bw, dag: setattr(dag.nodes[1], "incoming_action", g.SemanticGroundAction(PICKUP, [3])),
         dict(transition_mode=2), "{E}: nodes[1].incoming_action argument 0 is object index 3 but the input has 3 objects"),
        (lambda g, bw, dag: setattr(dag.nodes[4], "delta_literals", [g.SemanticLiteral(g.SemanticAtom(ON, [0]))]),
         dict(transition_mode=1), "{E}: nodes[4].delta_literals[0] has 1 arguments but predicate 'on' has arity 2"),
        (lambda g, bw, dag: setattr(dag.nodes[2].state, "state_facts", [g.SemanticAtom(99, [])]), {},
         "{E}: nodes[2].state.state_facts[0] has predicate index 99 but the engine has 6 predicates"),
        (lambda g, bw, dag: setattr(dag.nodes[3].state, "objects", ["a", "b", "x"]), {},
         "{E}: nodes[3].state.objects differ from the root's objects"),
        (lambda g, bw, dag: setattr(dag.nodes[0].state, "goals", [g.SemanticLiteral(g.SemanticAtom(HOLDING, [0]),
                                                                                      False)]), {},
         "{E}: negative literal at nodes[0].state.goals[0] requires support_literals=True"),
    ],
)
@pytest.mark.parametrize("flat", [False, True], ids=["hetero", "flat"])
def test_graphs_changed_through_views_are_checked_again(g, bw, change, config, message, flat):
    e = flat_horizon(g, bw, **config) if flat else horizon(g, bw, **config)
    kind, name = ("flat", "SemanticFlatHorizonEncoderEngine") if flat else ("hetero", "SemanticHorizonHGraphEncoderEngine")
    observe = (lambda g, enc: fields(g, enc)) if flat else hetero_observable
    b = g.BatchBuilder()
    e.encode(small_dag(g, bw, candidate_id=10), b)
    b.next_graph()
    before = builder_observable(g, b, kind, observe)
    dag = small_dag(g, bw, candidate_id=10)
    change(g, bw, dag)
    with pytest.raises(ValueError) as info:
        e.encode(dag, b)
    assert str(info.value) == message.replace("{E}", name)
    assert builder_observable(g, b, kind, observe) == before


def test_predicates_and_actions_must_be_the_engines(g, bw):
    dag = small_dag(g, bw)
    renamed = [g.SemanticPredicateSpec(p.category, p.name, p.arity) for p in bw.predicates]
    renamed[2].name = "free"
    other = g.SemanticTransitionDAG(renamed, bw.actions, dag.nodes, dag.edges)
    for e in (horizon(g, bw), flat_horizon(g, bw)):
        with pytest.raises(ValueError, match="DAG predicates/actions do not match the engine's"):
            e.encode(other)
        with pytest.raises(ValueError, match="DAG predicates/actions do not match the engine's"):
            e.encode_batch([dag, g.SemanticTransitionDAG(bw.predicates, bw.actions[:3], dag.nodes, dag.edges)])


def test_update_relations_of_the_horizon_engine(g, bw):
    e = horizon(g, bw, transition_mode=2)
    assert e.relation_arities["via:stack"] == 3 and e.relation_arities["on"] == 3  # the state slot first
    e.update_relations({"via:stack": 3, "extra": 2})
    assert ("object", "extra", "hyperedge") in e.encode(small_dag(g, bw)).edge_types
    with pytest.raises(ValueError, match="relation 'on' has arity 3 in the engine but 2 was given"):
        e.update_relations({"on": 2})
