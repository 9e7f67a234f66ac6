"""The README's main job: the example encodes a planning task's states and trains on them."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).parents[1] / "examples" / "encode_states.py"


def test_example_runs_end_to_end():
    pytest.importorskip("pytyr")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, env=env, timeout=600)
    assert run.returncode == 0, run.stderr
    assert "125 states of blocksworld-4" in run.stdout
    errors = [float(line.split()[-1]) for line in run.stdout.splitlines() if line.startswith("epoch")]
    assert len(errors) == 4 and errors[-1] < errors[0]
