"""The horizon, flat horizon and successor engines of Mimir states: which graphs they take and how
they translate them, the forms they hide and refuse, their relation tables, the hypergraph engine
each horizon or successor engine also is, configuration views and lifetimes."""

import gc
from types import SimpleNamespace

import pytest

from ...graphhub.semantic.conftest import encoding_values
from ..conftest import load_task
from .conftest import search_dag

# family: (engine, configuration, graph kind, stream encoder)
HORIZON = {
    "horizon": ("HorizonHGraphEncoderEngine", "HorizonEncoderConfig", "hetero", "HorizonStreamEncoder"),
    "flat_horizon": ("FlatHorizonEncoderEngine", "FlatHorizonEncoderConfig", "flat", "FlatHorizonStreamEncoder"),
}


def positive_goals(sl, task):
    """GoalInputs of the task's positive goals: encodable without support_literals."""
    goals = sl.GoalInputs()
    for literal in task.goal_literals:
        if literal.get_polarity() and literal.get_atom().get_predicate().get_name() not in task.problem_only_predicates:
            goals.append(literal, 0)
    return goals


def values(g, enc):
    return encoding_values(g, enc)


@pytest.fixture(params=sorted(HORIZON))
def horizon(request, sl, blocksworld):
    """(engine class name, a default engine over Blocksworld, graph kind, stream class)."""
    engine, _, kind, stream = HORIZON[request.param]
    return getattr(sl, engine)(blocksworld.problem.get_domain()), kind, getattr(sl, stream)


def graph_of(sl, root, edges):
    """A TransitionDAG of `root` registering (parent, child) pairs in order."""
    dag = sl.TransitionDAG(root)
    for parent, child in edges:
        dag.register_transition(parent, child)
    return dag


# --- Graph rules. ---


def test_edges_that_do_not_lead_one_level_deeper_are_left_out(g, sl, blocksworld, horizon):
    engine, _, _ = horizon
    goals = positive_goals(sl, blocksworld)
    root = blocksworld.initial_state
    a, b = blocksworld.states_by_depth[1][:2]
    c = next(child for parent, _, child in blocksworld.transitions if parent == a and child != root)
    layered = graph_of(sl, root, [(root, a), (root, b), (a, c)])
    # Back to the root, within the first level, and from the second level back to the first.
    revisiting = graph_of(sl, root, [(root, a), (a, root), (root, b), (a, b), (b, a), (a, c), (c, a)])
    assert len(revisiting.transitions()) == 7
    assert values(g, engine.encode(root, revisiting, goals)) == values(g, engine.encode(root, layered, goals))


def test_a_root_must_be_the_root_of_its_graph(g, sl, blocksworld, horizon):
    engine, kind, stream_class = horizon
    goals = positive_goals(sl, blocksworld)
    root, other = blocksworld.initial_state, blocksworld.states_by_depth[1][0]
    dag = search_dag(sl, blocksworld, depth=1)
    name = type(engine).__name__
    message = f"^{name}: root is not the root of the transition DAG$"
    with pytest.raises(ValueError, match=message):
        engine.encode(other, dag, goals)
    builder = g.BatchBuilder()
    builder.set_graph_kind(kind)
    with pytest.raises(ValueError, match=message):
        engine.encode(other, dag, goals, builder)
    assert builder.build().num_graphs == 0
    stream = stream_class(engine)
    with pytest.raises(ValueError, match=message):
        stream.append(other, dag, goals)
    assert stream.append(root, dag, goals) == 0  # the refused step used no id
    with pytest.raises(ValueError, match=f"^{name}: roots\\[2\\] is not the root of its DAG$"):
        engine.encode_batch([root, root, other], dag)
    with pytest.raises(ValueError, match=f"^{name}: roots\\[1\\] is not the root of its DAG$"):
        engine.encode_batch([root, other], [dag, dag])
    # One shared graph serves every root equal to its own root (here its own copy of it).
    pair = engine.encode_batch([root, dag.root()], dag)
    single = engine.encode_batch([root], dag)
    assert pair.num_graphs == 2
    assert values(g, engine.encode_batch([dag.root()], dag)) == values(g, single)


def deeper_elsewhere(sl, blocksworld):
    """(graph, node) where the graph's node 2 was replaced by the same state one level higher."""
    root = blocksworld.initial_state
    a = blocksworld.states_by_depth[1][0]
    b = next(child for parent, _, child in blocksworld.transitions if parent == a and child != root)
    dag = graph_of(sl, root, [(root, a), (a, b)])
    shallow = graph_of(sl, root, [(root, a), (a, b), (root, b)])
    assert dag.depth(2) == 2 and shallow.depth(2) == 1
    return dag, shallow.nodes()[2]


@pytest.mark.parametrize("change", ["delete", "replace", "shallower"])
def test_a_graph_changed_through_its_view_is_refused(g, sl, blocksworld, horizon, change):
    engine, kind, stream_class = horizon
    goals = positive_goals(sl, blocksworld)
    root = blocksworld.initial_state
    if change == "shallower":
        dag, node = deeper_elsewhere(sl, blocksworld)
        dag.nodes()[2] = node  # consistent indices, a depth its edges do not give
    else:
        dag = search_dag(sl, blocksworld)
        view = dag.nodes()
        if change == "delete":
            del view[1]
        else:
            view[1] = view[5]
    builder = g.BatchBuilder()
    builder.set_graph_kind(kind)
    calls = [lambda: engine.encode(root, dag, goals), lambda: engine.encode(root, dag, goals, builder),
             lambda: engine.encode_batch([root], dag), lambda: stream_class(engine).append(root, dag, goals)]
    for call in calls:
        with pytest.raises((ValueError, IndexError)):
            call()


def test_candidate_id_and_action_mode_rules_hold_for_mimir_graphs(sl, g, blocksworld, horizon):
    engine, _, _ = horizon
    domain, goals, root = blocksworld.problem.get_domain(), positive_goals(sl, blocksworld), blocksworld.initial_state
    family = type(engine)
    config = getattr(sl, HORIZON["horizon" if family is sl.HorizonHGraphEncoderEngine else "flat_horizon"][1])
    # Ids on the children only: with the root counted, the coverage is partial.
    with_ids = search_dag(sl, blocksworld, depth=1)
    family(domain, config(root_policy=g.RootPolicy.exclude)).encode(root, with_ids, goals)
    with pytest.raises(ValueError, match="partial candidate_id coverage"):
        family(domain, config(root_policy=g.RootPolicy.include)).encode(root, with_ids, goals)
    # Action mode needs the action of every node below the root.
    without_action = graph_of(sl, root, [(root, blocksworld.states_by_depth[1][0])])
    mode = sl.HorizonEncoderMode if family is sl.HorizonHGraphEncoderEngine else sl.FlatHorizonEncoderMode
    with pytest.raises(ValueError):
        family(domain, config(transition_mode=mode.action)).encode(root, without_action, goals)
    family(domain, config(transition_mode=mode.action)).encode(root, with_ids, goals)


def test_the_negative_goal_needs_support_literals(sl, blocksworld, horizon):
    engine, _, _ = horizon
    goals = sl.GoalInputs()
    for literal in blocksworld.goal_literals:
        goals.append(literal, 0)
    with pytest.raises(ValueError, match=f"^{type(engine).__name__}: negative literal"):
        engine.encode(blocksworld.initial_state, sl.TransitionDAG(blocksworld.initial_state), goals)


# --- Missing graphs. ---


def test_a_missing_graph_is_the_one_node_graph_of_the_root(g, sl, blocksworld, horizon):
    engine, _, stream_class = horizon
    goals = positive_goals(sl, blocksworld)
    roots = [s for layer in blocksworld.states_by_depth[:2] for s in layer][:3]
    without, with_graph = stream_class(engine), stream_class(engine)
    for root in roots:
        without.append(root, goals)
        with_graph.append(root, sl.TransitionDAG(root), goals)
    without.update(1, roots[0], goals)
    with_graph.update(1, roots[0], sl.TransitionDAG(roots[0]), goals)
    assert values(g, without.flush()) == values(g, with_graph.flush())
    one_node = [sl.TransitionDAG(r) for r in roots]
    expected = values(g, engine.encode_batch(roots, one_node))
    assert values(g, engine.encode_batch(roots)) == expected
    assert values(g, engine.encode_batch(roots, [None, one_node[1], None])) == expected


# --- Hidden and refused forms. ---


def refused_calls(sl, g, task):
    domain = task.problem.get_domain()
    s, t = task.initial_state, task.states_by_depth[1][0]
    goals, dag = sl.GoalInputs(), sl.TransitionDAG(s)
    horizon = sl.HorizonHGraphEncoderEngine(domain)
    flat = sl.FlatHorizonEncoderEngine(domain)
    successor = sl.SuccessorHGraphEncoderEngine(domain)
    builder = g.BatchBuilder()
    return {
        "horizon encode(state)": lambda: horizon.encode(s),
        "horizon encode(state, goals, actions)": lambda: horizon.encode(s, goals, []),
        "successor encode(state)": lambda: successor.encode(s),
        "successor encode(state, goals, actions)": lambda: successor.encode(s, goals, []),
        "HorizonStreamEncoder(hgraph)": lambda: sl.HorizonStreamEncoder(sl.HGraphEncoderEngine(domain)),
        "FlatHorizonStreamEncoder(horizon)": lambda: sl.FlatHorizonStreamEncoder(horizon),
        "FlatHorizonStreamEncoder(flat relation)": lambda: sl.FlatHorizonStreamEncoder(
            sl.FlatRelationEncoderEngine(domain)),
        "TransitionStreamEncoder(hgraph)": lambda: sl.TransitionStreamEncoder(sl.HGraphEncoderEngine(domain)),
        "successor with HGraphEncoderConfig": lambda: sl.SuccessorHGraphEncoderEngine(domain, sl.HGraphEncoderConfig()),
        "horizon with SuccessorEncoderConfig": lambda: sl.HorizonHGraphEncoderEngine(domain,
                                                                                    sl.SuccessorEncoderConfig()),
        "constructor keyword": lambda: sl.HorizonHGraphEncoderEngine(domain=domain),
        "encoder_name None": lambda: successor.encode_batch(None, [s], t),
        "history_max_steps 1.5": lambda: horizon.encode_batch([s], history_max_steps=1.5),
        "history_max_steps 2**31": lambda: flat.encode_batch([s], history_max_steps=2**31),
        "successor history_max_steps 2**31": lambda: successor.encode_batch("x", [s], t, history_max_steps=2**31),
        "root None": lambda: horizon.encode(None, dag, goals),
        "dag None": lambda: flat.encode(s, None, goals),
        "goals None": lambda: horizon.encode(s, dag, None),
        "builder None": lambda: flat.encode(s, dag, goals, None),
        "successor None": lambda: successor.encode(s, None, goals),
        "successor builder None": lambda: successor.encode(s, t, goals, None),
        "stream engine None": lambda: sl.TransitionStreamEncoder(None),
        "stream dag None": lambda: sl.HorizonStreamEncoder(horizon).append(s, None, goals),
        "stream goals None": lambda: sl.FlatHorizonStreamEncoder(flat).append(s, None),
        "stream id float": lambda: sl.TransitionStreamEncoder(successor).update(0.0, s, t, goals),
        "domain None": lambda: sl.FlatHorizonEncoderEngine(None),
        "builder of another kind of object": lambda: horizon.encode(s, dag, goals, builder.build()),
    }


def test_hidden_and_refused_forms_raise_type_error(sl, g, blocksworld):
    for name, call in refused_calls(sl, g, blocksworld).items():
        with pytest.raises(TypeError):
            call()
            pytest.fail(name)


def test_builder_forms_leave_the_builder_open(g, sl, blocksworld):
    domain, goals = blocksworld.problem.get_domain(), positive_goals(sl, blocksworld)
    root, successor = blocksworld.initial_state, blocksworld.states_by_depth[1][0]
    dag = sl.TransitionDAG(root)
    for engine, args in [(sl.HorizonHGraphEncoderEngine(domain), (root, dag, goals)),
                         (sl.FlatHorizonEncoderEngine(domain), (root, dag, goals)),
                         (sl.SuccessorHGraphEncoderEngine(domain), (root, successor, goals))]:
        kind = "flat" if isinstance(engine, sl.FlatHorizonEncoderEngine) else "hetero"
        builder = g.BatchBuilder()
        builder.set_graph_kind(kind)
        assert engine.encode(*args, builder) is None
        assert builder.build().num_graphs == 1  # built by the caller, open graph and all
        with pytest.raises(ValueError, match="call next_graph"):
            engine.encode(*args, builder)
        builder.next_graph()
        engine.encode(*args, builder)
        built = builder.build()
        assert built.num_graphs == 2 and built.graph_kind == kind


def test_flat_horizon_batches_are_finalised_once(g, sl, blocksworld):
    engine = sl.FlatHorizonEncoderEngine(blocksworld.problem.get_domain())
    root, goals = blocksworld.initial_state, positive_goals(sl, blocksworld)
    dag = search_dag(sl, blocksworld, depth=1)
    builder = g.BatchBuilder()
    builder.set_graph_kind("flat")
    engine.encode(root, dag, goals, builder)
    built = builder.build()
    expected = values(g, engine.encode(root, dag, goals))
    assert values(g, built) != expected
    assert engine.finalize_batch_encoding(built) is None
    assert values(g, built) == expected
    engine.finalize_batch_encoding(built)
    assert values(g, built) == expected
    with pytest.raises(ValueError):
        engine.finalize_batch_encoding(sl.HorizonHGraphEncoderEngine(blocksworld.problem.get_domain()).encode(
            root, dag, goals))


# --- Relation tables. ---


def test_relation_dictionaries_of_the_three_engines(g, sl, blocksworld):
    domain = blocksworld.problem.get_domain()
    horizon = sl.HorizonHGraphEncoderEngine(domain, sl.HorizonEncoderConfig(enable_parent_relation=True))
    successor = sl.SuccessorHGraphEncoderEngine(domain)
    assert "_parent_" in horizon.relation_dict
    assert any(name.endswith("[suc]") for name in successor.relation_dict)
    for engine in (horizon, successor):
        view = engine.relation_dict
        assert engine.update_relations(sl.RelationDict({"added": 2})) is None
        assert view["added"] == 2 and engine.relation_dict["added"] == 2
        with pytest.raises(ValueError):
            engine.update_relations(sl.RelationDict({"added": 3}))
        # Through the base class's method too, whichever class the engine is.
        sl.HGraphEncoderEngine.update_relations(engine, sl.RelationDict({"also": 1}))
        assert engine.relation_dict["also"] == 1
    flat = sl.FlatHorizonEncoderEngine(domain, sl.FlatHorizonEncoderConfig(max_goal_level=2, support_literals=True))
    assert callable(flat.relation_dict)
    relations = flat.relation_dict()
    assert dict(relations.items()) == dict(zip(flat.relation_names, flat.relation_arities))
    assert relations.max_goal_level == 2 and relations.support_literals
    names = flat.relation_names
    assert names == flat.relation_names and names is not flat.relation_names
    names.append("changed")
    assert "changed" not in flat.relation_names


def test_the_hypergraph_part_encodes_states_with_the_base_options(g, sl, blocksworld):
    domain = blocksworld.problem.get_domain()
    base = dict(support_literals=True, max_goal_level=1, include_zarn_edges=True, target_sources=["states", "goals"])
    engines = [sl.HorizonHGraphEncoderEngine(domain, sl.HorizonEncoderConfig(enable_parent_relation=True, **base)),
               sl.SuccessorHGraphEncoderEngine(domain, sl.SuccessorEncoderConfig(successor_suffix="[n]", **base))]
    plain = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(**base))
    goals = sl.GoalInputs()
    for i, literal in enumerate(blocksworld.goal_literals):
        goals.append(literal, i % 2)
    states = [s for layer in blocksworld.states_by_depth[:2] for s in layer][:4]

    def flushed(engine):
        out = []
        for stream in (sl.HGraphStreamEncoder(engine), sl.HGraphMutableStreamEncoder(engine)):
            for s in states:
                stream.append(s, goals, blocksworld.actions_from(s))
            out.append(values(g, stream.flush()))
        return out

    expected = flushed(plain)
    for engine in engines:
        table = dict(engine.relation_dict.items())
        assert flushed(engine) == expected
        assert dict(engine.relation_dict.items()) == table != dict(plain.relation_dict.items())
        engine.update_relations(sl.RelationDict({"only_in_the_family": 1}))
        assert "only_in_the_family" in engine.relation_dict
        assert flushed(engine) == expected  # include_empty_edge_types would show it otherwise


def test_a_goal_level_beyond_the_tags_is_refused_once_with_the_class_name(sl, blocksworld):
    domain = blocksworld.problem.get_domain()
    for engine, config in [("HorizonHGraphEncoderEngine", "HorizonEncoderConfig"),
                           ("FlatHorizonEncoderEngine", "FlatHorizonEncoderConfig"),
                           ("SuccessorHGraphEncoderEngine", "SuccessorEncoderConfig")]:
        getattr(sl, engine)(domain, getattr(sl, config)(max_goal_level=3))
        with pytest.raises(ValueError, match=f"^{engine}: ") as refused:
            getattr(sl, engine)(domain, getattr(sl, config)(max_goal_level=4))
        assert str(refused.value).count(engine) == 1


# --- Batches. ---


@pytest.mark.parametrize("engine", ["HorizonHGraphEncoderEngine", "FlatHorizonEncoderEngine"])
def test_horizon_batch_refusals(sl, blocksworld, engine):
    e = getattr(sl, engine)(blocksworld.problem.get_domain())
    roots = [blocksworld.initial_state] * 2
    assert e.encode_batch(roots, actions=[[], []]).num_graphs == 2
    with pytest.raises(ValueError, match="^Horizon batch encoding does not support explicit action payloads$"):
        e.encode_batch(roots, actions=[[], blocksworld.actions_from(roots[0])])
    for history in (dict(history_subgoals=[(1, [])]), dict(history_max_steps=0), dict(history_max_steps=3)):
        with pytest.raises(ValueError, match="^Horizon batch encoding does not support history_subgoals payloads$"):
            e.encode_batch(roots, **history)


def test_successor_batches(g, sl, blocksworld, gripper):
    engine = sl.SuccessorHGraphEncoderEngine(blocksworld.problem.get_domain())
    states = blocksworld.states_by_depth[1][:3]
    successor = blocksworld.initial_state
    assert values(g, engine.encode_batch("a", states, successor)) == values(g, engine.encode_batch("b", states,
                                                                                                   successor))
    with pytest.raises(ValueError, match="^Transition batch encoding does not support explicit action payloads$"):
        engine.encode_batch("a", states, successor, actions=blocksworld.actions_from(states[0]))
    with pytest.raises(ValueError, match="^Transition batch encoding does not support history_subgoals payloads$"):
        engine.encode_batch("a", states, successor, history_max_steps=0)
    with pytest.raises(ValueError, match="^Transition batch encoding does not support history_subgoals payloads$"):
        engine.encode_batch("a", states, successor, history_subgoals=[(1, [])])


STATES_MESSAGE = "encode_batch expects a state or an iterable of states"
SUCCESSORS_MISSING = "successors must be provided for transition batch encoding"


@pytest.mark.parametrize(
    "engine,call,error,message",
    [
        # The successor bundle parser refuses a missing successors argument after the actions and
        # the history, whatever their form.
        ("SuccessorHGraphEncoderEngine", lambda e, t: e.encode_batch("n", t.states, None), ValueError,
         SUCCESSORS_MISSING),
        ("SuccessorHGraphEncoderEngine", lambda e, t: e.encode_batch("n", t.states, None, actions=t.actions),
         ValueError, "Transition batch encoding does not support explicit action payloads"),
        ("SuccessorHGraphEncoderEngine", lambda e, t: e.encode_batch("n", t.states, None, history_max_steps=0),
         ValueError, "Transition batch encoding does not support history_subgoals payloads"),
        ("SuccessorHGraphEncoderEngine", lambda e, t: e.encode_batch("n", None, None), TypeError, STATES_MESSAGE),
        ("HorizonHGraphEncoderEngine", lambda e, t: e.encode_batch(None), TypeError, STATES_MESSAGE),
        ("FlatHorizonEncoderEngine", lambda e, t: e.encode_batch(roots=None), TypeError, STATES_MESSAGE),
    ],
    ids=["successors", "actions first", "history first", "successor states", "horizon roots", "flat horizon roots"],
)
def test_none_batch_arguments_reach_the_bundle_parser(sl, blocksworld, engine, call, error, message):
    states = blocksworld.states_by_depth[1][:2]
    batch = SimpleNamespace(states=states, actions=blocksworld.actions_from(states[0]))
    with pytest.raises(error) as info:
        call(getattr(sl, engine)(blocksworld.problem.get_domain()), batch)
    assert str(info.value) == message


def test_a_successor_of_another_problem_is_refused(g, sl, blocksworld):
    # Another parse of the same files: the same vocabulary and objects, another problem.
    twin = load_task("blocksworld", 1)
    engine = sl.SuccessorHGraphEncoderEngine(blocksworld.problem.get_domain())
    goals, current, foreign = sl.GoalInputs(), blocksworld.initial_state, twin.states_by_depth[1][0]
    message = "^SuccessorHGraphEncoderEngine: successor belongs to another problem than the current state$"
    builder = g.BatchBuilder()
    builder.set_graph_kind("hetero")
    stream = sl.TransitionStreamEncoder(engine)
    for call in (lambda: engine.encode(current, foreign, goals), lambda: engine.encode(current, foreign, goals, builder),
                 lambda: stream.append(current, foreign, goals)):
        with pytest.raises(ValueError, match=message):
            call()
    assert builder.build().num_graphs == 0 and stream.append(current, current, goals) == 0
    with pytest.raises(ValueError, match=r"^SuccessorHGraphEncoderEngine: the successor of states\[1\] belongs"):
        engine.encode_batch("x", [current, current], [current, foreign])
    with pytest.raises(ValueError, match=r"^SuccessorHGraphEncoderEngine: the successor of states\[0\] belongs"):
        engine.encode_batch("x", [current, current], foreign)
    # Its states of its own problem are encoded: the engine keeps no problem.
    assert engine.encode(twin.initial_state, foreign, goals).num_graphs == 1


# --- Configuration views and lifetimes. ---


def test_configuration_views_store_and_change_nothing_encoded(g, sl, blocksworld):
    domain, goals = blocksworld.problem.get_domain(), positive_goals(sl, blocksworld)
    root, successor = blocksworld.initial_state, blocksworld.states_by_depth[1][0]
    dag = search_dag(sl, blocksworld, depth=1)
    given = sl.HorizonEncoderConfig(enable_parent_relation=True)
    horizon = sl.HorizonHGraphEncoderEngine(domain, given)
    flat = sl.FlatHorizonEncoderEngine(domain, sl.FlatHorizonEncoderConfig(enable_parent_relation=True))
    suc = sl.SuccessorHGraphEncoderEngine(domain)
    before = [values(g, horizon.encode(root, dag, goals)), values(g, flat.encode(root, dag, goals)),
              values(g, suc.encode(root, successor, goals))]
    given.parent_relation = "_given_"
    for engine in (horizon, flat):
        engine.config.parent_relation = "_up_"
        assert engine.config.parent_relation == "_up_"
    suc.config.successor_suffix = "[next]"
    assert suc.config.successor_suffix == "[next]"
    assert "_up_" not in horizon.relation_dict and "_up_" not in flat.relation_names
    assert [values(g, horizon.encode(root, dag, goals)), values(g, flat.encode(root, dag, goals)),
            values(g, suc.encode(root, successor, goals))] == before


def test_engines_and_stream_entries_outlive_what_they_were_given(g, sl):
    def build():
        task = load_task("blocksworld", 2)
        domain = task.problem.get_domain()
        goals = positive_goals(sl, task)
        root, successor = task.initial_state, task.states_by_depth[1][0]
        engines = [sl.HorizonHGraphEncoderEngine(domain), sl.FlatHorizonEncoderEngine(domain),
                   sl.SuccessorHGraphEncoderEngine(domain)]
        streams = [sl.HorizonStreamEncoder(engines[0]), sl.FlatHorizonStreamEncoder(engines[1]),
                   sl.TransitionStreamEncoder(engines[2])]
        dag = search_dag(sl, task)
        streams[0].append(root, dag, goals)
        streams[1].append(root, dag, goals)
        streams[1].append(root, goals)
        streams[2].append(root, successor, goals)
        expected = [values(g, s.flush()) for s in streams]
        return engines, streams, expected

    engines, streams, expected = build()
    gc.collect()
    assert [values(g, s.flush()) for s in streams] == expected
    # The engines keep nothing of the domain: another parse is encoded like the first.
    task = load_task("blocksworld", 1)
    assert engines[0].encode(task.initial_state, sl.TransitionDAG(task.initial_state), sl.GoalInputs()).num_graphs == 1
    assert engines[2].encode(task.initial_state, task.states_by_depth[1][0], sl.GoalInputs()).num_graphs == 1
