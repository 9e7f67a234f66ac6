"""Under the AddressSanitizer build: what crosses from _tasklink to _graphhub in capsules is freed
exactly once, whether a capsule is consumed, dropped unconsumed or refused.

The interpreter keeps some memory until the process ends, so leak detection runs in a child
process, once with few rounds of every hand-over and once with many: memory that leaks per
round grows with the rounds, memory that the interpreter keeps does not."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ROUNDS = """
import gc, os, sys
sys.path.insert(0, os.environ["ROOT"])
from pytyr.planning import lifted
from tests.tasklink.tasks import ON, Search, ground_task_of, parse_blocksworld
from tests.tasklink.test_engine_capsules import FAMILIES
import vantrel._graphhub as g, vantrel._tasklink as tl

def expect_error(call):
    try:
        call()
    except (ValueError, IndexError, TypeError):
        return
    raise AssertionError("no error")


def round_trip():
    task = lifted.Task(parse_blocksworld())
    for search in (Search(task), Search(ground_task_of(task))):
        adapter = tl._NativeSemanticPlanningTaskAdapter(search.task)
        state, actions = search.state, search.actions()
        goals = [(ON, [1, 2], True), (1, 3, [2, 1], False)]
        taken = g._consume_semantic_flat_input_capsule(
            adapter._make_input_capsule(state, actions, goals, [goals], [(1, goals)], 3))
        capsule = adapter._make_inputs_capsule([state, state], [actions, []], [None, goals])
        inputs = g._consume_semantic_flat_inputs_capsule(capsule)
        expect_error(lambda: g._consume_semantic_flat_inputs_capsule(capsule))
        adapter._make_input_capsule(state, actions)  # dropped unconsumed
        adapter._make_inputs_capsule([state, state], [actions, actions])
        expect_error(lambda: adapter._make_inputs_capsule([state, state], goals=[goals, [(1, 9, [0], True)]]))
        expect_error(lambda: adapter._make_input_capsule(state, goals=[(ON, [1], True), (ON, [1])]))
        for config_class, to_capsule, factory, consume, _, _ in FAMILIES.values():
            config = getattr(g, to_capsule)(getattr(g, config_class)())
            engine = getattr(g, consume)(getattr(adapter, factory)(config))
            getattr(adapter, factory)(config)  # dropped unconsumed
            expect_error(lambda: getattr(adapter, factory)(adapter._make_input_capsule(state)))
        del adapter, engine, taken, inputs
    gc.collect()


for _ in range(int(sys.argv[1])):
    round_trip()
"""


def leaked_bytes(tmp_path, rounds):
    """Bytes that LeakSanitizer finds unreachable at exit after the given rounds."""
    log = tmp_path / f"leaks-{rounds}"
    env = dict(os.environ, ROOT=ROOT,
               ASAN_OPTIONS=f"detect_leaks=1:abort_on_error=1:exitcode=0:log_path={log}")
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(ROUNDS), str(rounds)], env=env,
                            capture_output=True, text=True)
    reports = "".join(p.read_text() for p in tmp_path.glob(f"leaks-{rounds}.*"))
    assert result.returncode == 0, result.stderr + reports
    return sum(int(n) for n in re.findall(r"leak of (\d+) byte", reports)), reports


@pytest.mark.skipif(not ASAN, reason="needs the AddressSanitizer build with its runtime preloaded")
def test_capsule_hand_over_leaks_nothing(tmp_path):
    few, _ = leaked_bytes(tmp_path, 1)
    many, reports = leaked_bytes(tmp_path, 6)
    assert many <= few, reports
