"""The Mimir-side colour, hypergraph and flat-relation engines give, form by form, what the landed
Semantic engines give on the records that an independent translation (semantic_reference.py)
makes of the same Mimir objects: one implementation of every layout."""

import pytest

from ...graphhub.semantic.conftest import encoding_values
from .conftest import leveled_goals
from .semantic_reference import SemanticReference

# family: (Mimir engine, Mimir configuration, Semantic configuration, graph kind)
FAMILIES = {
    "color": ("ColorEncoderEngine", "ColorEncoderConfig", "SemanticColorEncoderConfig", "homo"),
    "hgraph": ("HGraphEncoderEngine", "HGraphEncoderConfig", "SemanticHGraphEncoderConfig", "hetero"),
    "flat_relation": ("FlatRelationEncoderEngine", "FlatRelationEncoderConfig", "FlatRelationEncoderConfig", "flat"),
}

RICH = dict(support_literals=True, max_goal_level=2, goal_derivations=["plain", "sat", "unsat", "+", "-"],
            target_sources=["actions", "goals", "subgoals", "states", "history"], include_zarn_edges=True)
CONFIGS = {
    "color-default": ("color", {}),
    "color-rich": ("color", dict(edge_features=True, enable_global_predicate_nodes=True)),
    "hgraph-default": ("hgraph", {}),
    "hgraph-rich": ("hgraph", dict(RICH, add_nullary_predicates=True, ignore_actions=False)),
    "flat-default": ("flat_relation", {}),
    "flat-rich": ("flat_relation", dict(RICH, ignore_zero_arity_relations=False)),
}

# The parts each form of encode takes, in order: s(tate), G(oalInputs), A(ctions), H(istory),
# N (history_max_steps); each form also exists with a builder last.
FORMS = {
    "color": ["s", "sG", "sGA"],
    "hgraph": ["s", "sGA", "sGAH", "sGAHN"],
    "flat_relation": ["s", "sA", "sG", "sGA", "sGAH", "sGAHN"],
}


class Case:
    """One family and configuration over one task: both engines and what a state's parts are."""

    def __init__(self, g, sl, task, family, options):
        self.g, self.sl, self.task, self.family = g, sl, task, family
        engine, config, semantic_config, self.kind = FAMILIES[family]
        domain = task.problem.get_domain()
        self.engine = getattr(sl, engine)(domain, getattr(sl if family != "flat_relation" else g, config)(**options))
        self.reference = SemanticReference(g, domain)
        self.semantic = self.reference.engine(family, getattr(g, semantic_config)(**options))
        self.max_goal_level = 0 if family == "color" else options.get("max_goal_level", 0)
        self.goals = leveled_goals(sl, task)
        # A goal on a predicate only the problem declares cannot be encoded (another test).
        self.goal_literals = [lit for lit in task.goal_literals
                              if lit.get_atom().get_predicate().get_name() not in task.problem_only_predicates]
        positive = [lit for lit in self.goal_literals if lit.get_polarity()]
        self.history = [(1, positive[:1]), (3, positive)]

    def states(self):
        return [layer[0] for layer in self.task.states_by_depth if layer]

    def mimir_args(self, form, state):
        parts = {"s": state, "G": self.goals, "A": self.task.actions_from(state), "H": self.history, "N": 2}
        return [parts[p] for p in form]

    def record(self, form, state):
        return self.reference.record(
            self.task.problem, state, goals=self.goals if "G" in form else None,
            actions=self.task.actions_from(state) if "A" in form and self.family != "color" else (),
            history=self.history if "H" in form else (), history_max_steps=2 if "N" in form else None,
            max_goal_level=self.max_goal_level)

    def builder_road(self, args):
        b = self.g.BatchBuilder()
        assert self.engine.encode(*args, b) is None
        b.next_graph()
        b.set_graph_kind(self.kind)
        out = b.build()
        if self.family == "flat_relation":
            self.engine.finalize_batch_encoding(out)
        return out


def same(g, mimir, semantic):
    """Both calls give equal encodings, or both refuse with ValueError (the negative Blocksworld
    goal without support_literals), the Mimir one naming its class."""
    try:
        expected = encoding_values(g, semantic())
    except ValueError:
        with pytest.raises(ValueError, match=r"^(Color|HGraph|FlatRelation)EncoderEngine: "):
            mimir()
        return
    assert encoding_values(g, mimir()) == expected


@pytest.fixture(params=sorted(CONFIGS))
def case(request, g, sl, task):
    family, options = CONFIGS[request.param]
    return Case(g, sl, task, family, options)


def test_every_encode_form_equals_the_semantic_engine(g, case):
    for state in case.states():
        for form in FORMS[case.family]:
            args = case.mimir_args(form, state)
            record = case.record(form, state)
            same(g, lambda: case.engine.encode(*args), lambda: case.semantic.encode(record))
            same(g, lambda: case.builder_road(args), lambda: case.semantic.encode(record))


def batch_params(case, states, separate):
    """encode_batch keywords and the per-state parts the reference translates them with: goals as
    plain literal lists, actions (not for colour), subgoal layers and history (not for colour)."""
    goals = case.goal_literals
    layers = [goals[:1], goals[1:]]
    per_state = []
    for i, state in enumerate(states):
        part = {"goals": goals if not separate or i % 2 == 0 else None, "subgoal_layers": layers}
        if case.family != "color":
            part["actions"] = case.task.actions_from(state) if separate else case.task.actions_from(states[0])
            part["history"] = case.history if not separate or i % 2 else []
        per_state.append(part)
    keys = ["goals", "subgoal_layers"] + (["actions", "history"] if case.family != "color" else [])
    if separate:
        kwargs = {k: [p[k] for p in per_state] for k in keys}
    else:
        kwargs = {k: per_state[0][k] for k in keys}
    if "history" in kwargs:
        kwargs["history_subgoals"] = kwargs.pop("history")
    return kwargs, per_state


@pytest.mark.parametrize("separate", [False, True], ids=["shared", "separate"])
@pytest.mark.parametrize("limit", [None, 2])
def test_encode_batch_equals_the_semantic_engine(g, case, separate, limit):
    if case.family == "color" and limit is not None:
        pytest.skip("the colour family takes no history")
    states = [s for layer in case.task.states_by_depth for s in layer][:6]
    if not separate:
        # A shared action list must be applicable in every state's problem: one problem here.
        states = states[:1] * 3
    kwargs, parts = batch_params(case, states, separate)
    if limit is not None:
        kwargs["history_max_steps"] = limit
    mgl = case.max_goal_level
    records = [case.reference.record(case.task.problem, s, goals=p["goals"], subgoal_layers=p["subgoal_layers"],
                                     actions=p.get("actions", ()), history=p.get("history", ()),
                                     history_max_steps=limit, max_goal_level=mgl)
               for s, p in zip(states, parts)]
    same(g, lambda: case.engine.encode_batch(states, **kwargs), lambda: case.semantic.encode_batch(records))
    same(g, lambda: case.engine.encode_batch(states), lambda: case.semantic.encode_batch(
        [case.reference.record(case.task.problem, s) for s in states]))


STREAMS = {"color": "ColorStreamEncoder", "hgraph": "HGraphMutableStreamEncoder",
           "flat_relation": "FlatRelationMutableStreamEncoder"}


def test_a_stream_flush_equals_the_semantic_batch(g, sl, case):
    stream = getattr(sl, STREAMS[case.family])(case.engine)
    form = "sG" if case.family == "color" else "sGA"
    states = case.states()
    records = [case.record(form, s) for s in states]
    try:
        expected = encoding_values(g, case.semantic.encode_batch(records))
    except ValueError:
        with pytest.raises(ValueError):
            stream.append(*case.mimir_args(form, states[0]))
        return
    for s in states:
        stream.append(*case.mimir_args(form, s))
    assert encoding_values(g, stream.flush()) == expected
