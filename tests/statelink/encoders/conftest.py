"""Transition DAGs and leveled goals over the statelink tasks, for the encoder tests.

Every DAG starts at a task's initial state and holds states of pymimir's own search. The search
graphs register every transition explored, so they hold edges back to the root, to ancestors and
within a level, which a Semantic transition DAG leaves out.
"""

import pytest

TASKS = ("blocksworld", "gripper", "transport")


@pytest.fixture(params=TASKS)
def task(request):
    """Each statelink task in turn."""
    return request.getfixturevalue(request.param)


def explored_transitions(task, depth):
    """(parent, action, child, candidate id, delta literals) of every transition that the search
    explored from the states less than `depth` actions deep, in search order. A state's candidate
    id is 100 plus its position among the non-root states in the order they were first reached,
    whichever transition leads to it."""
    inner = {s for layer in task.states_by_depth[:depth] for s in layer}
    ids = {task.initial_state: None}
    records = []
    for parent, action, child in task.transitions:
        if parent in inner:
            ids.setdefault(child, 100 + len(ids) - 1)
            records.append((parent, action, child, ids[child], task.delta_literals(parent, child)))
    return records


def search_dag(sl, task, depth=2):
    """The search graph to `depth`, registered transition by transition; each node keeps the
    action, candidate id and delta literals of the transition that reached it first."""
    dag = sl.TransitionDAG(task.initial_state)
    for parent, action, child, candidate_id, delta_literals in explored_transitions(task, depth):
        dag.register_transition(parent, child, action, candidate_id, delta_literals)
    return dag


def search_dag_from_rustworkx(sl, task, depth=2):
    """The search graph of `search_dag` imported from a rustworkx PyDiGraph, less the edges back to
    the root (a PyDiGraph's root has no incoming edge): the same nodes in the same order, the same
    edges otherwise."""
    import rustworkx as rx

    graph = rx.PyDiGraph()
    ids = {task.initial_state: graph.add_node({"state": task.initial_state})}
    edges = []
    for parent, action, child, candidate_id, delta_literals in explored_transitions(task, depth):
        if child == task.initial_state:
            continue
        if child not in ids:
            ids[child] = graph.add_node({"state": child, "candidate_id": candidate_id,
                                         "delta_literals": delta_literals})
        edges.append((ids[parent], ids[child], action))
    graph.add_edges_from(edges)
    return sl.TransitionDAG.from_rustworkx(graph)


def transition_dags(sl, task):
    """Name -> TransitionDAG rooted at the task's initial state: the root alone, the root with
    all its successors, and the search graph to depth 2, registered and through rustworkx."""
    return {
        "root": sl.TransitionDAG(task.initial_state),
        "successors": search_dag(sl, task, depth=1),
        "search": search_dag(sl, task),
        "rustworkx": search_dag_from_rustworkx(sl, task),
    }


def leveled_goals(sl, task):
    """GoalInputs of the task's goals (fluent, derived, static; none on a predicate that only the
    problem declares) at the levels 0, 1, 2, 0, ... in turn."""
    goals = sl.GoalInputs()
    literals = [literal for literal in task.goal_literals
                if literal.get_atom().get_predicate().get_name() not in task.problem_only_predicates]
    for i, literal in enumerate(literals):
        goals.append(literal, i % 3)
    return goals
