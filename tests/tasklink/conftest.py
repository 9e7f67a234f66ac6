import pytest

pytest.importorskip("pytyr")

from pytyr.planning import lifted  # noqa: E402

from .tasks import Search, ground_task_of, parse_blocksworld  # noqa: E402


@pytest.fixture
def tasklink():
    import vantrel._tasklink as module

    return module


@pytest.fixture
def g():
    import vantrel._graphhub as module

    return module


@pytest.fixture
def lifted_task():
    return lifted.Task(parse_blocksworld())


@pytest.fixture
def ground_task(lifted_task):
    return ground_task_of(lifted_task)


@pytest.fixture(params=["lifted", "ground"])
def kind(request):
    return request.param


@pytest.fixture
def search(kind, lifted_task):
    """Search objects of a lifted task, or of the ground task made from it."""
    return Search(lifted_task if kind == "lifted" else ground_task_of(lifted_task))


@pytest.fixture
def adapter(tasklink, search):
    return tasklink._NativeSemanticPlanningTaskAdapter(search.task)
