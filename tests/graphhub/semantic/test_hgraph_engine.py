"""SemanticHGraphEncoderEngine: hypergraph layout, options, the builder road, collation,
validation, update_relations and use by a heterogeneous GNN."""

import gc

import numpy as np
import pytest

import vantrel._graphhub as _module
from .conftest import (CLEAR, HANDEMPTY, ON, ONTABLE, PICKUP, UNSTACK, builder_observable, builder_road,
                      hetero_instances, hetero_observable, pyg, random_blocksworld)

torch = pytest.importorskip("torch")


def engine(g, bw, **config):
    return g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions, g.SemanticHGraphEncoderConfig(**config))


def as_pyg(g, enc):
    return enc.as_pyg() if hasattr(enc, "as_pyg") else pyg(g, enc)


def test_blocksworld_default_encoding(g, bw):
    e = engine(g, bw)
    enc = e.encode(bw.state())
    arities = e.relation_arities
    assert list(arities) == sorted(arities) and arities["on"] == 2 and arities["on[hist]"] == 3
    assert "handempty" not in arities  # nullary relations need add_nullary_predicates
    assert (enc.graph_kind, enc.num_graphs, dict(enc.schema_flags)) == ("hetero", 1, {"semantic_hgraph": True})
    assert enc.node_types == ["object", "_symbol_", "hyperedge"]
    # every relation in name order, the empty ones included; one edge type per node type of its slots
    assert list(dict.fromkeys(rel for _, rel, _ in enc.edge_types)) == list(arities)
    assert [src for src, rel, _ in enc.edge_types if rel in ("on", "on[hist]", "handempty[hist]")] == [
        "_symbol_", "object", "object", "_symbol_"]
    assert {dst for _, _, dst in enc.edge_types} == {"hyperedge"}

    data = pyg(g, enc)
    args = {rel: data["object", rel, "hyperedge"].edge_index[0].view(-1, arities[rel]).tolist()
            for rel in ("on", "ontable", "clear", "block", "on[g]", "ontable[g][sat]")}
    assert args == {"on": [[0, 1]], "ontable": [[1], [2]], "clear": [[0], [2]], "block": [[0], [1], [2]],
                    "on[g]": [[1, 2]], "ontable[g][sat]": [[2]]}
    # hyperedges are numbered by relation id, each relation's instances in order
    assert data["object", "ontable", "hyperedge"].edge_index[1].tolist() == [1, 2]
    assert data["hyperedge"].num_nodes == 11 and data["hyperedge"].x.shape == (11, 0)
    assert data["object"].x.tolist() == [[1.0]] * 3 and data["_symbol_"].x.shape == (0, 6)
    assert data["object"].node_names == data.object_names == [["a", "b", "c"]]
    assert (data.num_targets.tolist(), data.target_index.tolist()) == ([0], [])


def test_symbols_targets_and_options(g, bw):
    e = engine(g, bw, target_sources=["actions", "goals", "states", "history"], add_nullary_predicates=True,
               include_zarn_edges=True, zarn_anchor_sources=["goals"], ignore_actions=False, symbol_type_id="sym",
               target_symbol_prefix="t:")
    x = bw.state(history=[(2, [(CLEAR, [1], True)]), (5, [])])
    enc = e.encode(x)
    data = pyg(g, enc)
    names = ["![nullary_symbol]!", "history:2", "history:5", "t:(unstack a b)", "t:(pickup c)", "t:[+](on b c)[g]",
             "t:[+](ontable c)[g]", "t:state"]
    assert data["sym"].node_names == [names]
    assert [row.index(1.0) for row in data["sym"].x.tolist()] == [3, 5, 5, 1, 1, 1, 1, 1]
    assert enc.graph_attrs["target_names"] == ["(unstack a b)", "(pickup c)", "[+](on b c)[g]",
                                               "[+](ontable c)[g]", "state", "history:2", "history:5"]
    assert data.target_index.tolist() == [3, 4, 5, 6, 7, 1, 2] and data.target_source.tolist() == [0, 0, 1, 1, 3, 4, 4]
    inst = hetero_instances(g, enc)  # symbols numbered after the 3 objects
    assert inst["handempty"] == [(3,)] and inst["action:unstack"] == [(0, 1)]
    assert inst["t:unstack"] == [(6, 0, 1)] and inst["t:state"] == [(10, 0), (10, 1), (10, 2)]
    assert inst["clear[hist]"] == [(4, 1)] and inst["_history_link_"] == [(4, 5)]
    assert inst["_zarn_nn_"] == [(3, 0), (3, 1), (3, 2)] and inst["_zarn_tn_"] == [(3, 8), (3, 9)]
    assert "_zarn_rr_" not in inst and ("sym", "_zarn_rr_", "hyperedge") in enc.edge_types

    sparse = engine(g, bw, include_empty_edge_types=False, export_node_names=False).encode(x)
    assert {rel for _, rel, _ in sparse.edge_types} == {"on", "ontable", "clear", "block", "on[g]", "ontable[g]",
                                                      "ontable[g][sat]", "clear[hist]", "_history_link_"}
    data = pyg(g, sparse)
    assert not hasattr(data["object"], "node_names") and not hasattr(data, "object_names")


def varied_states(bw):
    return [
        bw.state(),
        bw.state(objects=("a", "b", "c", "d"), facts=[(ON, [3, 0]), (CLEAR, [3]), (HANDEMPTY, []), (ON, [3, 0])],
                 goals=[(ON, [0, 3], True)], actions=[(UNSTACK, [3, 0])],
                 subgoal_layers=[[(CLEAR, [0], True)], [(ON, [1, 2], True)]],
                 history=[(0, [(CLEAR, [3], True)]), (3, [(ON, [3, 0], True)]), (9, [(ON, [0, 1], True)])],
                 history_max_steps=5),
        bw.state(objects=(), facts=[(HANDEMPTY, [])], goals=[], actions=[]),
        bw.state(objects=("z",), facts=[], goals=[(CLEAR, [0], True)], actions=[(PICKUP, [0])], history=[(1, [])]),
    ]


RICH = dict(max_goal_level=1, support_literals=True, goal_derivations=["plain", "sat", "unsat", "+", "-"],
            target_sources=["actions", "goals", "subgoals", "states", "history"], add_nullary_predicates=True,
            include_zarn_edges=True, ignore_actions=False)
CONFIGS = [{}, RICH, dict(RICH, include_empty_edge_types=False, export_node_names=False)]


@pytest.mark.parametrize("config", CONFIGS, ids=["default", "rich", "rich-sparse"])
def test_builder_road_equals_encode_batch(g, bw, config):
    e = engine(g, bw, **config)
    xs = varied_states(bw)
    batch = e.encode_batch(xs)
    assert hetero_observable(g, builder_road(g, e, xs, "hetero")) == hetero_observable(g, batch)
    joined = g.BatchBuilder()
    for x in xs:
        joined.append_batch_encoding(e.encode(x))
    joined.set_graph_kind("hetero")
    assert hetero_observable(g, joined.build()) == hetero_observable(g, batch)


@pytest.mark.skipif(not hasattr(_module, "batch_encodings"), reason="batch_encodings is not built yet")
@pytest.mark.parametrize("config", CONFIGS, ids=["default", "rich", "rich-sparse"])
def test_collated_single_encodings_equal_encode_batch(g, bw, config):
    e = engine(g, bw, **config)
    xs = varied_states(bw)
    assert hetero_observable(g, g.batch_encodings([e.encode(x) for x in xs])) == hetero_observable(
        g, e.encode_batch(xs))


@pytest.mark.parametrize(
    "change,message",
    [
        (lambda g, x: setattr(x, "state_facts", [g.SemanticAtom(99, [0])]),
         "state_facts[0] has predicate index 99 but the engine has 6 predicates"),
        (lambda g, x: setattr(x, "goals", [g.SemanticLiteral(g.SemanticAtom(ON, [0, 1]), False)]),
         "negative literal at goals[0] requires support_literals=True"),
        (lambda g, x: setattr(x, "actions", [g.SemanticGroundAction(UNSTACK, [0, 3])]),
         "actions[0] argument 1 is object index 3 but the input has 3 objects"),
    ],
)
def test_invalid_input_leaves_the_builder_unchanged(g, bw, change, message):
    e = engine(g, bw)
    b = g.BatchBuilder()
    e.encode(bw.state(), b)
    b.next_graph()
    before = builder_observable(g, b)
    x = bw.state()
    change(g, x)
    with pytest.raises(ValueError) as info:
        e.encode(x, b)
    assert str(info.value) == "SemanticHGraphEncoderEngine: " + message
    with pytest.raises(ValueError):
        e.encode_batch([bw.state(), x])
    assert builder_observable(g, b) == before
    e.encode(bw.state(), b)
    with pytest.raises(ValueError, match="open graph already holds nodes of type 'object'; call next_graph"):
        e.encode(bw.state(), b)


@pytest.mark.parametrize(
    "config,message",
    [
        (dict(symbol_type_id="hyperedge"), "symbol_type_id 'hyperedge' names another node type of the encoding"),
        (dict(symbol_type_id="object"), "symbol_type_id 'object' names another node type of the encoding"),
        (dict(symbol_type_id="a/b"), "symbol_type_id 'a/b' must be non-empty and contain neither '/' nor '|'"),
        (dict(history_link_relation=""), "history_link_relation '' must be non-empty and contain neither '/' nor '|'"),
        (dict(max_goal_level=4), "max_goal_level 4 exceeds the supported maximum 3"),
        (dict(history_link_relation="on"), "relation name 'on' is produced twice"),
    ],
)
def test_construction_errors(g, bw, config, message):
    with pytest.raises(ValueError) as info:
        engine(g, bw, **config)
    assert str(info.value) == "SemanticHGraphEncoderEngine: " + message


def test_engine_keeps_its_own_copies_and_slices_subclass_configs(g, bw):
    horizon = g.SemanticHorizonHGraphEncoderConfig(max_goal_level=1)
    e = g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions, horizon)
    assert type(e.config) is g.SemanticHGraphEncoderConfig and e.config.max_goal_level == 1
    assert e.config.target_sources == {g.TargetSource.states}  # the base part of the horizon config
    horizon.max_goal_level = 0
    assert e.config.max_goal_level == 1
    x = bw.state()
    before = hetero_observable(g, e.encode(x))
    e.config.ignore_actions = False
    e.predicates[0].arity = 3
    assert hetero_observable(g, e.encode(x)) == before
    cfg = e.config
    del e
    gc.collect()
    assert cfg.max_goal_level == 1
    default = g.SemanticHGraphEncoderEngine(bw.predicates, bw.actions)
    assert default.config.goal_derivations == g.SemanticHGraphEncoderConfig().goal_derivations


def test_update_relations_merges(g, bw):
    e = engine(g, bw, add_nullary_predicates=True)
    x = bw.state()
    before = e.relation_arities
    assert before["handempty"] == 1  # its anchor slot
    update = {"zz": 1, "target:foo": 2, "flag": 0, "on": 2, "handempty": 0}
    e.update_relations(dict(sorted(update.items(), reverse=True)))
    after = e.relation_arities
    assert list(after) == sorted(after)
    assert after == dict(before, zz=1, **{"target:foo": 2, "flag": 1})
    e.update_relations(update)  # merging the same table again changes nothing
    assert e.relation_arities == after
    enc = e.encode(x)
    assert ("object", "zz", "hyperedge") in enc.edge_types
    assert ("_symbol_", "target:foo", "hyperedge") in enc.edge_types
    assert ("_symbol_", "flag", "hyperedge") in enc.edge_types
    assert hetero_instances(g, enc)["on"] == [(0, 1)] and pyg(g, enc)["object", "zz", "hyperedge"].edge_index.shape == (2, 0)


@pytest.mark.parametrize(
    "relations,error,message",
    [
        ({"on": 3}, ValueError, "relation 'on' has arity 2 in the engine but 3 was given"),
        ({"new": 1, "a|b": 1}, ValueError, "relation name 'a|b' must be non-empty and contain neither '/' nor '|'"),
        ({"new": -1}, ValueError, "relation 'new' has negative arity -1"),
        ({"new": 2**31}, TypeError, None),
        ({"new": 1.0}, TypeError, None),
        ({1: 1}, TypeError, None),
        ([("new", 1)], TypeError, None),
    ],
)
def test_update_relations_refusals_leave_the_engine_untouched(g, bw, relations, error, message):
    e = engine(g, bw)
    before = e.relation_arities
    with pytest.raises(error) as info:
        e.update_relations(relations)
    if message:
        assert str(info.value) == "SemanticHGraphEncoderEngine.update_relations: " + message
    assert e.relation_arities == before


def blocksworld_batch(g, bw, e, rng, count):
    return [random_blocksworld(g, bw, rng, int(rng.integers(2, 7))) for _ in range(count)]


def test_relational_gnn_runs_on_a_batch_of_64(g, bw):
    pytest.importorskip("torch_geometric")
    import torch_geometric.transforms as T
    from torch_geometric.nn import HeteroConv, SAGEConv

    e = engine(g, bw)
    rng = np.random.default_rng(3)
    states = blocksworld_batch(g, bw, e, rng, 64)
    data = as_pyg(g, e.encode_batch(states))
    assert data.num_graphs == 64 if hasattr(data, "num_graphs") else True
    arities = e.relation_arities
    for src, rel, dst in data.edge_types:  # argument tuples come back per hyperedge
        ei = data[src, rel, dst].edge_index
        if src == "object":
            k = arities[rel] - (1 if rel.endswith("[hist]") else 0)
            assert ei[0].view(-1, k).shape[0] == ei[1].unique().numel()

    data = T.ToUndirected()(data)  # every edge points to a hyperedge; the reverse ones bring messages back
    data["hyperedge"].x = torch.ones(data["hyperedge"].num_nodes, 1)

    class Model(torch.nn.Module):
        def __init__(self, edge_types):
            super().__init__()
            self.layers = torch.nn.ModuleList(
                HeteroConv({et: SAGEConv((-1, -1), 16) for et in edge_types}, aggr="sum") for _ in range(2))

        def forward(self, x_dict, edge_index_dict):
            for i, layer in enumerate(self.layers):
                out = layer(x_dict, edge_index_dict)
                x_dict = {t: (out[t].relu() if i == 0 else out[t]) if t in out else x for t, x in x_dict.items()}
            return x_dict

    torch.manual_seed(0)
    model = Model(data.edge_types)
    out = model(data.x_dict, data.edge_index_dict)
    assert out["object"].shape == (data["object"].num_nodes, 16)
    out["object"].sum().backward()
    for et in (("object", "on", "hyperedge"), ("hyperedge", "rev_on", "object")):
        assert all(p.grad is not None for p in model.layers[0].convs[et].parameters())

    # The object embeddings follow the atoms: the same objects in another state embed differently.
    def embed(state):
        d = T.ToUndirected()(as_pyg(g, e.encode(state)))
        d["hyperedge"].x = torch.ones(d["hyperedge"].num_nodes, 1)
        return model(d.x_dict, d.edge_index_dict)["object"]

    tower = bw.state(facts=[(ON, [0, 1]), (ON, [1, 2]), (ONTABLE, [2]), (CLEAR, [0]), (HANDEMPTY, [])])
    flat = bw.state(facts=[(ONTABLE, [0]), (ONTABLE, [1]), (ONTABLE, [2]), (CLEAR, [0]), (CLEAR, [1]), (CLEAR, [2]),
                           (HANDEMPTY, [])])
    with torch.no_grad():
        assert not torch.allclose(embed(tower), embed(flat))
        assert torch.allclose(embed(tower), embed(tower))
