"""The Mimir-side engines and stream encoders of _statelink on Blocksworld tasks parsed by pymimir,
each against a baseline measured in the same run.

Blocksworld tasks of 10, 30 and 100 blocks are written as PDDL text (the 4-operator domain
with a static `block`; one more row of 10 blocks uses a domain with the derived `above`) and
parsed by pymimir; states come from random walks with pymimir's successor generation, goals
are the problem's goal (support_literals=True for the hypergraph and flat-relation engines).

- translation: Mimir `encode_batch` of the states against the Semantic engine's `encode_batch`
  of the same states translated beforehand (by the Python reference of the tests, outside the
  timing). The ratio is what reading Mimir's objects adds.
- stream: 2,000 appends (goals and actions), 100 updates and 3 flushes of a mutable stream
  encoder against `encode_batch` of the 2,000 states: a flush as a fraction of that
  `encode_batch`, and appends per second against encode_batch's states per second; the
  append-only stream encoder's flush beside the mutable one's.
- threads: 4 threads with a stream encoder each (one engine shared, and one engine each), 500
  appends per thread, against one thread with 2,000 appends (appends encode without the
  interpreter lock); skipped on fewer than 4 cores.
- rate: states per second of `encode_batch` on one core, 30 blocks, the default
  configuration, the Semantic engine's rate on the same translated states beside it.

The horizon, flat horizon and successor rows (default configurations) take the first 128
states of the walks as roots, each with the TransitionDAG of the root and all its successors
(pymimir's successor generation, depth 1), and 1,024 (state, successor) pairs:

- translation: Mimir `encode_batch` against the Semantic engine's on the graphs or pairs
  translated beforehand by the Python reference (goal: ratio at most 1.5; the mean node count
  is printed), and for the two horizon engines the builder form of `encode` on 4 threads, each
  into builders of its own, against one thread (goal: at least 2 on 4 or more cores).
- stream: `HorizonStreamEncoder` with 1,000 appends and 3 flushes against `encode_batch` of the
  same roots and graphs (goal: a flush at most a quarter of it).
- rate: graphs per second of the horizon engine's `encode_batch` on one core, 30 blocks (goal
  8,000), the Semantic engine's rate on the same translated graphs beside it.

    python bench/stream.py [--batch 1024] [--rounds 5]
                           [--only color|hgraph|flat|horizon|flat_horizon|successor]
"""

import argparse
import os
import random
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import torch

from pymimir.advanced import formalism, search

import vantrel._graphhub as g
import vantrel._statelink as sl

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.statelink.encoders.semantic_reference import SemanticReference  # noqa: E402

DOMAIN = """(define (domain blocksworld)
  (:requirements :strips{requirements})
  (:predicates (on ?x ?y) (ontable ?x) (clear ?x) (handempty) (holding ?x) (block ?x){predicates})
{axioms}  (:action pick-up :parameters (?x)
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
ABOVE = dict(requirements=" :derived-predicates :existential-preconditions", predicates=" (above ?x ?y)",
             axioms="  (:derived (above ?x ?y) (on ?x ?y))\n"
                    "  (:derived (above ?x ?y) (exists (?z) (and (on ?x ?z) (above ?z ?y))))\n")
PLAIN = dict(requirements="", predicates="", axioms="")

FAMILIES = {
    "color": ("ColorEncoderEngine", lambda: sl.ColorEncoderConfig(), "ColorStreamEncoder", None,
              lambda: g.SemanticColorEncoderConfig()),
    "hgraph": ("HGraphEncoderEngine", lambda: sl.HGraphEncoderConfig(support_literals=True),
               "HGraphMutableStreamEncoder", "HGraphStreamEncoder",
               lambda: g.SemanticHGraphEncoderConfig(support_literals=True)),
    "flat": ("FlatRelationEncoderEngine", lambda: g.FlatRelationEncoderConfig(support_literals=True),
             "FlatRelationMutableStreamEncoder", "FlatRelationStreamEncoder",
             lambda: g.FlatRelationEncoderConfig(support_literals=True)),
}
REFERENCE_FAMILY = {"color": "color", "hgraph": "hgraph", "flat": "flat_relation"}
# family: (engine, graph kind)
HORIZON_FAMILIES = {"horizon": ("HorizonHGraphEncoderEngine", "hetero"),
                    "flat_horizon": ("FlatHorizonEncoderEngine", "flat")}
ROOTS, PAIRS, APPENDS, THREADS, GOAL_RATE = 128, 1024, 1000, 4, 8000


class Task:
    """A Blocksworld problem of `blocks` blocks parsed by pymimir, with `count` states of random
    walks from its initial state."""

    def __init__(self, folder, blocks, count, derived=False, seed=0):
        rng = random.Random(seed)
        names = [f"b{i}" for i in range(blocks)]
        order = names[:]
        rng.shuffle(order)
        init = ["(handempty)"] + [f"(block {b})" for b in names]
        for t in range(0, blocks, 4):
            tower = order[t:t + 4]
            init += [f"(ontable {tower[0]})", f"(clear {tower[-1]})"]
            init += [f"(on {tower[j + 1]} {tower[j]})" for j in range(len(tower) - 1)]
        goal = " ".join(f"(on {names[i]} {names[i + 1]})" for i in range(blocks - 1))
        folder = Path(folder) / f"bw{blocks}{'-above' if derived else ''}"
        folder.mkdir()
        (folder / "domain.pddl").write_text(DOMAIN.format(**(ABOVE if derived else PLAIN)))
        (folder / "problem.pddl").write_text(
            f"(define (problem bw-{blocks}) (:domain blocksworld) (:objects {' '.join(names)}) "
            f"(:init {' '.join(init)}) (:goal (and {goal})))")
        self.parser = formalism.Parser(str(folder / "domain.pddl"), formalism.ParserOptions())
        self.problem = self.parser.parse_problem(str(folder / "problem.pddl"), formalism.ParserOptions())
        self.context = search.SearchContext.create(self.problem, search.SearchContextOptions())
        repository = self.context.get_state_repository()
        generator = self.context.get_applicable_action_generator()
        state, _ = repository.get_or_create_initial_state()
        self.states, self.actions = [], []
        while len(self.states) < count:
            applicable = list(generator.generate_applicable_actions(state))
            self.states.append(state)
            self.actions.append(applicable)
            state, _ = repository.get_or_create_successor_state(state, rng.choice(applicable), 0.0)
        self.domain = self.problem.get_domain()
        self.goal_literals = list(self.problem.get_fluent_goal_literals())
        self.goals = sl.GoalInputs(self.goal_literals)


def median_seconds(fn, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def engine_of(family, task):
    name, config, *_ = FAMILIES[family]
    return getattr(sl, name)(task.domain, config())


def step(family, task, i):
    if family == "color":
        return task.states[i], task.goals
    return task.states[i], task.goals, task.actions[i]


def bench_translation(tasks, families, args):
    print(f"\ntranslation: Mimir encode_batch / Semantic encode_batch of the states translated beforehand "
          f"({args.batch} states)\n{'task':>10} {'family':>7} {'mimir st/s':>12} {'semantic st/s':>14} {'ratio':>6}")
    for label, task in tasks.items():
        reference = SemanticReference(g, task.domain)
        states = task.states[:args.batch]
        for family in families:
            engine = engine_of(family, task)
            semantic = reference.engine(REFERENCE_FAMILY[family], FAMILIES[family][4]())
            records = [reference.record(task.problem, s, goals=task.goal_literals) for s in states]
            # The problem's goal, one value for every state.
            mimir_t = median_seconds(lambda: engine.encode_batch(states, goals=task.goal_literals), args.rounds)
            semantic_t = median_seconds(lambda: semantic.encode_batch(records), args.rounds)
            print(f"{label:>10} {family:>7} {len(states) / mimir_t:>12,.0f} {len(states) / semantic_t:>14,.0f} "
                  f"{mimir_t / semantic_t:>6.2f}")


def bench_streams(tasks, families, args, count=2000, updates=100):
    print(f"\nstream: {count} appends, {updates} updates, 3 flushes against encode_batch of the {count} states\n"
          f"{'task':>10} {'family':>7} {'batch st/s':>12} {'append st/s':>12} {'append/batch':>12} "
          f"{'flush/batch':>11} {'append-only flush/batch':>23}")
    for label, task in tasks.items():
        for family in families:
            _name, _config, mutable, append_only, _semantic = FAMILIES[family]
            engine = engine_of(family, task)
            states = task.states[:count]
            kwargs = {"goals": task.goal_literals}
            if family != "color":
                kwargs["actions"] = task.actions[:count]
            batch_t = median_seconds(lambda: engine.encode_batch(states, **kwargs), max(1, args.rounds // 2))
            stream = getattr(sl, mutable)(engine)
            t0 = time.perf_counter()
            for i in range(len(states)):
                stream.append(*step(family, task, i))
            append_t = time.perf_counter() - t0
            for i in range(updates):
                stream.update(i * 7 % len(states), *step(family, task, (i * 13) % len(states)))
            flush_t = median_seconds(stream.flush, 3)
            only = "-"
            if append_only:
                other = getattr(sl, append_only)(engine)
                for i in range(len(states)):
                    other.append(*step(family, task, i))
                if family == "flat":  # its batch stays after a flush
                    only = f"{median_seconds(other.flush, 3) / batch_t:.2f}"
                else:
                    only = f"{median_seconds(other.flush, 1) / batch_t:.2f}"
            print(f"{label:>10} {family:>7} {len(states) / batch_t:>12,.0f} {len(states) / append_t:>12,.0f} "
                  f"{append_t / batch_t:>12.2f} {flush_t / batch_t:>11.2f} {only:>23}")


def bench_threads(tasks, families, args, threads=4, per_thread=500):
    cores = os.cpu_count() or 1
    print(f"\nthreads: {threads} threads with a stream encoder each, {per_thread} appends each, against one thread "
          f"with {threads * per_thread} ({cores} cores)\n{'task':>10} {'family':>7} {'engines':>8} {'speed-up':>9}")
    if cores < threads:
        print(f"skipped: fewer than {threads} cores")
        return
    for label, task in tasks.items():
        for family in families:
            mutable = FAMILIES[family][2]
            n = threads * per_thread
            shared = engine_of(family, task)
            t0 = time.perf_counter()
            stream = getattr(sl, mutable)(shared)
            for i in range(n):
                stream.append(*step(family, task, i % len(task.states)))
            serial = time.perf_counter() - t0
            for engines in ("shared", "own"):
                streams = [getattr(sl, mutable)(shared if engines == "shared" else engine_of(family, task))
                           for _ in range(threads)]

                def appends(k):
                    for i in range(k * per_thread, (k + 1) * per_thread):
                        streams[k].append(*step(family, task, i % len(task.states)))

                workers = [threading.Thread(target=appends, args=(k,)) for k in range(threads)]
                t0 = time.perf_counter()
                for w in workers:
                    w.start()
                for w in workers:
                    w.join()
                print(f"{label:>10} {family:>7} {engines:>8} {serial / (time.perf_counter() - t0):>9.2f}")


def bench_rate(tasks, families, args):
    task = tasks["30"]
    print(f"\nrate: encode_batch states per second on one core, 30 blocks, default configuration, goals\n"
          f"{'family':>7} {'mimir st/s':>12} {'semantic st/s':>14}")
    reference = SemanticReference(g, task.domain)
    states = task.states[:args.batch]
    records = [reference.record(task.problem, s, goals=task.goal_literals) for s in states]
    for family in families:
        engine = engine_of(family, task)
        semantic = reference.engine(REFERENCE_FAMILY[family], FAMILIES[family][4]())
        mimir_t = median_seconds(lambda: engine.encode_batch(states, goals=task.goal_literals), args.rounds)
        semantic_t = median_seconds(lambda: semantic.encode_batch(records), args.rounds)
        print(f"{family:>7} {len(states) / mimir_t:>12,.0f} {len(states) / semantic_t:>14,.0f}")


def successors_of(task, i):
    """(action, state) of every action applicable in the task's state i."""
    repository = task.context.get_state_repository()
    return [(a, repository.get_or_create_successor_state(task.states[i], a, 0.0)[0]) for a in task.actions[i]]


def horizon_inputs(task):
    """The first ROOTS states, the DAG of each with its successors, the reference translation and
    the reference graphs."""
    roots, dags = task.states[:ROOTS], []
    for i, root in enumerate(roots):
        dag = sl.TransitionDAG(root)
        for k, (action, child) in enumerate(successors_of(task, i)):
            dag.register_transition(root, child, action, k, None)
        dags.append(dag)
    reference = SemanticReference(g, task.domain)
    return roots, dags, reference, [reference.dag(task.problem, r, d, task.goal_literals) for r, d in zip(roots, dags)]


def threaded_speed_up(engine, kind, task, roots, dags, rounds):
    """The builder form of encode on THREADS threads, each encoding every graph into a builder of
    its own, against one thread doing the same once."""

    def encode_all():
        builder = g.BatchBuilder()
        builder.set_graph_kind(kind)
        for root, dag in zip(roots, dags):
            engine.encode(root, dag, task.goals, builder)
            builder.next_graph()

    def on_threads():
        workers = [threading.Thread(target=encode_all) for _ in range(THREADS)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    return THREADS * median_seconds(encode_all, rounds) / median_seconds(on_threads, rounds)


def bench_horizon_translation(tasks, family, args):
    name, kind = HORIZON_FAMILIES[family]
    print(f"\ntranslation: {name}.encode_batch of {ROOTS} roots with their successors / the Semantic engine's "
          f"on the graphs translated beforehand; builder form on {THREADS} threads against 1 "
          f"({os.cpu_count()} cores)\n{'task':>10} {'nodes':>6} {'mimir g/s':>10} {'semantic g/s':>13} {'ratio':>6} "
          f"{'speed-up':>9}")
    for label, task in tasks.items():
        roots, dags, reference, records = horizon_inputs(task)
        engine = getattr(sl, name)(task.domain)
        semantic = reference.engine(family)
        mimir_t = median_seconds(lambda: engine.encode_batch(roots, dags, goals=task.goal_literals), args.rounds)
        semantic_t = median_seconds(lambda: semantic.encode_batch(records), args.rounds)
        speed_up = threaded_speed_up(engine, kind, task, roots, dags, args.rounds)
        nodes = statistics.mean(len(dag.nodes()) for dag in dags)
        print(f"{label:>10} {nodes:>6.1f} {ROOTS / mimir_t:>10,.0f} {ROOTS / semantic_t:>13,.0f} "
              f"{mimir_t / semantic_t:>6.2f} {speed_up:>9.2f}")


def bench_horizon_stream(tasks, args):
    print(f"\nstream: HorizonStreamEncoder, {APPENDS} appends and 3 flushes against encode_batch of the same roots "
          f"and graphs\n{'task':>10} {'append g/s':>11} {'batch g/s':>10} {'flush/batch':>11}")
    for label, task in tasks.items():
        roots, dags, _reference, _records = horizon_inputs(task)
        steps = [(roots[i % ROOTS], dags[i % ROOTS]) for i in range(APPENDS)]
        engine = sl.HorizonHGraphEncoderEngine(task.domain)
        stream = sl.HorizonStreamEncoder(engine)
        t0 = time.perf_counter()
        for root, dag in steps:
            stream.append(root, dag, task.goals)
        append_t = time.perf_counter() - t0
        flush_t = median_seconds(stream.flush, 3)
        batch_t = median_seconds(lambda: engine.encode_batch([r for r, _ in steps], [d for _, d in steps],
                                                             goals=task.goal_literals), args.rounds)
        print(f"{label:>10} {APPENDS / append_t:>11,.0f} {APPENDS / batch_t:>10,.0f} {flush_t / batch_t:>11.2f}")


def bench_horizon_rate(tasks, args):
    task = tasks["30"]
    roots, dags, reference, records = horizon_inputs(task)
    engine = sl.HorizonHGraphEncoderEngine(task.domain)
    semantic = reference.engine("horizon")
    mimir_t = median_seconds(lambda: engine.encode_batch(roots, dags, goals=task.goal_literals), args.rounds)
    semantic_t = median_seconds(lambda: semantic.encode_batch(records), args.rounds)
    print(f"\nrate: HorizonHGraphEncoderEngine.encode_batch graphs per second on one core, 30 blocks, default "
          f"configuration (goal {GOAL_RATE:,})\n{'mimir g/s':>10} {'semantic g/s':>13}\n"
          f"{ROOTS / mimir_t:>10,.0f} {ROOTS / semantic_t:>13,.0f}")


def bench_successor(tasks, args):
    print(f"\ntranslation: SuccessorHGraphEncoderEngine.encode_batch of {PAIRS} (state, successor) pairs / the "
          f"Semantic engine's on the pairs translated beforehand\n{'task':>10} {'mimir p/s':>10} "
          f"{'semantic p/s':>13} {'ratio':>6}")
    for label, task in tasks.items():
        rng = random.Random(1)
        states = task.states[:PAIRS]
        successors = [rng.choice(successors_of(task, i))[1] for i in range(len(states))]
        reference = SemanticReference(g, task.domain)
        pairs = [reference.pair(task.problem, s, t, task.goal_literals) for s, t in zip(states, successors)]
        currents, nexts = [c for c, _ in pairs], [n for _, n in pairs]
        engine = sl.SuccessorHGraphEncoderEngine(task.domain)
        semantic = reference.engine("successor")
        mimir_t = median_seconds(lambda: engine.encode_batch("bench", states, successors, goals=task.goal_literals),
                                 args.rounds)
        semantic_t = median_seconds(lambda: semantic.encode_batch(currents, nexts), args.rounds)
        print(f"{label:>10} {len(states) / mimir_t:>10,.0f} {len(states) / semantic_t:>13,.0f} "
              f"{mimir_t / semantic_t:>6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=sorted(FAMILIES) + ["horizon", "flat_horizon", "successor"])
    args = parser.parse_args()
    torch.set_num_threads(1)
    families = [f for f in FAMILIES if args.only in (None, f)]
    with tempfile.TemporaryDirectory() as folder:
        tasks = {str(n): Task(folder, n, max(args.batch, 2000)) for n in (10, 30, 100)}
        tasks["10 above"] = Task(folder, 10, max(args.batch, 2000), derived=True)
        if families:
            bench_translation(tasks, families, args)
            bench_streams(tasks, families, args)
            bench_threads(tasks, families, args)
            bench_rate(tasks, families, args)
        for family in HORIZON_FAMILIES:
            if args.only in (None, family):
                bench_horizon_translation(tasks, family, args)
        if args.only in (None, "horizon"):
            bench_horizon_stream(tasks, args)
            bench_horizon_rate(tasks, args)
        if args.only in (None, "successor"):
            bench_successor(tasks, args)


if __name__ == "__main__":
    main()
