"""TransitionDAG.from_rustworkx: search graphs held as rustworkx PyDiGraphs."""

import sys
from collections.abc import Mapping
from types import SimpleNamespace

import pytest

rx = pytest.importorskip("rustworkx")


def forward_transitions(task, depth):
    """The search's transitions into the next layer only: a DAG rooted at the initial state."""
    layer = {s: d for d, states in enumerate(task.states_by_depth) for s in states}
    return [(p, a, c) for p, a, c in task.transitions if layer[p] < depth and layer[c] == layer[p] + 1]


def graph_of(root, transitions, payload=lambda state: state, order=None):
    graph = rx.PyDiGraph()
    ids = {}

    def node(state):
        if state not in ids:
            ids[state] = graph.add_node(payload(state))
        return ids[state]

    node(root)
    edges = [(node(p), node(c), a) for p, a, c in transitions]
    graph.add_edges_from(order(edges) if order else edges)
    return graph


def children_first(edges):
    """Edges out of the root last, each group in its own order."""
    return [e for e in edges if e[0] != 0] + [e for e in edges if e[0] == 0]


def summary(dag):
    return [
        (n.index, n.depth, n.state, n.action and n.action.get_index(), n.candidate_id, n.delta_literals)
        for n in dag.nodes()
    ], dag.transitions()


class MappingPayload(Mapping):
    def __init__(self, **fields):
        self._fields = fields

    def __getitem__(self, key):
        return self._fields[key]

    def __iter__(self):
        return iter(self._fields)

    def __len__(self):
        return len(self._fields)


@pytest.mark.parametrize(
    "payload,order",
    [
        (lambda s: s, None),
        (lambda s: {"state": s}, None),
        (lambda s: SimpleNamespace(state=s), None),
        (lambda s: MappingPayload(state=s), None),
        (lambda s: s, children_first),
    ],
    ids=["bare", "dict", "attribute", "mapping", "children first"],
)
def test_import_equals_the_graph_built_by_registration(sl, blocksworld, payload, order):
    transitions = forward_transitions(blocksworld, 2)
    built = sl.TransitionDAG(blocksworld.initial_state)
    for parent, action, child in transitions:
        built.register_transition(parent, child, action)
    graph = graph_of(blocksworld.initial_state, transitions, payload, order)
    imported = sl.TransitionDAG.from_rustworkx(graph)
    assert summary(imported) == summary(built)
    assert len(imported.nodes()) == 17 and max(n.depth for n in imported.nodes()) == 2


@pytest.fixture
def tree(blocksworld):
    """The root and three of its children, as states."""
    return blocksworld.initial_state, blocksworld.states_by_depth[1][:3]


PARTIAL = "partial candidate_id coverage; missing candidate_id for node index "


def star(root, children, payloads):
    """root -> each child; payloads[i] gives the payload of node i (0 is the root)."""
    graph = rx.PyDiGraph()
    graph.add_nodes_from([payloads(0, root)] + [payloads(i + 1, s) for i, s in enumerate(children)])
    graph.add_edges_from_no_data([(0, i + 1) for i in range(len(children))])
    return graph


@pytest.mark.parametrize(
    "ids,fallback,expected",
    [
        ((None, 10, 11, None), False, ValueError(PARTIAL + "3")),
        ((None, 10, 11, None), True, [10, 11, 3]),
        ((None, 10, 3, None), True, ValueError("duplicate candidate_id 3 for non-root nodes")),
        ((None, 5, 5, 7), False, ValueError("duplicate candidate_id 5 for non-root nodes")),
        ((None, None, None, None), False, [None, None, None]),
        ((None, None, None, None), True, [1, 2, 3]),
        ((99, 5, 6, 7), False, [5, 6, 7]),  # the root's id is checked and dropped
        ((None, True, 6, 7), False, TypeError("node data 'candidate_id' at index 1 must be an int or None")),
        ((True, 5, 6, 7), False, TypeError("node data 'candidate_id' at index 0 must be an int or None")),
        ((None, "5", 6, 7), False, TypeError("node data 'candidate_id' at index 1 must be an int or None")),
    ],
)
def test_candidate_ids(sl, tree, ids, fallback, expected):
    root, children = tree
    graph = star(root, children, lambda i, s: {"state": s, "candidate_id": ids[i]})
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=str(expected)):
            sl.TransitionDAG.from_rustworkx(graph, fallback)
    else:
        dag = sl.TransitionDAG.from_rustworkx(graph, fallback_missing_candidate_id_to_node_index=fallback)
        assert [n.candidate_id for n in dag.nodes()] == [None, *expected]


def test_fallback_ids_are_rustworkx_node_indices(sl, tree):
    root, children = tree
    graph = star(root, [children[0], root, children[1]], lambda i, s: s)
    graph.remove_node(2)  # indices 0, 1, 3 remain
    dag = sl.TransitionDAG.from_rustworkx(graph, True)
    assert [n.candidate_id for n in dag.nodes()] == [None, 1, 3]


def test_delta_literals_and_actions_reach_the_transitions(sl, tree, blocksworld):
    root, children = tree
    literals = blocksworld.goal_literals
    actions = {c: a for p, a, c in blocksworld.transitions if p == root}
    graph = star(root, children, lambda i, s: {"state": s, "delta_literals": literals if i else None})
    for source, target, _ in graph.weighted_edge_list():
        graph.update_edge(source, target, actions[children[target - 1]])
    dag = sl.TransitionDAG.from_rustworkx(graph)
    assert [n.delta_literals for n in dag.nodes()] == [None, literals, literals, literals]
    assert [n.action.get_index() for n in dag.nodes()[1:]] == [actions[c].get_index() for c in children]


def two_parents(root, a, b, c):
    """root -> a, root -> b, a -> c, b -> c."""
    graph = rx.PyDiGraph()
    graph.add_nodes_from([root, a, b, c])
    graph.add_edges_from_no_data([(0, 1), (0, 2), (1, 3), (2, 3)])
    return graph


def test_shapes(sl, blocksworld):
    root = blocksworld.initial_state
    a, b = blocksworld.states_by_depth[1][:2]
    c = blocksworld.states_by_depth[2][0]
    single = rx.PyDiGraph()
    single.add_node({"state": root, "candidate_id": 4, "delta_literals": []})
    dag = sl.TransitionDAG.from_rustworkx(single)
    assert len(dag.nodes()) == 1 and dag.transitions() == [] and dag.nodes()[0].delta_literals is None
    # Two edges into one node: two transitions with one child.
    assert sl.TransitionDAG.from_rustworkx(two_parents(root, a, b, c)).transitions() == [(0, 1), (0, 2), (1, 3), (2, 3)]
    # A cycle the root reaches ends; depths stay shortest distances.
    cycle = rx.PyDiGraph()
    cycle.add_nodes_from([root, a, c])
    cycle.add_edges_from_no_data([(0, 1), (1, 2), (2, 1), (2, 2)])
    dag = sl.TransitionDAG.from_rustworkx(cycle)
    assert [n.depth for n in dag.nodes()] == [0, 1, 2] and dag.transitions() == [(0, 1), (1, 2), (2, 1), (2, 2)]


def refused_graphs(root, a, b, other_problem_state):
    empty = rx.PyDiGraph()
    two_roots = rx.PyDiGraph()
    two_roots.add_nodes_from([root, a])
    all_in_cycle = rx.PyDiGraph()
    all_in_cycle.add_nodes_from([root, a])
    all_in_cycle.add_edges_from_no_data([(0, 1), (1, 0)])
    # A cycle the root cannot reach: its edges are never placed, nor their payloads read.
    unreachable = rx.PyDiGraph()
    unreachable.add_nodes_from([root, a, b])
    unreachable.add_edges_from([(1, 2, "not an action"), (2, 1, None)])
    not_a_state = rx.PyDiGraph()
    not_a_state.add_nodes_from([root, {"state": 5}])
    not_a_state.add_edge(0, 1, None)
    not_an_action = rx.PyDiGraph()
    not_an_action.add_nodes_from([root, a])
    not_an_action.add_edge(0, 1, "pick-up")
    bad_literals = rx.PyDiGraph()
    bad_literals.add_nodes_from([root, {"state": a, "delta_literals": "ab"}])
    bad_literals.add_edge(0, 1, None)
    mixed = rx.PyDiGraph()
    mixed.add_nodes_from([root, other_problem_state])
    mixed.add_edge(0, 1, None)
    undirected = rx.PyGraph()
    undirected.add_node(root)
    return [
        (empty, ValueError, "rustworkx PyDiGraph must not be empty"),
        (two_roots, ValueError, "rustworkx PyDiGraph must contain exactly one root node"),
        (all_in_cycle, ValueError, "rustworkx PyDiGraph must contain exactly one root node"),
        (unreachable, ValueError, "could not be imported into TransitionDAG; ensure it is a single rooted DAG/tree"),
        (not_a_state, TypeError, "rustworkx PyDiGraph node data at index 1 must be a state input"),
        (not_an_action, TypeError, r"rustworkx PyDiGraph edge data at \(0, 1\) must be an action input or None"),
        (bad_literals, TypeError, "delta_literals must be a sequence of ground literals or None"),
        (mixed, ValueError, "root state's problem"),
        (undirected, TypeError, "expects a rustworkx.PyDiGraph, got <class 'rustworkx.PyGraph'>"),
        ({0: root}, TypeError, "expects a rustworkx.PyDiGraph, got <class 'dict'>"),
        (None, TypeError, "expects a rustworkx.PyDiGraph, got <class 'NoneType'>"),
    ]


def test_refused_graphs(sl, blocksworld, gripper):
    root = blocksworld.initial_state
    a, b = blocksworld.states_by_depth[1][:2]
    for graph, error, message in refused_graphs(root, a, b, gripper.initial_state):
        with pytest.raises(error, match=message) as info:
            sl.TransitionDAG.from_rustworkx(graph)
        if "must be a state input" in message or "must be an action input" in message:
            assert isinstance(info.value.__cause__, TypeError)  # the accessor's own error
    with pytest.raises(TypeError):
        sl.TransitionDAG.from_rustworkx(rx.PyDiGraph(), 1)


def test_missing_rustworkx(sl, monkeypatch, blocksworld):
    graph = graph_of(blocksworld.initial_state, [])
    monkeypatch.setitem(sys.modules, "rustworkx", None)
    with pytest.raises(TypeError) as info:
        sl.TransitionDAG.from_rustworkx(graph)
    assert str(info.value) == (
        "transition_dag_from_rustworkx expects a rustworkx.PyDiGraph, got <class 'rustworkx.PyDiGraph'>"
    )
