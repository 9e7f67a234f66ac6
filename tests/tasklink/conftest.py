import pytest

pytest.importorskip("pytyr")

import pyyggdrasil  # noqa: E402  (installed with pytyr)
from pytyr.planning import lifted  # noqa: E402

from .tasks import parse_blocksworld  # noqa: E402


@pytest.fixture
def tasklink():
    import vantrel._tasklink as module

    return module


@pytest.fixture
def lifted_task():
    return lifted.Task(parse_blocksworld())


@pytest.fixture
def ground_task(lifted_task):
    result = lifted_task.instantiate_ground_task(pyyggdrasil.execution.ExecutionContext(1))
    assert result.status == lifted.GroundTaskInstantiationStatus.SUCCESS
    return result.task
