"""SemanticTransitionNode and SemanticTransitionDAG: node values, views into the graph, the
graph's well-formedness checks, its queries and candidate ids."""

import gc

import pytest

from .conftest import CLEAR, ON, UNSTACK, node, small_dag


def chain(g, bw, n, **node_kwargs):
    nodes = [node(g, bw.state(), i, i, **node_kwargs.get(i, {})) for i in range(n)]
    return nodes, [(i, i + 1) for i in range(n - 1)]


def test_node_values(g, bw):
    x = bw.state()
    n = g.SemanticTransitionNode(x, 0, 0)
    assert (n.incoming_action, n.candidate_id, n.delta_literals, n.display_name) == (None, None, None, None)
    n.delta_literals = []
    assert n.delta_literals == []
    n.delta_literals = None
    assert n.delta_literals is None
    n = g.SemanticTransitionNode(x, 3, 1, g.SemanticGroundAction(UNSTACK, [0, 1]), 7,
                                 [g.SemanticLiteral(g.SemanticAtom(ON, [0, 1]), False)], "moved")
    assert (n.index, n.depth, n.candidate_id, n.display_name) == (3, 1, 7, "moved")
    a, b = n.incoming_action, n.incoming_action
    assert a is not b and (a.action, a.arguments) == (UNSTACK, [0, 1])
    a.arguments = [2, 2]
    assert n.incoming_action.arguments == [0, 1]  # a copy
    assert not n.delta_literals[0].positive
    n.candidate_id = None
    assert n.candidate_id is None
    x.objects = ["changed"]
    assert n.state.objects == ["a", "b", "c"]  # the constructor copied the state


@pytest.mark.parametrize("field,value", [("incoming_action", 3), ("candidate_id", 1.5), ("delta_literals", "ab"),
                                         ("display_name", 4), ("index", None)])
def test_node_field_of_the_wrong_type_is_refused_and_kept(g, bw, field, value):
    n = g.SemanticTransitionNode(bw.state(), 0, 0, candidate_id=1, display_name="x", delta_literals=[])
    before = getattr(n, field)
    with pytest.raises(TypeError):
        setattr(n, field, value)
    assert getattr(n, field) == before


def test_state_is_a_view_that_survives_replacement(g, bw):
    n = g.SemanticTransitionNode(bw.state(), 0, 0)
    view = n.state
    view.objects = ["x", "y", "z"]
    assert n.state.objects == ["x", "y", "z"]  # a reference into the node, not a copy
    goals = n.state.goals
    n.state = bw.state(goals=[])
    del view
    gc.collect()
    assert n.state.goals == [] and goals[0].atom.arguments == [1, 2]  # the old goals are still readable
    goals[0].positive = False
    assert n.state.goals == []


def test_graph_views_copies_and_queries(g, bw):
    dag = small_dag(g, bw, display_name="root")
    assert len(dag) == len(dag.nodes) == 5
    assert dag.edges == [(0, 1), (0, 2), (1, 3), (2, 4)]
    assert dag.children(0) == [1, 2] and dag.parents(4) == [2] and dag.parents(0) == []
    assert [p.name for p in dag.predicates][:2] == ["on", "ontable"] and dag.actions[3].name == "unstack"

    root = dag.root
    assert root.index == dag.nodes[0].index == 0
    root.display_name = "changed"
    assert dag.nodes[0].display_name == "root"  # root is a copy
    dag.nodes[0].display_name = "renamed"
    assert dag.nodes[0].display_name == dag.root.display_name == "renamed"  # nodes are views

    first = dag.nodes[1]
    del dag
    gc.collect()
    assert first.candidate_id == 11  # a view keeps its graph alive


def test_graph_copies_its_arguments(g, bw):
    nodes, edges = chain(g, bw, 2)
    dag = g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [list(e) for e in edges])
    nodes[1].depth = 5
    assert dag.nodes[1].depth == 1 and dag.edges == [(0, 1)]


@pytest.mark.parametrize(
    "nodes,edges,message",
    [
        ([], [], "SemanticTransitionDAG requires at least one node (the root)"),
        ([(0, 0), (2, 1)], [(0, 1)], "SemanticTransitionDAG node at position 1 has index 2 (expected 1)"),
        ([(0, 0), (1, 1)], [(0, 2)], "SemanticTransitionDAG edge 0 (0, 2) refers to a node outside 0..1"),
        ([(0, 0), (1, 1)], [(0, 1), (1, 1)], "SemanticTransitionDAG edge 1 (1, 1) is a self-loop"),
        ([(0, 0), (1, 1)], [(0, 1), (0, 1)], "SemanticTransitionDAG edge 1 (0, 1) repeats an earlier edge"),
        ([(0, 0), (1, 1)], [(0, 1), (1, 0)], "SemanticTransitionDAG edge 1 (1, 0) leads into the root"),
        ([(0, 0), (1, 1), (2, 1)], [(0, 1), (1, 2), (2, 1)],
         "SemanticTransitionDAG contains a cycle or a node unreachable from the root"),
        ([(0, 0), (1, 1)], [], "SemanticTransitionDAG contains a cycle or a node unreachable from the root"),
        ([(0, 1)], [], "SemanticTransitionDAG node 0 has depth 1 (expected 0)"),
        ([(0, 0), (1, 1), (2, 2), (3, 2)], [(0, 1), (1, 2), (2, 3), (0, 3)],
         "SemanticTransitionDAG node 3 has depth 2 (expected 1)"),
    ],
    ids=["empty", "index", "endpoint", "self-loop", "repeated", "into-root", "cycle", "unreachable", "root-depth",
         "depth"],
)
def test_malformed_graphs_are_refused(g, bw, nodes, edges, message):
    made = [g.SemanticTransitionNode(bw.state(), i, d) for i, d in nodes]
    with pytest.raises(ValueError) as info:
        g.SemanticTransitionDAG(bw.predicates, bw.actions, made, edges)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call",
    [
        lambda g, bw, n: g.SemanticTransitionDAG(bw.predicates, bw.actions, n, [(0, 1, 2)]),
        lambda g, bw, n: g.SemanticTransitionDAG(bw.predicates, bw.actions, n + [bw.state()], []),
        lambda g, bw, n: g.SemanticTransitionDAG(bw.predicates, bw.actions, "ab", []),
        lambda g, bw, n: g.SemanticTransitionDAG(bw.predicates, bw.actions, n, [(0, 1.0)]),
    ],
    ids=["3-tuple", "not-a-node", "str", "float"],
)
def test_arguments_of_the_wrong_type_raise_type_error(g, bw, call):
    nodes, _ = chain(g, bw, 2)
    with pytest.raises(TypeError):
        call(g, bw, nodes)


def test_query_errors(g, bw):
    nodes, edges = chain(g, bw, 2)
    dag = g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, edges)
    with pytest.raises(IndexError, match=r"node index 2 out of range \(size 2\)"):
        dag.children(2)
    with pytest.raises(IndexError):
        dag.parents(-1)
    with pytest.raises(TypeError):
        dag.children(1.0)
    with pytest.raises(TypeError):
        dag.candidate_ids(1)


@pytest.mark.parametrize(
    "ids,expected",
    [
        # ids of nodes 0, 1, 2 -> coverage without / with the root, and the ids without / with it
        ((None, None, None), ("none", "none", [], [])),
        ((None, 5, 6), ("complete", "partial", [5, 6], [5, 6])),
        ((4, 5, 6), ("complete", "complete", [5, 6], [4, 5, 6])),
        ((4, None, 6), ("partial", "partial", [6], [4, 6])),
        ((4, None, None), ("none", "partial", [], [4])),
    ],
)
def test_candidate_ids(g, bw, ids, expected):
    nodes = [g.SemanticTransitionNode(bw.state(), i, min(i, 1), candidate_id=c) for i, c in enumerate(ids)]
    dag = g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [(0, 1), (0, 2)])
    coverage = g.SemanticCandidateIdCoverage
    assert dag.candidate_id_coverage() == dag.candidate_id_coverage(False) == getattr(coverage, expected[0])
    assert dag.candidate_id_coverage(include_root=True) == getattr(coverage, expected[1])
    assert dag.candidate_ids() == expected[2] and dag.candidate_ids(True) == expected[3]
    for include_root, cov in ((False, expected[0]), (True, expected[1])):
        if cov == "partial":
            missing = next(i for i, c in enumerate(ids) if c is None and (include_root or i > 0))
            with pytest.raises(ValueError, match=rf"partial candidate_id coverage; missing candidate_id for node "
                                                 rf"index {missing}$"):
                dag.validate_candidate_ids(include_root)
        else:
            assert dag.validate_candidate_ids(include_root) is None


def test_duplicate_candidate_ids(g, bw):
    nodes = [g.SemanticTransitionNode(bw.state(), i, min(i, 1), candidate_id=c) for i, c in enumerate((5, 5, 6))]
    dag = g.SemanticTransitionDAG(bw.predicates, bw.actions, nodes, [(0, 1), (0, 2)])
    dag.validate_candidate_ids()
    with pytest.raises(ValueError, match="^SemanticTransitionDAG has duplicate candidate_id 5$"):
        dag.validate_candidate_ids(include_root=True)
