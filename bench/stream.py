"""The Mimir-side engines against the Semantic engines they run, in the same process.

Blocksworld tasks of 10, 30 and 100 blocks are parsed and searched by pymimir (random towers,
a random goal tower); the states come from random walks from the initial state. Each row times
a Mimir-side engine on Mimir objects against the Semantic engine of its family on the records
that the independent Python translation of the tests (tests/statelink/encoders/
semantic_reference.py) made of the same objects beforehand, so the ratio is the cost of reading
Mimir and translating.

horizon, flat_horizon: 128 roots, each with the TransitionDAG of the root and all its successors
(pymimir's successor generation, depth 1), encoded by encode_batch (ratio Mimir / Semantic time,
goal at most 1.5; the mean node count is printed); the builder form of encode from 4 threads into
their own builders against 1 thread (speed-up, goal at least 2 on 4 or more cores); and for the
horizon engine HorizonStreamEncoder with 1,000 appends and 3 flushes against encode_batch of the
same 1,000 roots and graphs (a flush's share of it, goal at most 0.25), and the graphs per second
of one core at 30 blocks with the default configuration (goal 8,000, the Semantic rate beside).
successor: 1,024 (state, successor) pairs by encode_batch, Mimir against Semantic (goal 1.5).

    python bench/stream.py [--rounds 5] [--only horizon|flat_horizon|successor]
"""

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time
from contextlib import contextmanager
from pathlib import Path

import numpy as np
import torch

import vantrel._graphhub as g
import vantrel._statelink as sl
from pymimir.advanced import formalism, search

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.statelink.encoders.semantic_reference import SemanticReference  # noqa: E402

DOMAIN = """(define (domain blocksworld)
  (:requirements :strips)
  (:predicates (on ?x ?y) (ontable ?x) (clear ?x) (handempty) (holding ?x) (block ?x))
  (:action pick-up :parameters (?x)
    :precondition (and (block ?x) (clear ?x) (ontable ?x) (handempty))
    :effect (and (not (ontable ?x)) (not (clear ?x)) (not (handempty)) (holding ?x)))
  (:action put-down :parameters (?x)
    :precondition (and (block ?x) (holding ?x))
    :effect (and (not (holding ?x)) (clear ?x) (handempty) (ontable ?x)))
  (:action stack :parameters (?x ?y)
    :precondition (and (block ?x) (block ?y) (holding ?x) (clear ?y))
    :effect (and (not (holding ?x)) (not (clear ?y)) (clear ?x) (handempty) (on ?x ?y)))
  (:action unstack :parameters (?x ?y)
    :precondition (and (block ?x) (block ?y) (on ?x ?y) (clear ?x) (handempty))
    :effect (and (holding ?x) (clear ?y) (not (clear ?x)) (not (handempty)) (not (on ?x ?y)))))
"""

ROOTS = 128
PAIRS = 1024
APPENDS = 1000
FLUSHES = 3
THREADS = 4
GOAL_RATE = 8000


@contextmanager
def quiet():
    """Mimir's grounder prints every atom it grounds to the process's standard output."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def problem_text(blocks, rng):
    names = [f"b{i}" for i in range(blocks)]
    order = rng.permutation(blocks).tolist()
    init, i = ["(handempty)"] + [f"(block {n})" for n in names], 0
    while i < blocks:
        k = int(rng.integers(1, max(2, blocks // 3) + 1))
        tower = [names[j] for j in order[i:i + k]]
        init += [f"(ontable {tower[0]})", f"(clear {tower[-1]})"]
        init += [f"(on {upper} {lower})" for lower, upper in zip(tower, tower[1:])]
        i += k
    goal = rng.permutation(blocks).tolist()
    goals = [f"(on {names[a]} {names[b]})" for a, b in zip(goal[1:], goal)]
    return (f"(define (problem bw-{blocks}) (:domain blocksworld) (:objects {' '.join(names)})\n"
            f"  (:init {' '.join(init)})\n  (:goal (and {' '.join(goals)})))\n")


class Task:
    """A parsed and searched Blocksworld task with states of random walks."""

    def __init__(self, folder, blocks, rng):
        domain_file, problem_file = folder / "domain.pddl", folder / f"problem-{blocks}.pddl"
        domain_file.write_text(DOMAIN)
        problem_file.write_text(problem_text(blocks, rng))
        with quiet():
            self.parser = formalism.Parser(str(domain_file), formalism.ParserOptions())
            self.problem = self.parser.parse_problem(str(problem_file), formalism.ParserOptions())
            self.context = search.SearchContext.create(self.problem, search.SearchContextOptions())
        self.generator = self.context.get_applicable_action_generator()
        self.repository = self.context.get_state_repository()
        self.initial, _ = self.repository.get_or_create_initial_state()
        self.rng = rng
        self.goal_list = list(self.problem.get_fluent_goal_literals())
        self.goals = sl.GoalInputs(self.goal_list)

    def successors(self, state):
        out = []
        for action in self.generator.generate_applicable_actions(state):
            child, _ = self.repository.get_or_create_successor_state(state, action, 0.0)
            out.append((action, child))
        return out

    def walk(self, count):
        """`count` states, each a few random steps after the one before."""
        states, state = [], self.initial
        while len(states) < count:
            for _ in range(int(self.rng.integers(1, 4))):
                successors = self.successors(state)
                state = successors[int(self.rng.integers(len(successors)))][1]
            states.append(state)
        return states

    def horizon(self, root):
        dag = sl.TransitionDAG(root)
        for i, (action, child) in enumerate(self.successors(root)):
            dag.register_transition(root, child, action, i, None)
        return dag


def horizon_inputs(task):
    """ROOTS states of random walks, the DAG of each with its successors, the reference
    translation and the reference graphs."""
    roots = task.walk(ROOTS)
    dags = [task.horizon(root) for root in roots]
    reference = SemanticReference(g, task.problem.get_domain())
    return roots, dags, reference, [reference.dag(task.problem, r, d, task.goal_list) for r, d in zip(roots, dags)]


def median_time(fn, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def tasks_by_size(folder, rng):
    return {blocks: Task(folder, blocks, rng) for blocks in (10, 30, 100)}


def horizon_family(name):
    if name == "horizon":
        return sl.HorizonHGraphEncoderEngine, "horizon", "hetero"
    return sl.FlatHorizonEncoderEngine, "flat_horizon", "flat"


def bench_translation(tasks, name, args):
    engine_class, family, kind = horizon_family(name)
    print(f"\n{engine_class.__name__}: encode_batch of {ROOTS} roots with their successors (Mimir / Semantic time, "
          f"goal <= 1.5), builder form on {THREADS} threads against 1 (goal >= 2 on {os.cpu_count()} cores)")
    print(f"{'blocks':>6} {'nodes':>6} {'mimir graphs/s':>15} {'semantic graphs/s':>18} {'ratio':>6} "
          f"{'1 thread':>10} {f'{THREADS} threads':>10} {'speed-up':>8}")
    for blocks, task in tasks.items():
        roots, dags, reference, records = horizon_inputs(task)
        engine = engine_class(task.problem.get_domain())
        semantic = reference.engine(family)
        mimir_time = median_time(lambda: engine.encode_batch(roots, dags, goals=task.goal_list), args.rounds)
        semantic_time = median_time(lambda: semantic.encode_batch(records), args.rounds)
        one, many = threaded_rates(engine, kind, task, roots, dags, args.rounds)
        nodes = statistics.mean(len(dag.nodes()) for dag in dags)
        print(f"{blocks:>6} {nodes:>6.1f} {ROOTS / mimir_time:>15,.0f} {ROOTS / semantic_time:>18,.0f} "
              f"{mimir_time / semantic_time:>6.2f} {one:>10,.0f} {many:>10,.0f} {many / one:>8.2f}")


def threaded_rates(engine, kind, task, roots, dags, rounds):
    """Graphs per second of the builder form on one thread and on THREADS threads, each thread
    encoding every graph into a builder of its own."""

    def encode_all():
        builder = g.BatchBuilder()
        builder.set_graph_kind(kind)
        for root, dag in zip(roots, dags):
            engine.encode(root, dag, task.goals, builder)
            builder.next_graph()

    def on_threads():
        threads = [threading.Thread(target=encode_all) for _ in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    return len(roots) / median_time(encode_all, rounds), THREADS * len(roots) / median_time(on_threads, rounds)


def bench_stream(tasks, args):
    print(f"\nHorizonStreamEncoder: {APPENDS} appends and {FLUSHES} flushes against encode_batch of the same roots "
          f"and graphs (a flush's share, goal <= 0.25)")
    print(f"{'blocks':>6} {'append/s':>10} {'flush ms':>9} {'batch ms':>9} {'share':>6}")
    for blocks, task in tasks.items():
        roots = task.walk(ROOTS)
        dags = [task.horizon(root) for root in roots]
        steps = [(roots[i % ROOTS], dags[i % ROOTS]) for i in range(APPENDS)]
        engine = sl.HorizonHGraphEncoderEngine(task.problem.get_domain())
        stream = sl.HorizonStreamEncoder(engine)
        t0 = time.perf_counter()
        for root, dag in steps:
            stream.append(root, dag, task.goals)
        append_time = time.perf_counter() - t0
        flush_time = median_time(stream.flush, max(args.rounds, FLUSHES))
        batch_time = median_time(lambda: engine.encode_batch([r for r, _ in steps], [d for _, d in steps],
                                                             goals=task.goal_list), args.rounds)
        print(f"{blocks:>6} {APPENDS / append_time:>10,.0f} {flush_time * 1e3:>9.2f} {batch_time * 1e3:>9.2f} "
              f"{flush_time / batch_time:>6.3f}")


def bench_one_core(tasks, args):
    task = tasks[30]
    torch.set_num_threads(1)
    roots, dags, reference, records = horizon_inputs(task)
    engine = sl.HorizonHGraphEncoderEngine(task.problem.get_domain())
    semantic = reference.engine("horizon")
    mimir = ROOTS / median_time(lambda: engine.encode_batch(roots, dags, goals=task.goal_list), args.rounds)
    native = ROOTS / median_time(lambda: semantic.encode_batch(records), args.rounds)
    print(f"\nHorizonHGraphEncoderEngine on one core, 30 blocks, default configuration (goal {GOAL_RATE:,} graphs/s)")
    print(f"{'mimir graphs/s':>15} {'semantic graphs/s':>18}\n{mimir:>15,.0f} {native:>18,.0f}")


def bench_successor(tasks, args):
    print(f"\nSuccessorHGraphEncoderEngine: encode_batch of {PAIRS} (state, successor) pairs (Mimir / Semantic time, "
          f"goal <= 1.5)")
    print(f"{'blocks':>6} {'mimir pairs/s':>14} {'semantic pairs/s':>17} {'ratio':>6}")
    for blocks, task in tasks.items():
        states = task.walk(PAIRS)
        successors = []
        for state in states:
            options = task.successors(state)
            successors.append(options[int(task.rng.integers(len(options)))][1])
        reference = SemanticReference(g, task.problem.get_domain())
        pairs = [reference.pair(task.problem, s, t, task.goal_list) for s, t in zip(states, successors)]
        currents, nexts = [c for c, _ in pairs], [n for _, n in pairs]
        engine = sl.SuccessorHGraphEncoderEngine(task.problem.get_domain())
        semantic = reference.engine("successor")
        mimir_time = median_time(lambda: engine.encode_batch("bench", states, successors, goals=task.goal_list),
                                 args.rounds)
        semantic_time = median_time(lambda: semantic.encode_batch(currents, nexts), args.rounds)
        print(f"{blocks:>6} {PAIRS / mimir_time:>14,.0f} {PAIRS / semantic_time:>17,.0f} "
              f"{mimir_time / semantic_time:>6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=["horizon", "flat_horizon", "successor"])
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    with tempfile.TemporaryDirectory() as folder:
        tasks = tasks_by_size(Path(folder), rng)
        if args.only in (None, "horizon"):
            bench_translation(tasks, "horizon", args)
            bench_stream(tasks, args)
            bench_one_core(tasks, args)
        if args.only in (None, "flat_horizon"):
            bench_translation(tasks, "flat_horizon", args)
        if args.only in (None, "successor"):
            bench_successor(tasks, args)


if __name__ == "__main__":
    main()
