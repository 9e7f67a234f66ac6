"""The Mimir-side horizon, flat horizon and successor engines give, form by form, what the landed
Semantic engines give on the graphs and record pairs that an independent translation
(semantic_reference.py) makes of the same Mimir objects: graphs of pymimir's own search, with the
edges back to the root, to ancestors and within a level that such a search registers."""

import pytest

from ...graphhub.semantic.conftest import encoding_values
from .conftest import leveled_goals, transition_dags
from .semantic_reference import SemanticReference

# family: (Mimir engine, Mimir configuration, Semantic configuration, graph kind, Mimir mode
# enumeration, stream encoder)
HORIZON_FAMILIES = {
    "horizon": ("HorizonHGraphEncoderEngine", "HorizonEncoderConfig", "SemanticHorizonHGraphEncoderConfig", "hetero",
                "HorizonEncoderMode", "HorizonStreamEncoder"),
    "flat_horizon": ("FlatHorizonEncoderEngine", "FlatHorizonEncoderConfig", "SemanticFlatHorizonEncoderConfig", "flat",
                     "FlatHorizonEncoderMode", "FlatHorizonStreamEncoder"),
}
# Semantic engine -> the Mimir class that names itself in its place.
NAMES = {"SemanticHorizonHGraphEncoderEngine": "HorizonHGraphEncoderEngine",
         "SemanticFlatHorizonEncoderEngine": "FlatHorizonEncoderEngine",
         "SemanticSuccessorHGraphEncoderEngine": "SuccessorHGraphEncoderEngine"}


def refusal(error):
    """A refusal's text with the Semantic engine's name replaced by its Mimir class's."""
    text = str(error)
    for semantic, mimir in NAMES.items():
        text = text.replace(semantic, mimir)
    return text


def same(g, mimir, semantic):
    """Both calls give equal encodings, or both refuse with the same ValueError (a refusal of
    the engine's names the Mimir class)."""
    try:
        expected = encoding_values(g, semantic())
    except ValueError as e:
        with pytest.raises(ValueError) as refused:
            mimir()
        assert str(refused.value) == refusal(e)
        return
    assert encoding_values(g, mimir()) == expected


def search_dag_without_ids(sl, task):
    """The search graph to depth 2 without candidate ids: what RootPolicy.include accepts."""
    dag = sl.TransitionDAG(task.initial_state)
    inner = {s for layer in task.states_by_depth[:2] for s in layer}
    for parent, action, child in task.transitions:
        if parent in inner:
            dag.register_transition(parent, child, action, None, task.delta_literals(parent, child))
    return dag


class TaskGraphs:
    """A task's graphs, goals and reference translations, made once per task: the reference
    translation in Python is slow, and no configuration changes it."""

    def __init__(self, g, sl, task):
        self.task, self.problem = task, task.problem
        self.reference = SemanticReference(g, task.problem.get_domain())
        self.root = task.initial_state
        self.dags = dict(transition_dags(sl, task), no_ids=search_dag_without_ids(sl, task))
        self.goals = leveled_goals(sl, task)
        # Goals as encode_batch takes them: plain literals (level 0) and subgoal layers.
        self.goal_list = [lit for lit in task.goal_literals
                          if lit.get_atom().get_predicate().get_name() not in task.problem_only_predicates]
        self.layers = [self.goal_list[:1], self.goal_list[1:]]
        self._cache = {}

    def reference_dag(self, root, dag_name, goals="leveled", layers=False):
        """The reference graph of a root with a named DAG (None: the root alone), with the
        leveled GoalInputs, the goal list (with subgoal layers or without) or no goals."""
        key = (root, dag_name, goals, layers)
        if key not in self._cache:
            dag = None if dag_name is None else self.dags[dag_name]
            goal_value = {"leveled": self.goals, "list": self.goal_list, None: None}[goals]
            self._cache[key] = self.reference.dag(self.problem, root, dag, goal_value,
                                                  self.layers if layers else None, max_goal_level=2)
        return self._cache[key]


GRAPHS = {}


@pytest.fixture
def graphs(g, sl, task):
    if id(task) not in GRAPHS:
        GRAPHS[id(task)] = TaskGraphs(g, sl, task)
    return GRAPHS[id(task)]


def horizon_options(sl, g, family, mode, policy, relations):
    """(Mimir configuration, Semantic configuration) of one case."""
    _, mimir_config, semantic_config, _, mimir_mode, _ = HORIZON_FAMILIES[family]
    common = dict(root_policy=getattr(g.RootPolicy, policy), support_literals=True, max_goal_level=2,
                  enable_parent_relation=relations, enable_sibling_relation=relations,
                  enable_cousin_relation=relations)
    return (getattr(sl, mimir_config)(transition_mode=getattr(getattr(sl, mimir_mode), mode), **common),
            getattr(g, semantic_config)(transition_mode=getattr(g.SemanticHorizonEncoderMode, mode), **common))


class HorizonCase:
    def __init__(self, g, sl, graphs, family, mode, policy, relations):
        self.g, self.sl, self.graphs = g, sl, graphs
        engine, _, _, self.kind, _, self.stream_class = HORIZON_FAMILIES[family]
        mimir_config, semantic_config = horizon_options(sl, g, family, mode, policy, relations)
        self.engine = getattr(sl, engine)(graphs.problem.get_domain(), mimir_config)
        self.semantic = graphs.reference.engine(family, semantic_config)

    def builder_road(self, *args):
        b = self.g.BatchBuilder()
        b.set_graph_kind(self.kind)
        assert self.engine.encode(*args, b) is None
        b.next_graph()
        out = b.build()
        if self.kind == "flat":
            self.engine.finalize_batch_encoding(out)
        return out


@pytest.mark.parametrize("relations", [False, True], ids=["plain", "relations"])
@pytest.mark.parametrize("policy", ["include", "encode_only", "exclude"])
@pytest.mark.parametrize("mode", ["full", "delta", "action"])
@pytest.mark.parametrize("family", sorted(HORIZON_FAMILIES))
def test_horizon_forms_equal_the_semantic_engine(g, sl, graphs, family, mode, policy, relations):
    case = HorizonCase(g, sl, graphs, family, mode, policy, relations)
    engine, semantic, root = case.engine, case.semantic, graphs.root
    # One graph at a time, and through a caller's builder.
    for name, dag in graphs.dags.items():
        expected = graphs.reference_dag(root, name)
        same(g, lambda: engine.encode(root, dag, graphs.goals), lambda: semantic.encode(expected))
        same(g, lambda: case.builder_road(root, dag, graphs.goals), lambda: semantic.encode(expected))

    # Batches: every root alone; one shared graph with shared goals and layers; a list of graphs
    # with an empty slot, goals and layers per root.
    states = [s for layer in graphs.task.states_by_depth[:2] for s in layer][:4]
    same(g, lambda: engine.encode_batch(states),
         lambda: semantic.encode_batch([graphs.reference_dag(s, None, goals=None) for s in states]))
    search = graphs.dags["no_ids" if policy == "include" else "search"]
    search_name = "no_ids" if policy == "include" else "search"
    same(g, lambda: engine.encode_batch([root, root], search, goals=graphs.goal_list, subgoal_layers=graphs.layers),
         lambda: semantic.encode_batch([graphs.reference_dag(root, search_name, "list", True)] * 2))
    other = states[1]
    same(g,
         lambda: engine.encode_batch([root, other], [search, None], goals=[graphs.goal_list, None],
                                     subgoal_layers=[graphs.layers, []]),
         lambda: semantic.encode_batch([graphs.reference_dag(root, search_name, "list", True),
                                        graphs.reference_dag(other, None, None)]))

    # A stream flush: the graphs, and the root alone.
    stream = getattr(sl, case.stream_class)(engine)
    steps = [(root, graphs.dags["successors"], graphs.goals), (root, graphs.goals), (root, search, graphs.goals)]
    expected = [graphs.reference_dag(root, "successors"), graphs.reference_dag(root, None),
                graphs.reference_dag(root, search_name)]
    try:
        flushed = encoding_values(g, semantic.encode_batch(expected))
    except ValueError as e:
        with pytest.raises(ValueError) as refused:
            for step in steps:
                stream.append(*step)
        assert str(refused.value) == refusal(e)
        return
    for step in steps:
        stream.append(*step)
    assert encoding_values(g, stream.flush()) == flushed


def transition_pairs(task):
    """(current, successor) of transitions from the first two levels, one per current state."""
    inner = {s for layer in task.states_by_depth[:2] for s in layer}
    pairs = {}
    for parent, _, child in task.transitions:
        if parent in inner:
            pairs.setdefault(parent, child)
    return list(pairs.items())


@pytest.mark.parametrize("goal_satisfaction", [False, True], ids=["plain", "goal_satisfaction"])
@pytest.mark.parametrize("mode", ["full", "delta"])
def test_successor_forms_equal_the_semantic_engine(g, sl, graphs, mode, goal_satisfaction):
    options = dict(support_literals=True, max_goal_level=2, include_successor_goal_satisfaction=goal_satisfaction)
    engine = sl.SuccessorHGraphEncoderEngine(graphs.problem.get_domain(), sl.SuccessorEncoderConfig(
        successor_mode=getattr(sl.SuccessorEncoderMode, mode), **options))
    semantic = graphs.reference.engine("successor", g.SemanticSuccessorHGraphEncoderConfig(
        successor_mode=getattr(g.SemanticSuccessorEncoderMode, mode), **options))
    problem, reference = graphs.problem, graphs.reference
    pairs = transition_pairs(graphs.task)[:4]

    def builder_road(*args):
        b = g.BatchBuilder()
        b.set_graph_kind("hetero")
        assert engine.encode(*args, b) is None
        b.next_graph()
        return b.build()

    for current, successor in pairs:
        expected = reference.pair(problem, current, successor, graphs.goals, max_goal_level=2)
        same(g, lambda: engine.encode(current, successor, graphs.goals), lambda: semantic.encode(*expected))
        same(g, lambda: builder_road(current, successor, graphs.goals), lambda: semantic.encode(*expected))

    # One successor for every state, and one per state with goals and layers per state.
    currents = [c for c, _ in pairs]
    shared = pairs[0][1]
    expected = [reference.pair(problem, c, shared) for c in currents]
    same(g, lambda: engine.encode_batch("shared", currents, shared),
         lambda: semantic.encode_batch([c for c, _ in expected], [s for _, s in expected]))
    goals = [graphs.goal_list if i % 2 == 0 else None for i in range(len(pairs))]
    layers = [graphs.layers if i % 2 else [] for i in range(len(pairs))]
    expected = [reference.pair(problem, c, s, goals[i], layers[i], max_goal_level=2) for i, (c, s) in enumerate(pairs)]
    same(g, lambda: engine.encode_batch("separate", currents, [s for _, s in pairs], goals=goals,
                                        subgoal_layers=layers),
         lambda: semantic.encode_batch([c for c, _ in expected], [s for _, s in expected]))

    # A stream flush.
    stream = sl.TransitionStreamEncoder(engine)
    expected = [reference.pair(problem, c, s, graphs.goals, max_goal_level=2) for c, s in pairs]
    for current, successor in pairs:
        stream.append(current, successor, graphs.goals)
    same(g, stream.flush, lambda: semantic.encode_batch([c for c, _ in expected], [s for _, s in expected]))
