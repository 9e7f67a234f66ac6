"""Stream steps encode without the interpreter lock: other Python threads run meanwhile, a
second call on the same stream encoder is refused while a step runs, and steps of separate
stream encoders run beside update_relations on their shared engine."""

import sys
import threading
import time

import pytest
from pymimir.advanced import formalism, search

from ...graphhub.semantic.conftest import pyg
from ..conftest import DATA

# State targets and ZARN links make the encoding, which runs without the lock, outweigh the
# reading of Mimir's objects, which runs with it.
HEAVY = dict(support_literals=True, target_sources=["states", "goals", "actions"], include_zarn_edges=True,
             add_nullary_predicates=True)


@pytest.fixture
def engine(sl, blocksworld):
    return sl.HGraphEncoderEngine(blocksworld.problem.get_domain(), sl.HGraphEncoderConfig(**HEAVY))


@pytest.fixture
def steps(sl, blocksworld):
    goals = sl.GoalInputs(blocksworld.fluent_goals)
    states = [s for layer in blocksworld.states_by_depth for s in layer]
    return [(s, goals, blocksworld.actions_from(s)) for s in states]


def progress_during(call, calls=31):
    """How many increments a second thread makes while this one is inside `call`, in all.

    The interpreter hands its lock over only when the holder lets go: forced switches are put
    off (a long switch interval) and the counting thread lets go after every increment, so it
    counts exactly while this thread is inside a call that released the lock, and never while
    it is inside one that keeps it."""
    count, stop, started = [0], threading.Event(), threading.Event()

    def counter():
        started.set()
        while not stop.is_set():
            count[0] += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    thread = threading.Thread(target=counter)
    thread.start()
    samples = []
    try:
        started.wait()
        for _ in range(calls):
            before = count[0]
            call()
            samples.append(count[0] - before)
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
    return sum(samples)


@pytest.fixture(scope="module")
def large_state(tmp_path_factory):
    """A 60-block Blocksworld state with its goal and actions: a step long enough for another
    thread to wake up while it encodes."""
    blocks = [f"b{i}" for i in range(60)]
    init = ["(handempty)"] + [f"(block {b})" for b in blocks]
    for t in range(0, 60, 5):
        tower = blocks[t:t + 5]
        init += [f"(ontable {tower[0]})", f"(clear {tower[-1]})"]
        init += [f"(on {tower[j + 1]} {tower[j]})" for j in range(4)]
    goal = " ".join(f"(on {blocks[i]} {blocks[i + 1]})" for i in range(59))
    folder = tmp_path_factory.mktemp("large")
    # The test domain without its derived predicate, whose axioms take a minute to ground here.
    domain = (DATA / "blocksworld" / "domain.pddl").read_text()
    domain = domain.replace(" (above ?x ?y))", ")").replace(":derived-predicates :existential-preconditions", "")
    domain = "\n".join(line for line in domain.splitlines() if ":derived" not in line)
    (folder / "domain.pddl").write_text(domain)
    (folder / "problem.pddl").write_text(f"(define (problem bw-60) (:domain blocksworld) (:objects {' '.join(blocks)}) "
                                         f"(:init {' '.join(init)}) (:goal (and {goal})))")
    parser = formalism.Parser(str(folder / "domain.pddl"), formalism.ParserOptions())
    problem = parser.parse_problem(str(folder / "problem.pddl"), formalism.ParserOptions())
    context = search.SearchContext.create(problem, search.SearchContextOptions())
    state, _ = context.get_state_repository().get_or_create_initial_state()
    actions = list(context.get_applicable_action_generator().generate_applicable_actions(state))
    return parser, problem, context, state, actions


def test_other_threads_run_while_a_step_encodes(sl, large_state):
    parser, problem, context, state, actions = large_state
    engine = sl.HGraphEncoderEngine(problem.get_domain(), sl.HGraphEncoderConfig(**HEAVY))
    goals = sl.GoalInputs(problem.get_fluent_goal_literals())
    stream = sl.HGraphMutableStreamEncoder(engine)
    step = (state, goals, actions)
    released = progress_during(lambda: stream.append(*step))
    held = progress_during(lambda: engine.encode(*step))
    assert released > 0 and held == 0, (released, held)


def test_a_second_call_during_a_step_is_refused(sl, engine, steps):
    stream = sl.HGraphMutableStreamEncoder(engine)
    appended, stop = [0], threading.Event()

    def appender():
        while not stop.is_set():
            for step in steps:
                stream.append(*step)
                appended[0] += 1

    thread = threading.Thread(target=appender)
    thread.start()
    refused = None
    try:
        deadline = time.perf_counter() + 20
        while refused is None and time.perf_counter() < deadline:
            try:
                stream.flush()
            except RuntimeError as error:
                refused = error
    finally:
        stop.set()
        thread.join()
    assert str(refused) == "HGraphMutableStreamEncoder is busy: another thread is inside append or update"
    assert stream.flush().num_graphs == appended[0]
    assert stream.append(*steps[0]) == appended[0]


def content(g, enc):
    """What an encoding holds beyond its empty edge types, which depend on the relation table."""
    data = pyg(g, enc)
    return {k: v.tolist() for k, v in data.to_dict().items() if hasattr(v, "numel") and v.numel() > 0}


def test_steps_of_two_streams_beside_update_relations(g, sl, engine, steps):
    streams = [sl.HGraphMutableStreamEncoder(engine), sl.HGraphMutableStreamEncoder(engine)]
    rounds = 5

    def appender(stream):
        for _ in range(rounds):
            for step in steps:
                stream.append(*step)

    def merger():
        for i in range(20):
            engine.update_relations(sl.RelationDict({f"zz_added_{i}": 1}))

    threads = [threading.Thread(target=appender, args=(s,)) for s in streams] + [threading.Thread(target=merger)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    final = set(engine.relation_dict)
    expected = content(g, engine.encode_batch([s[0] for s in steps] * rounds, goals=[list(s[1].fluent_goals) for s in steps] * rounds,
                                              actions=[s[2] for s in steps] * rounds))
    for stream in streams:
        batch = stream.flush()
        # Every graph took one table, before or after some merge: its edge types are all in the
        # final one, and apart from empty edge types it is the encoding of its state.
        assert {rel for _, rel, _ in batch.edge_types} - {"_history_link_", "_zarn_tn_", "_zarn_nn_", "_zarn_rr_"} <= final
        assert content(g, batch) == expected
