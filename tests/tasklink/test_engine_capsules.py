"""The engine factories of _NativeSemanticPlanningTaskAdapter: engines built for a Tyr task from
_graphhub's configuration capsules, encoding as engines built in _graphhub itself."""

import gc

import pytest
from pytyr.planning import lifted

from ..graphhub.semantic.conftest import encoding_values
from .tasks import ACTIONS, ON, PREDICATES, A, B, Search, ground_task_of, parse_blocksworld
from .test_input_capsules import INVALID, capsule_name

# Per family: configuration class, _graphhub's capsule function for it, the factory, the
# consumer, the engine class and a configuration that encodes the task's negative goal.
FAMILIES = {
    "flat": ("FlatRelationEncoderConfig", "_flat_relation_config_capsule", "_make_engine_capsule",
             "_consume_semantic_flat_engine_capsule", "SemanticFlatRelationEncoderEngine", dict(support_literals=True)),
    "color": ("SemanticColorEncoderConfig", "_semantic_color_config_capsule", "_make_color_engine_capsule",
              "_consume_semantic_color_engine_capsule", "SemanticColorEncoderEngine", dict(edge_features=True)),
    "hgraph": ("SemanticHGraphEncoderConfig", "_semantic_hgraph_config_capsule", "_make_hgraph_engine_capsule",
               "_consume_semantic_hgraph_engine_capsule", "SemanticHGraphEncoderEngine",
               dict(support_literals=True, include_zarn_edges=True)),
    "successor": ("SemanticSuccessorHGraphEncoderConfig", "_semantic_successor_hgraph_config_capsule",
                  "_make_successor_hgraph_engine_capsule", "_consume_semantic_successor_hgraph_engine_capsule",
                  "SemanticSuccessorHGraphEncoderEngine", dict(support_literals=True, successor_mode=1)),
    "horizon": ("SemanticHorizonHGraphEncoderConfig", "_semantic_horizon_hgraph_config_capsule",
                "_make_horizon_hgraph_engine_capsule", "_consume_semantic_horizon_hgraph_engine_capsule",
                "SemanticHorizonHGraphEncoderEngine", dict(support_literals=True, enable_sibling_relation=True)),
    "flat_horizon": ("SemanticFlatHorizonEncoderConfig", "_semantic_flat_horizon_config_capsule",
                     "_make_flat_horizon_engine_capsule", "_consume_semantic_flat_horizon_engine_capsule",
                     "SemanticFlatHorizonEncoderEngine", dict(support_literals=True, enable_parent_relation=True)),
}


def specs(g):
    predicates = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a) for c, n, a in PREDICATES]
    return predicates, [g.SemanticActionSpec(n, a) for n, a in ACTIONS]


def config_capsule(g, family, **config):
    config_class, to_capsule = FAMILIES[family][:2]
    return getattr(g, to_capsule)(getattr(g, config_class)(**config))


def engine_capsule(g, adapter, family, **config):
    return getattr(adapter, FAMILIES[family][2])(config_capsule(g, family, **config))


def rebuilt(g, x):
    """The same input built in _graphhub, without the Tyr task's context."""
    def literals(ls):
        return [(l.atom.predicate, l.atom.arguments, l.positive) for l in ls]

    return g.SemanticFlatRelationInput.from_compact(
        x.objects, [(f.predicate, f.arguments) for f in x.state_facts], literals(x.goals),
        [(a.action, a.arguments) for a in x.actions], [literals(layer) for layer in x.subgoal_layers],
        [(h.dt, literals(h.literals)) for h in x.history], x.history_max_steps)


def encode(g, family, engine, inputs, moves):
    """The root, its two successors and the grandchildren under the second, as each family
    takes them: one by one, as (state, successor) pairs or as one transition graph."""
    if family == "successor":
        return engine.encode_batch([inputs[0], inputs[0]], inputs[1:3])
    if family in ("horizon", "flat_horizon"):
        edges = [(0, 1), (0, 2)] + [(2, i) for i in range(3, len(inputs))]
        depths = [0, 1, 1] + [2] * (len(inputs) - 3)
        nodes = [g.SemanticTransitionNode(x, i, depths[i], candidate_id=i or None,
                                          incoming_action=moves[i] and g.SemanticGroundAction(*moves[i]))
                 for i, x in enumerate(inputs)]
        return engine.encode_batch([g.SemanticTransitionDAG(*specs(g), nodes, edges)])
    return engine.encode_batch(inputs)


def tyr_inputs(g, adapter, search):
    """Records of the root, its two successors and those of the second one, with the actions
    applicable in each and a history on the last one; and the ground action of each
    transition, in the records' numbering."""
    consume = g._consume_semantic_flat_inputs_capsule
    (a1, n1), (a2, n2) = search.successors()
    grandchildren = search.successors(n2)
    nodes = [search.root, n1, n2] + [n for _, n in grandchildren]
    history = [[]] * (len(nodes) - 1) + [[(1, [(ON, [A, B], True)])]]
    inputs = consume(adapter._make_inputs_capsule([n.get_state() for n in nodes], [search.actions(n) for n in nodes],
                                                  history=history))
    (carrier,) = consume(adapter._make_inputs_capsule([search.state], [[a1, a2] + [a for a, _ in grandchildren]]))
    return inputs, [None] + [(x.action, x.arguments) for x in carrier.actions]


@pytest.mark.parametrize("family", FAMILIES)
def test_engines_encode_tyr_states_as_engines_built_in_graphhub(g, tasklink, kind, family):
    task = lifted.Task(parse_blocksworld())
    search = Search(task if kind == "lifted" else ground_task_of(task))
    adapter = tasklink._NativeSemanticPlanningTaskAdapter(search.task)
    config = FAMILIES[family][5]
    engine = getattr(g, FAMILIES[family][3])(engine_capsule(g, adapter, family, **config))
    inputs, moves = tyr_inputs(g, adapter, search)
    # Neither the engine nor the records need the adapter or the task any more.
    del adapter, search, task
    gc.collect()

    config_class, engine_class = FAMILIES[family][0], FAMILIES[family][4]
    predicates, actions = specs(g)
    direct = getattr(g, engine_class)(*((predicates,) if family == "color" else (predicates, actions)),
                                      getattr(g, config_class)(**config))
    assert type(engine) is type(direct)
    assert encoding_values(g, encode(g, family, engine, inputs, moves)) == encoding_values(
        g, encode(g, family, direct, [rebuilt(g, x) for x in inputs], moves))


def test_one_configuration_capsule_serves_many_factories_and_adapters(g, tasklink, adapter, lifted_task):
    config = g.SemanticHGraphEncoderConfig(support_literals=True)
    capsule = g._semantic_hgraph_config_capsule(config)
    config.support_literals = False  # the capsule holds a copy
    other = tasklink._NativeSemanticPlanningTaskAdapter(lifted_task)
    made = [adapter._make_hgraph_engine_capsule(capsule), adapter._make_hgraph_engine_capsule(config_capsule=capsule),
            other._make_hgraph_engine_capsule(capsule)]
    assert capsule_name(capsule) == "vantrel.SemanticHGraphEncoderConfig.v1"
    engines = [g._consume_semantic_hgraph_engine_capsule(c) for c in made]
    assert len({id(e) for e in engines}) == 3 and all(e.config.support_literals for e in engines)


@pytest.mark.parametrize(
    "argument,message",
    [
        (lambda g, a, s: config_capsule(g, "color"), "incorrect name"),
        # The successor configuration derives from the hypergraph one: only the name counts.
        (lambda g, a, s: config_capsule(g, "successor"), "incorrect name"),
        (lambda g, a, s: a._make_input_capsule(s.state), "incorrect name"),
        (lambda g, a, s: engine_capsule(g, a, "hgraph"), "incorrect name"),
        (lambda g, a, s: 3, "invalid PyCapsule object"),
        (lambda g, a, s: None, "invalid PyCapsule object"),
    ],
    ids=["other family", "successor", "input capsule", "engine capsule", "int", "None"],
)
def test_what_is_no_configuration_capsule_of_the_family_is_a_value_error(g, adapter, search, argument, message):
    wrong = argument(g, adapter, search)
    name = wrong is not None and not isinstance(wrong, int) and capsule_name(wrong)
    with pytest.raises(ValueError, match=message):
        adapter._make_hgraph_engine_capsule(wrong)
    if name:
        assert capsule_name(wrong) == name  # left as it was


def test_a_consumed_capsule_is_refused(g, adapter):
    spent = engine_capsule(g, adapter, "hgraph")
    g._consume_semantic_hgraph_engine_capsule(spent)
    with pytest.raises(ValueError):
        adapter._make_hgraph_engine_capsule(spent)


@pytest.mark.parametrize(
    "where,literal,message",
    [
        ("goals", (99, [A], True), "goals\\[0\\] has predicate index 99 but the engine has 10 predicates"),
        ("goals", (-1, [], True), "goals\\[0\\] has predicate index -1"),
        ("subgoal_layers", (ON, [A, 7], True), "subgoal_layers\\[0\\]\\[0\\] argument 1 is object index 7 but the input has 3"),
        ("history", (ON, [A], True), "history\\[0\\].*has 1 arguments but predicate 'on' has arity 2"),
    ],
)
def test_the_engine_refuses_compact_literals_out_of_range(g, adapter, search, where, literal, message):
    engine = g._consume_semantic_hgraph_engine_capsule(engine_capsule(g, adapter, "hgraph", support_literals=True))
    argument = {"goals": [literal], "subgoal_layers": [[literal]], "history": [(1, [literal])]}[where]
    x = g._consume_semantic_flat_input_capsule(adapter._make_input_capsule(search.state, **{where: argument}))
    builder = g.BatchBuilder()
    with pytest.raises(ValueError, match=message):
        engine.encode(x, builder)
    builder.set_graph_kind("hetero")
    assert builder.build().num_graphs == 0  # nothing was written


@pytest.mark.parametrize("family", FAMILIES)
def test_an_engine_capsule_is_taken_over_once(g, adapter, family):
    capsule = engine_capsule(g, adapter, family)
    assert capsule_name(capsule) == f"vantrel.{FAMILIES[family][4]}.v1"
    consume = getattr(g, FAMILIES[family][3])
    consume(capsule)
    with pytest.raises(ValueError) as info:
        consume(capsule)
    assert str(info.value) == INVALID and capsule_name(capsule) == "vantrel.consumed.v1"
