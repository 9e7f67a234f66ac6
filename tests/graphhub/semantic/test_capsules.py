"""The capsule protocol on _graphhub's side: configuration capsules and the consumers of
input and engine capsules. The capsules come from _capsule_probe, a test module of another
binding domain that makes them as _tasklink does; every input and engine it makes holds its
task context, whose use count therefore tells whether carried objects live, were copied or were
freed."""

import ctypes
import gc

import pytest

from .conftest import ACTIONS, ON, PREDICATES, UNSTACK, encoding_values, small_dag

probe = pytest.importorskip("vantrel._capsule_probe", reason="the capsule probe is built with the C++ tests only")

CATEGORY = {"static": 0, "fluent": 1, "derived": 2}
INVALID = "invalid or already-consumed Vantrel capsule"

_get_name = ctypes.pythonapi.PyCapsule_GetName
_get_name.restype = ctypes.c_char_p
_get_name.argtypes = [ctypes.py_object]


def name(capsule):
    return _get_name(capsule).decode()


def compact(objects=("a", "b", "c"), facts=((ON, [0, 1]),), goals=((ON, [1, 2], True),), actions=((UNSTACK, [0, 1]),)):
    return list(objects), list(facts), list(goals), list(actions), [], [], None


@pytest.fixture
def task():
    probe.set_task([(CATEGORY[c], n, a) for c, n, a in PREDICATES], ACTIONS)
    yield
    probe.drop_task()


def live():
    gc.collect()
    return probe.task_use_count() - 1  # the probe's own reference


# Per engine kind: its configuration class, the function that puts a configuration into a
# capsule, the probe's factory, the consumer and the engine class.
ENGINES = {
    "engine": ("FlatRelationEncoderConfig", "_flat_relation_config_capsule", "make_engine_capsule",
               "_consume_semantic_flat_engine_capsule", "SemanticFlatRelationEncoderEngine"),
    "color_engine": ("SemanticColorEncoderConfig", "_semantic_color_config_capsule", "make_color_engine_capsule",
                     "_consume_semantic_color_engine_capsule", "SemanticColorEncoderEngine"),
    "hgraph_engine": ("SemanticHGraphEncoderConfig", "_semantic_hgraph_config_capsule", "make_hgraph_engine_capsule",
                      "_consume_semantic_hgraph_engine_capsule", "SemanticHGraphEncoderEngine"),
    "successor_hgraph_engine": ("SemanticSuccessorHGraphEncoderConfig", "_semantic_successor_hgraph_config_capsule",
                                "make_successor_hgraph_engine_capsule",
                                "_consume_semantic_successor_hgraph_engine_capsule",
                                "SemanticSuccessorHGraphEncoderEngine"),
    "horizon_hgraph_engine": ("SemanticHorizonHGraphEncoderConfig", "_semantic_horizon_hgraph_config_capsule",
                              "make_horizon_hgraph_engine_capsule", "_consume_semantic_horizon_hgraph_engine_capsule",
                              "SemanticHorizonHGraphEncoderEngine"),
    "flat_horizon_engine": ("SemanticFlatHorizonEncoderConfig", "_semantic_flat_horizon_config_capsule",
                            "make_flat_horizon_engine_capsule", "_consume_semantic_flat_horizon_engine_capsule",
                            "SemanticFlatHorizonEncoderEngine"),
}


def config_capsule(g, kind, config=None):
    config_class, to_capsule = ENGINES[kind][:2]
    return getattr(g, to_capsule)(config if config is not None else getattr(g, config_class)())


def make(g, kind):
    """A new capsule of each kind that _graphhub consumes, with its consumer."""
    if kind == "input":
        return probe.make_input_capsule(compact()), g._consume_semantic_flat_input_capsule
    if kind == "inputs":
        return probe.make_inputs_capsule([compact(), compact(objects="xyz")]), g._consume_semantic_flat_inputs_capsule
    _, _, factory, consumer, _ = ENGINES[kind]
    return getattr(probe, factory)(config_capsule(g, kind)), getattr(g, consumer)


KINDS = ["input", "inputs", *ENGINES]
# References to the task that the object of one capsule holds (the hypergraph engines keep the
# context beside their vocabulary).
CARRIED = {"input": 1, "inputs": 2, "engine": 1, "color_engine": 1, "hgraph_engine": 2, "successor_hgraph_engine": 2,
           "horizon_hgraph_engine": 2, "flat_horizon_engine": 1}


@pytest.mark.parametrize("kind", KINDS)
def test_a_capsule_is_consumed_once(g, task, kind):
    capsule, consume = make(g, kind)
    assert name(capsule).startswith("vantrel.") and live() == CARRIED[kind]
    taken = consume(capsule)
    assert name(capsule) == "vantrel.consumed.v1"
    assert live() == CARRIED[kind]  # the heap object is gone, the new Python object holds it
    with pytest.raises(ValueError) as info:
        consume(capsule)
    assert str(info.value) == INVALID and name(capsule) == "vantrel.consumed.v1"
    del capsule
    assert live() == CARRIED[kind]  # a spent capsule frees nothing
    del taken
    assert live() == 0


@pytest.mark.parametrize("kind", KINDS)
def test_a_dropped_capsule_frees_its_object_once(g, task, kind):
    capsule, _ = make(g, kind)
    assert live() == CARRIED[kind]
    del capsule
    assert live() == 0


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("other", ["input", "engine", "config", "int", "none"])
def test_other_objects_are_refused_and_left_usable(g, task, kind, other):
    capsule, consume = make(g, kind)
    wrong = {"input": lambda: make(g, "input" if kind != "input" else "engine")[0],
             "engine": lambda: make(g, "engine" if kind != "engine" else "color_engine")[0],
             "config": lambda: g._flat_relation_config_capsule(g.FlatRelationEncoderConfig()),
             "int": lambda: 5, "none": lambda: None}[other]()
    with pytest.raises(ValueError) as info:
        consume(wrong)
    assert str(info.value) == INVALID
    if other in ("input", "engine", "config"):
        assert not name(wrong).startswith("vantrel.consumed")
    consume(capsule)  # its own consumer still takes it


def test_an_empty_inputs_capsule_gives_an_empty_list(g, task):
    capsule = probe.make_inputs_capsule([])
    assert g._consume_semantic_flat_inputs_capsule(capsule) == []
    assert name(capsule) == "vantrel.consumed.v1"


def test_consumed_inputs_keep_their_order_and_task(bw, g, task):
    inputs = g._consume_semantic_flat_inputs_capsule(probe.make_inputs_capsule(
        [compact(), compact(objects="xyz"), compact(objects="pq", facts=[], goals=[], actions=[])]))
    assert [x.objects for x in inputs] == [["a", "b", "c"], ["x", "y", "z"], ["p", "q"]]
    # Each input holds the probe's task: an engine of another task refuses it, engines of the
    # same task (the colour engine: the same predicates) take it.
    bw.engine().encode(inputs[0])
    g.SemanticColorEncoderEngine(bw.predicates).encode(inputs[0])
    other = g.SemanticFlatRelationEncoderEngine(bw.predicates, bw.actions[:3])
    with pytest.raises(ValueError, match="input task context does not match the engine's task"):
        other.encode(inputs[0])
    renamed = list(bw.predicates)
    renamed[0] = g.SemanticPredicateSpec(g.SemanticPredicateCategory.fluent, "over", 2)
    with pytest.raises(ValueError, match="input task context does not match the engine's task"):
        g.SemanticColorEncoderEngine(renamed).encode(inputs[0])


def states(bw):
    return [bw.state(), bw.state(goals=[(ON, [1, 2], False)])]


# Per engine kind: a configuration that differs from the defaults, an option of it switched off
# after the capsule was made, and what to encode.
ENCODED = {
    "engine": (dict(support_literals=True, target_sources=["actions", "goals"], max_goal_level=1), "support_literals",
               lambda g, bw, e: e.encode_batch(states(bw))),
    "color_engine": (dict(edge_features=True, enable_global_predicate_nodes=True), "edge_features",
                     lambda g, bw, e: e.encode_batch(states(bw))),
    "hgraph_engine": (dict(support_literals=True, max_goal_level=1, include_zarn_edges=True), "support_literals",
                      lambda g, bw, e: e.encode_batch(states(bw))),
    "successor_hgraph_engine": (dict(support_literals=True, successor_mode=1, include_successor_goal_satisfaction=True),
                                "support_literals",
                                lambda g, bw, e: e.encode_batch(states(bw), states(bw)[::-1])),
    "horizon_hgraph_engine": (dict(transition_mode=1, enable_parent_relation=True, enable_sibling_relation=True),
                              "enable_parent_relation", lambda g, bw, e: e.encode_batch([small_dag(g, bw)])),
    "flat_horizon_engine": (dict(transition_mode=2, enable_sibling_relation=True, ignore_actions=False),
                            "enable_sibling_relation", lambda g, bw, e: e.encode_batch([small_dag(g, bw)])),
}


@pytest.mark.parametrize("kind", ENGINES)
def test_engines_from_capsules_encode_as_engines_built_here(g, bw, task, kind):
    config_class, _, factory, consumer, engine_class = ENGINES[kind]
    config, changed, encode = ENCODED[kind]
    config_object = getattr(g, config_class)(**config)
    capsule = config_capsule(g, kind, config_object)
    specs = (bw.predicates,) if kind == "color_engine" else (bw.predicates, bw.actions)
    direct = getattr(g, engine_class)(*specs, config_object)
    setattr(config_object, changed, False)  # the capsule holds its own copy

    engines = [getattr(g, consumer)(getattr(probe, factory)(capsule)) for _ in range(2)]  # one config, two factories
    assert name(capsule).endswith("Config.v1")
    probe.drop_task()  # the engines hold the task themselves
    for e in engines:
        assert type(e) is type(direct) and getattr(e.config, changed) is True
        assert [p.name for p in e.predicates] == [p.name for p in direct.predicates]
        assert encoding_values(g, encode(g, bw, e)) == encoding_values(g, encode(g, bw, direct))


@pytest.mark.parametrize(
    "argument,message",
    [
        (lambda g: g._flat_relation_config_capsule(g.FlatRelationEncoderConfig()), "incorrect name"),
        (lambda g: probe.make_input_capsule(compact()), "incorrect name"),
        (lambda g: 3, "invalid PyCapsule object"),
        (lambda g: None, "invalid PyCapsule object"),
    ],
)
def test_factories_pass_the_capsule_lookup_error_on(g, task, argument, message):
    capsule = argument(g)
    with pytest.raises(ValueError, match=message):
        probe.make_color_engine_capsule(capsule)
    if capsule is not None and not isinstance(capsule, int):
        assert not name(capsule).startswith("vantrel.consumed")


def test_spent_capsules_are_refused_by_factories(g, task):
    capsule = g._semantic_color_config_capsule(g.SemanticColorEncoderConfig())
    spent = probe.make_color_engine_capsule(capsule)
    g._consume_semantic_color_engine_capsule(spent)
    with pytest.raises(ValueError):
        probe.make_color_engine_capsule(spent)


@pytest.mark.parametrize("kind", ENGINES)
def test_config_capsule_functions_take_their_own_class_only(g, kind):
    config_class, to_capsule = ENGINES[kind][:2]
    other = g.FlatRelationEncoderConfig() if kind == "color_engine" else g.SemanticColorEncoderConfig()
    for wrong in (other, None):
        with pytest.raises(TypeError):
            getattr(g, to_capsule)(wrong)
    assert name(getattr(g, to_capsule)(config=getattr(g, config_class)())) == f"vantrel.{config_class}.v1"
