"""SemanticColorEncoderConfig and SemanticColorEncoderEngine: keywords, nodes and colours,
edges, options, the builder road, validation and a homogeneous GNN on the batch."""

import pytest

import vantrel._graphhub as _module
from .conftest import BLOCK, CLEAR, HANDEMPTY, HOLDING, ON, ONTABLE, PICKUP, builder_road, pyg

torch = pytest.importorskip("torch")

P = 6  # Blocksworld predicates of the fixture


def color(p, status):
    return 1 + 5 * p + status


def observable(g, enc):
    """Everything a caller can read of a colour encoding, as plain Python values."""
    data = pyg(g, enc) if enc.num_graphs else None
    out = {"num_graphs": enc.num_graphs, "graph_kind": enc.graph_kind, "node_types": enc.node_types,
           "edge_types": enc.edge_types, "flags": dict(enc.schema_flags), "dims": enc.node_feature_dims,
           "graph_attrs": enc.graph_attrs}
    if data is not None:
        node, edge = data["node"], data["node", "edge", "node"]
        out.update(x=node.x.tolist(), ptr=node.ptr.tolist(), node_names=getattr(node, "node_names", None),
                   object_names=getattr(data, "object_names", None), edge_index=edge.edge_index.tolist(),
                   edge_attr=edge.edge_attr.tolist() if "edge_attr" in edge else None)
    return out


@pytest.fixture
def engine(g, bw):
    def make(**config):
        return g.SemanticColorEncoderEngine(bw.predicates, g.SemanticColorEncoderConfig(**config))

    return make


def goal_state(bw):
    """b on a, a and c on the table, the hand empty. Goals: on(a, b) (open, twice, then
    negated), ontable(c) (reached), not clear(b) (its atom holds), then clear(b) (the first
    literal decides), not holding(a) (reached)."""
    facts = [(ON, [1, 0]), (ONTABLE, [0]), (ONTABLE, [2]), (CLEAR, [1]), (CLEAR, [2]), (HANDEMPTY, []),
             (BLOCK, [0]), (BLOCK, [1]), (BLOCK, [2]), (ON, [1, 0])]
    goals = [(ON, [0, 1], True), (ONTABLE, [2], True), (CLEAR, [1], False), (CLEAR, [1], True), (ON, [0, 1], True),
             (HOLDING, [0], False), (ON, [0, 1], False)]
    return bw.state(facts=facts, goals=goals, actions=[(PICKUP, [2])], subgoal_layers=[[(CLEAR, [0], False)]],
                    history=[(1, [(ON, [0, 2], True)])])


ATOMS = ["(on b a)", "(ontable a)", "(ontable c)", "(clear b)", "(clear c)", "(handempty)", "(block a)", "(block b)",
         "(block c)", "(on a b)", "(holding a)"]
ATOM_COLORS = [color(ON, 0), color(ONTABLE, 0), color(ONTABLE, 2), color(CLEAR, 3), color(CLEAR, 0),
               color(HANDEMPTY, 0), color(BLOCK, 0), color(BLOCK, 0), color(BLOCK, 0), color(ON, 1), color(HOLDING, 4)]
ATOM_ARGS = [[1, 0], [0], [2], [1], [2], [], [0], [1], [2], [0, 1], [0]]


@pytest.mark.parametrize("predicate_nodes", [False, True])
@pytest.mark.parametrize("edge_features", [False, True])
def test_nodes_colours_and_edges(g, bw, engine, predicate_nodes, edge_features):
    e = engine(enable_global_predicate_nodes=predicate_nodes, edge_features=edge_features)
    enc = e.encode(goal_state(bw))
    seen = observable(g, enc)
    assert (enc.graph_kind, enc.num_graphs, enc.node_types, enc.edge_types) == (
        "homo", 1, ["node"], [("node", "edge", "node")])
    assert seen["flags"] == {"semantic_color": True, "undirected": True}

    atoms = 3 + len(ATOMS)
    names = ["a", "b", "c"] + ATOMS + (["pred:" + s.name for s in bw.predicates] if predicate_nodes else [])
    colors = [0, 0, 0] + ATOM_COLORS + ([1 + 5 * P + p for p in range(P)] if predicate_nodes else [])
    num_colors = 1 + 5 * P + (P if predicate_nodes else 0)
    assert seen["dims"] == {"node": num_colors}
    assert seen["node_names"] == [names] and seen["object_names"] == [["a", "b", "c"]]
    assert [row.index(1.0) for row in seen["x"]] == colors and all(sum(row) == 1 for row in seen["x"])

    # atom -> object per argument, then predicate -> atom; each pair once
    src = [3 + i for i, args in enumerate(ATOM_ARGS) for _ in args]
    dst = [o for args in ATOM_ARGS for o in args]
    positions = [j for args in ATOM_ARGS for j in range(len(args))]
    if predicate_nodes:
        predicate_of = [ON, ONTABLE, ONTABLE, CLEAR, CLEAR, HANDEMPTY, BLOCK, BLOCK, BLOCK, ON, HOLDING]
        src += [atoms + p for p in predicate_of]
        dst += list(range(3, atoms))
    assert seen["edge_index"] == [src, dst] and enc.num_edges == sum(map(len, ATOM_ARGS)) + (
        len(ATOMS) if predicate_nodes else 0)
    if not edge_features:
        assert seen["edge_attr"] is None
        return
    width = 2 + (1 if predicate_nodes else 0)
    assert [row.index(1.0) for row in seen["edge_attr"]] == positions + [width - 1] * (len(ATOMS) * predicate_nodes)
    assert all(len(row) == width and sum(row) == 1 for row in seen["edge_attr"])


def test_without_names_and_for_an_empty_state(g, bw, engine):
    seen = observable(g, engine(export_node_names=False).encode(bw.state(objects=(), facts=[], goals=[], actions=[])))
    assert seen["x"] == [] and seen["edge_index"] == [[], []] and seen["ptr"] == [0, 0]
    assert seen["node_names"] is None and seen["object_names"] is None


@pytest.mark.skipif(not hasattr(_module.BatchEncoding, "as_pyg"), reason="BatchEncoding.as_pyg is not built yet")
def test_single_graph_pyg_is_symmetric(g, bw, engine):
    data = engine().encode(goal_state(bw)).as_pyg()
    pairs = set(map(tuple, data.edge_index.t().tolist()))
    assert len(pairs) == data.edge_index.size(1) == 2 * sum(map(len, ATOM_ARGS))
    assert pairs == {(b, a) for a, b in pairs}


@pytest.mark.skipif(not hasattr(_module, "HomoBatchEncodingView"), reason="the homo view is not built yet")
def test_homo_view(g, bw, engine):
    enc = engine(edge_features=True).encode_batch([goal_state(bw), bw.state()])
    view = enc.as_homo()
    data = pyg(g, enc)
    assert torch.equal(view.x, data["node"].x) and torch.equal(view.batch, data["node"].batch)
    assert torch.equal(view.edge_index, data["node", "edge", "node"].edge_index)
    assert torch.equal(view.edge_attr, data["node", "edge", "node"].edge_attr)


def test_predicates_as_a_tuple_and_the_default_configuration(g, bw):
    e = g.SemanticColorEncoderEngine(tuple(bw.predicates))
    assert [p.name for p in e.predicates] == [p.name for p in bw.predicates]
    assert (e.config.edge_features, e.config.enable_global_predicate_nodes, e.config.export_node_names) == (
        False, False, True)


@pytest.mark.parametrize("call", [
    lambda g, e, x: g.SemanticColorEncoderEngine("on"),
    lambda g, e, x: g.SemanticColorEncoderEngine([None]),
    lambda g, e, x: g.SemanticColorEncoderEngine([], None),
    lambda g, e, x: e.encode(x, None),
    lambda g, e, x: e.encode_batch(x),
    lambda g, e, x: e.encode_batch([x, 1]),
])
def test_arguments_of_other_types_are_type_errors(g, bw, engine, call):
    with pytest.raises(TypeError):
        call(g, engine(), bw.state())


def test_keyword_arguments_and_empty_batch(g, bw, engine):
    e = engine()
    assert observable(g, e.encode(input=bw.state())) == observable(g, e.encode(bw.state()))
    enc = e.encode_batch(inputs=[])
    assert (enc.num_graphs, enc.graph_kind) == (0, "homo")


def varied_states(bw):
    return [
        goal_state(bw),
        bw.state(objects=("a", "b", "c", "d"), facts=[(ON, [3, 0]), (CLEAR, [3]), (HANDEMPTY, []), (ON, [3, 0])],
                 goals=[(ON, [0, 3], True)]),
        bw.state(objects=(), facts=[(HANDEMPTY, [])], goals=[], actions=[]),
        bw.state(objects=("z",), facts=[], goals=[(CLEAR, [0], True)], actions=[(PICKUP, [0])]),
    ]


@pytest.mark.parametrize("config", [{}, dict(edge_features=True, enable_global_predicate_nodes=True),
                                    dict(export_node_names=False)], ids=["default", "rich", "no-names"])
def test_builder_road_equals_encode_batch(g, bw, engine, config):
    e = engine(**config)
    xs = varied_states(bw)
    batch = e.encode_batch(xs)
    assert observable(g, builder_road(g, e, xs, "homo")) == observable(g, batch)
    # Edges stay inside their own graph once the batch is offset.
    data = pyg(g, batch)
    node_graph = data["node"].batch
    src, dst = data["node", "edge", "node"].edge_index
    assert torch.equal(node_graph[src], node_graph[dst])
    if hasattr(g, "batch_encodings"):
        assert observable(g, g.batch_encodings([e.encode(x) for x in xs])) == observable(g, batch)


@pytest.mark.parametrize(
    "change,message",
    [
        (lambda g, x: setattr(x, "state_facts", [g.SemanticAtom(99, [0])]),
         "state_facts[0] has predicate index 99 but the engine has 6 predicates"),
        (lambda g, x: setattr(x, "goals", [g.SemanticLiteral(g.SemanticAtom(ON, [0, 3]), False)]),
         "goals[0] argument 1 is object index 3 but the input has 3 objects"),
        (lambda g, x: setattr(x, "subgoal_layers", [[g.SemanticLiteral(g.SemanticAtom(CLEAR, []))]]),
         "subgoal_layers[0][0] has 0 arguments but predicate 'clear' has arity 1"),
        (lambda g, x: setattr(x, "history", [g.SemanticHistoryEntry(-1, [])]), "history[0] has negative dt -1"),
    ],
)
def test_invalid_input_is_refused_before_anything_is_written(g, bw, engine, change, message):
    e = engine(edge_features=True)
    b = g.BatchBuilder()
    e.encode(bw.state(), b)
    b.next_graph()
    x = bw.state()
    change(g, x)
    with pytest.raises(ValueError) as info:
        e.encode(x, b)
    assert str(info.value) == "SemanticColorEncoderEngine: " + message
    e.encode(bw.state(), b)  # the builder is unchanged and still usable
    b.next_graph()
    b.set_graph_kind("homo")
    enc = b.build()
    assert enc.num_graphs == 2 and observable(g, enc) == observable(g, e.encode_batch([bw.state(), bw.state()]))


def test_actions_are_neither_encoded_nor_checked(g, bw, engine):
    e = engine()
    x = goal_state(bw)
    x.actions = [g.SemanticGroundAction(42, [7])]
    assert observable(g, e.encode(x)) == observable(g, e.encode(goal_state(bw)))


@pytest.mark.parametrize(
    "first,message",
    [
        (lambda g, bw, b: bw.engine().encode(bw.state(), b), "the builder's node type 'node' has feature dim 6, not 31"),
        (lambda g, bw, b: g.SemanticColorEncoderEngine(bw.predicates, g.SemanticColorEncoderConfig(
            edge_features=True, enable_global_predicate_nodes=True)).encode(bw.state(), b),
         "the builder's node type 'node' has feature dim 37, not 31"),
        (lambda g, bw, b: (g.SemanticColorEncoderEngine(bw.predicates[:5], g.SemanticColorEncoderConfig(
            edge_features=True, enable_global_predicate_nodes=True)).encode(bw.state(facts=[], goals=[]), b),
            b.next_graph()),
         "the builder's column 'node|edge|node/edge_attr' has width 3, not 2"),
        (lambda g, bw, b: g.SemanticColorEncoderEngine(bw.predicates).encode(bw.state(), b), "call next_graph()"),
    ],
)
def test_builders_that_cannot_take_the_graph_are_refused(g, bw, engine, first, message):
    b = g.BatchBuilder()
    first(g, bw, b)
    with pytest.raises(ValueError, match="^SemanticColorEncoderEngine: ") as info:
        engine(edge_features=True).encode(bw.state(), b)
    assert message in str(info.value)


@pytest.mark.parametrize(
    "predicates,message",
    [
        ([("fluent", "a|b", 1)], "predicate name 'a|b' must be non-empty and contain neither '/' nor '|'"),
        ([("fluent", "", 1)], "predicate name '' must be non-empty and contain neither '/' nor '|'"),
        ([("fluent", "a\x00b", 1)], "predicate name 'a\\x00b' must not contain a NUL character"),
        ([("fluent", "p", -1)], "predicate 'p' has negative arity -1"),
    ],
)
def test_bad_predicates_are_refused(g, predicates, message):
    specs = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a) for c, n, a in predicates]
    with pytest.raises(ValueError) as info:
        g.SemanticColorEncoderEngine(specs)
    assert str(info.value) == "SemanticColorEncoderEngine: " + message


def test_blocksworld_batch_trains_a_homogeneous_gnn(g, bw, engine):
    nn = pytest.importorskip("torch_geometric.nn")
    from torch_geometric.utils import to_undirected

    e = engine()
    xs = varied_states(bw) * 4
    data = pyg(g, e.encode_batch(xs))
    node = data["node"]
    edge_index = to_undirected(data["node", "edge", "node"].edge_index, num_nodes=node.num_nodes)
    torch.manual_seed(0)
    width = e.encode(xs[0]).node_feature_dims["node"]
    conv = nn.GINConv(torch.nn.Sequential(torch.nn.Linear(width, 16), torch.nn.ReLU(), torch.nn.Linear(16, 16)))
    head = torch.nn.Linear(16, 1)
    out = head(nn.global_add_pool(conv(node.x, edge_index), node.batch, size=len(xs))).squeeze(-1)
    assert out.shape == (len(xs),)
    loss = torch.nn.functional.mse_loss(out, torch.arange(len(xs), dtype=torch.float32))
    loss.backward()
    grads = [p.grad for p in conv.parameters()]
    assert all(grad is not None and torch.isfinite(grad).all() for grad in grads)
    assert any(grad.abs().sum() > 0 for grad in grads)


# --- SemanticColorEncoderConfig ---

FIELDS = ("edge_features", "enable_global_predicate_nodes", "export_node_names")


@pytest.mark.parametrize(
    "kwargs,expected",
    [
        ({}, (False, False, True)),
        (dict(export_node_names=False, edge_features=True), (True, False, False)),
        ({"enable_global_predicate_nodes\0tail": True}, (False, True, True)),  # keys end at a NUL
    ],
)
def test_config_keywords(g, kwargs, expected):
    c = g.SemanticColorEncoderConfig(**kwargs)
    assert tuple(getattr(c, f) for f in FIELDS) == expected


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        (dict(edge_feature=True), ValueError, "Unknown SemanticColorEncoderConfig kwarg 'edge_feature'"),
        ({"bogus\0tail": True}, ValueError, "Unknown SemanticColorEncoderConfig kwarg 'bogus'"),
        (dict(edge_features=True, nope=1, export_node_names=0), ValueError, "kwarg 'nope'"),
        (dict(edge_features=1), RuntimeError, None),
        (dict(export_node_names=None, nope=1), RuntimeError, None),
    ],
)
def test_config_keyword_errors(g, kwargs, error, message):
    with pytest.raises(error) as info:
        g.SemanticColorEncoderConfig(**kwargs)
    if message is not None:
        assert message in str(info.value)


def test_config_properties_take_booleans_only(g):
    c = g.SemanticColorEncoderConfig()
    with pytest.raises(TypeError):
        c.export_node_names = 1
    assert c.export_node_names is True
    c.export_node_names = False
    assert c.export_node_names is False
