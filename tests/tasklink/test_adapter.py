"""_NativeSemanticPlanningTaskAdapter made from pytyr's planning tasks."""

import gc

import pytest
from pytyr.planning import lifted

from .tasks import Search, parse_blocksworld


def planning_tasks(lifted_task, ground_task):
    return {
        "lifted Task": lifted_task,
        "ground Task": ground_task,
        "LiftedPlanningTask of a Task": lifted_task.get_formalism_task(),
        "GroundPlanningTask": ground_task.get_formalism_task(),
        "parse result": parse_blocksworld(),
    }


@pytest.mark.parametrize(
    "task_kind", ["lifted Task", "ground Task", "LiftedPlanningTask of a Task", "GroundPlanningTask", "parse result"]
)
@pytest.mark.parametrize("by_keyword", [False, True])
def test_adapts_every_kind_of_pytyr_planning_task(tasklink, lifted_task, ground_task, task_kind, by_keyword):
    task = planning_tasks(lifted_task, ground_task)[task_kind]
    if by_keyword:
        adapter = tasklink._NativeSemanticPlanningTaskAdapter(task=task)
    else:
        adapter = tasklink._NativeSemanticPlanningTaskAdapter(task)
    assert isinstance(adapter, tasklink._NativeSemanticPlanningTaskAdapter)


@pytest.mark.parametrize(
    "make_argument",
    [lambda task: None, lambda task: 3, lambda task: task.get_task(), lambda task: Search(task).state],
    ids=["None", "int", "LiftedTask record", "state"],
)
def test_anything_but_a_planning_task_is_a_type_error(tasklink, lifted_task, make_argument):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tasklink._NativeSemanticPlanningTaskAdapter(make_argument(lifted_task))


def test_a_parse_result_moved_into_a_task_is_refused(tasklink):
    parsed = parse_blocksworld()
    lifted.Task(parsed)  # takes over the parse result's contents
    with pytest.raises(ValueError, match="moved into a pytyr Task"):
        tasklink._NativeSemanticPlanningTaskAdapter(parsed)


def test_adapter_outlives_its_task(tasklink):
    task = lifted.Task(parse_blocksworld())
    adapter = tasklink._NativeSemanticPlanningTaskAdapter(task)
    del task
    gc.collect()
    del adapter
    gc.collect()
