"""The stream encoders of the horizon, flat horizon and successor families (ids, reuse, errors,
flushes), and the calls that encode without the interpreter lock."""

import threading
import time

import pytest

from ...graphhub.semantic.conftest import encoding_values
from .conftest import search_dag
from .test_threads import progress_during


def positive_goal_list(task):
    return [literal for literal in task.goal_literals
            if literal.get_polarity() and literal.get_atom().get_predicate().get_name() not in task.problem_only_predicates]


def goal_inputs(sl, literals):
    goals = sl.GoalInputs()
    for literal in literals:
        goals.append(literal, 0)
    return goals


class Family:
    """A stream encoder's engine, the parts of its steps and the engine's batch of them."""

    def __init__(self, sl, task, name, foreign=None):
        self.sl, self.task, self.name, self.foreign = sl, task, name, foreign
        domain = task.problem.get_domain()
        self.goal_list = positive_goal_list(task)
        self.goals = goal_inputs(sl, self.goal_list)
        root = task.initial_state
        if name == "transition":
            self.engine = sl.SuccessorHGraphEncoderEngine(domain)
            self.stream_class = sl.TransitionStreamEncoder
            self.parts = [(parent, child) for parent, _, child in task.transitions][:4]
        else:
            self.engine = (sl.HorizonHGraphEncoderEngine if name == "horizon" else sl.FlatHorizonEncoderEngine)(domain)
            self.stream_class = sl.HorizonStreamEncoder if name == "horizon" else sl.FlatHorizonStreamEncoder
            self.parts = [(root, search_dag(sl, task, 1)), (root, sl.TransitionDAG(root)), (root, search_dag(sl, task)),
                          (task.states_by_depth[1][0], sl.TransitionDAG(task.states_by_depth[1][0]))]

    def step(self, i):
        return (*self.parts[i], self.goals)

    def batch(self, ids):
        parts = [self.parts[i] for i in ids]
        if self.name == "transition":
            return self.engine.encode_batch("stream", [c for c, _ in parts], [s for _, s in parts], goals=self.goal_list)
        return self.engine.encode_batch([r for r, _ in parts], [d for _, d in parts], goals=self.goal_list)

    def refused_step(self):
        """A step the engine refuses: a root that is not its graph's, a successor of another problem."""
        if self.name == "transition":
            return self.parts[0][0], self.foreign, self.goals
        return self.task.states_by_depth[1][1], self.parts[0][1], self.goals


STREAMS = ["horizon", "flat_horizon", "transition"]


@pytest.fixture(params=STREAMS)
def family(request, sl, blocksworld, gripper):
    return Family(sl, blocksworld, request.param, foreign=gripper.initial_state)


def values(g, enc):
    return encoding_values(g, enc)


def test_ids_reuse_and_flushes(g, family):
    stream = family.stream_class(family.engine)
    assert [stream.append(*family.step(i)) for i in range(3)] == [0, 1, 2]
    first = values(g, stream.flush())
    assert first == values(g, stream.flush()) == values(g, family.batch([0, 1, 2]))
    stream.remove(0)
    assert values(g, stream.flush()) == values(g, family.batch([1, 2]))
    assert stream.append(*family.step(3)) == 3  # reuse is off by default
    stream.set_reuse_removed(True)
    stream.remove(3)
    assert stream.append(*family.step(3)) == 0
    stream.update(1, *family.step(0))
    assert values(g, stream.flush()) == values(g, family.batch([3, 0, 2]))


def test_errors_come_before_the_engine_and_use_no_id(g, family):
    stream = family.stream_class(family.engine)
    refused = family.refused_step()
    with pytest.raises(ValueError):
        stream.append(*refused)
    assert stream.append(*family.step(0)) == 0
    # The id is checked before the step is read: no engine refusal for a bad id.
    with pytest.raises(IndexError, match="^StreamEncoderBase::update invalid id$"):
        stream.update(1, *refused)
    with pytest.raises(IndexError, match="^StreamEncoderBase::update invalid id$"):
        stream.update(-1, *family.step(0))
    with pytest.raises(ValueError):
        stream.update(0, *refused)
    stream.remove(0)
    with pytest.raises(ValueError, match="^StreamEncoderBase::update on inactive entry$"):
        stream.update(0, *refused)
    with pytest.raises(IndexError, match="^StreamEncoderBase::remove invalid id$"):
        stream.remove(1)
    assert stream.append(*family.step(1)) == 1
    assert values(g, stream.flush()) == values(g, family.batch([1]))


def test_empty_and_single_flushes(g, sl, family):
    stream = family.stream_class(family.engine)
    empty = g.BatchBuilder()
    empty.set_graph_kind("flat" if family.name == "flat_horizon" else "hetero")
    expected = empty.build()
    if family.name == "flat_horizon":
        family.engine.finalize_batch_encoding(expected)
    assert values(g, stream.flush()) == values(g, expected)
    from torch_geometric.data import Batch

    assert isinstance(stream.flush_pyg(), Batch)  # batched, also without a graph
    stream.append(*family.step(0))
    batch = stream.flush_pyg()
    assert isinstance(batch, Batch) and batch.num_graphs == 1
    stream.reset()
    assert stream.flush().num_graphs == 0 and stream.append(*family.step(1)) == 0


def test_flat_horizon_steps_are_finalised_once_in_the_flushed_batch(g, sl, blocksworld):
    family = Family(sl, blocksworld, "flat_horizon")
    stream = family.stream_class(family.engine)
    builder = g.BatchBuilder()
    builder.set_graph_kind("flat")
    for i in range(3):
        stream.append(*family.step(i))
        family.engine.encode(*family.step(i), builder)
        builder.next_graph()
    by_hand = builder.build()
    family.engine.finalize_batch_encoding(by_hand)
    assert values(g, stream.flush()) == values(g, by_hand) == values(g, family.batch([0, 1, 2]))


# --- Without the interpreter lock. ---


@pytest.fixture
def large(sl, g, blocksworld):
    """A root with every state its search reached, and its goals: a graph worth encoding."""
    return blocksworld.initial_state, search_dag(sl, blocksworld, depth=3), goal_inputs(
        sl, positive_goal_list(blocksworld))


@pytest.mark.parametrize("family", ["horizon", "flat_horizon", "successor"])
def test_builder_forms_and_stream_steps_release_the_lock(g, sl, blocksworld, large, family):
    """Another thread runs while a builder form or a stream step encodes, never while the form
    that returns its encoding runs."""
    root, dag, goals = large
    domain = blocksworld.problem.get_domain()
    if family == "successor":
        engine, stream_class, kind = sl.SuccessorHGraphEncoderEngine(domain), sl.TransitionStreamEncoder, "hetero"
        parts = (root, blocksworld.states_by_depth[1][0], goals)
    else:
        engine = (sl.HorizonHGraphEncoderEngine if family == "horizon" else sl.FlatHorizonEncoderEngine)(domain)
        stream_class = sl.HorizonStreamEncoder if family == "horizon" else sl.FlatHorizonStreamEncoder
        kind, parts = ("hetero" if family == "horizon" else "flat"), (root, dag, goals)
    stream = stream_class(engine)
    builder = g.BatchBuilder()
    builder.set_graph_kind(kind)

    def into_builder():
        engine.encode(*parts, builder)
        builder.next_graph()

    assert progress_during(lambda: engine.encode(*parts)) == 0
    assert progress_during(into_builder) > 0
    assert progress_during(lambda: stream.append(*parts)) > 0


def test_a_second_call_on_a_busy_stream_is_refused(sl, blocksworld, large):
    engine = sl.HorizonHGraphEncoderEngine(blocksworld.problem.get_domain())
    stream = sl.HorizonStreamEncoder(engine)
    root, dag, goals = large
    stop = threading.Event()

    def append():
        while not stop.is_set():
            stream.append(root, dag, goals)

    thread = threading.Thread(target=append)
    thread.start()
    refused = None
    deadline = time.perf_counter() + 20
    try:
        while refused is None and time.perf_counter() < deadline:
            try:
                stream.set_reuse_removed(False)
            except RuntimeError as e:
                refused = str(e)
    finally:
        stop.set()
        thread.join()
    assert refused == "HorizonStreamEncoder is busy: another thread is inside append or update"


def test_a_graph_changed_during_a_builder_form_encode(g, sl, blocksworld):
    """The graph is read with the lock: each encoding is that of the graph before or after a
    registration that another thread makes meanwhile."""
    engine = sl.HorizonHGraphEncoderEngine(blocksworld.problem.get_domain())
    root, goals = blocksworld.initial_state, goal_inputs(sl, positive_goal_list(blocksworld))
    dag = sl.TransitionDAG(root)
    transitions = [(p, a, c) for p, a, c in blocksworld.transitions if c != root][:12]
    stages = [values(g, engine.encode(root, dag, goals))]
    replay = sl.TransitionDAG(root)
    for parent, action, child in transitions:
        replay.register_transition(parent, child, action)
        stages.append(values(g, engine.encode(root, replay, goals)))

    results = []
    stop = threading.Event()

    def encode():
        while not stop.is_set():
            builder = g.BatchBuilder()
            builder.set_graph_kind("hetero")
            engine.encode(root, dag, goals, builder)
            results.append(builder.build())

    thread = threading.Thread(target=encode)
    thread.start()
    try:
        for parent, action, child in transitions:
            time.sleep(0.002)
            dag.register_transition(parent, child, action)
        time.sleep(0.01)
    finally:
        stop.set()
        thread.join()
    assert results and all(values(g, r) in stages for r in results)
