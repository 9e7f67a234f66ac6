"""TransitionDAG built transition by transition from pymimir's own breadth-first search, its
queries, its live node view and what a view changed from Python does to it."""

import gc
import pickle

import pytest

from ..conftest import load_task


def bfs_transitions(task, depth):
    """(parent, action, child) of the search up to `depth`, in the order it generated them."""
    inner = {s for layer in task.states_by_depth[:depth] for s in layer}
    return [t for t in task.transitions if t[0] in inner]


def expected_graph(task, transitions):
    """Node indices in order of first reach, breadth-first depths and ordered child lists."""
    index = {task.initial_state: 0}
    children = {}
    for parent, _, child in transitions:
        index.setdefault(child, len(index))
        kids = children.setdefault(index[parent], [])
        if index[child] not in kids:
            kids.append(index[child])
    depth = {s: d for d, layer in enumerate(task.states_by_depth) for s in layer}
    return index, depth, children


@pytest.fixture
def bfs(sl, blocksworld):
    transitions = bfs_transitions(blocksworld, 2)
    dag = sl.TransitionDAG(blocksworld.initial_state)
    pairs = [dag.register_transition(parent, child, action) for parent, action, child in transitions]
    return dag, transitions, pairs


def test_breadth_first_search_gives_the_search_graph(bfs, blocksworld):
    dag, transitions, pairs = bfs
    index, depth, children = expected_graph(blocksworld, transitions)
    assert pairs == [(index[p], index[c]) for p, _, c in transitions]
    # Some actions lead back to the root: the root stays at depth 0, every node at its layer.
    assert any(c == blocksworld.initial_state for _, _, c in transitions)
    assert len(dag.nodes()) == len(index) == 17
    for state, i in index.items():
        assert dag.index(state) == i and dag.contains(state)
        assert dag.depth(i) == depth[state] and dag.state(i) == state
    assert [dag.children(i) for i in range(len(index))] == [children.get(i, []) for i in range(len(index))]
    assert dag.transitions() == [(p, c) for p in sorted(children) for c in children[p]]
    assert [node.state for node in dag.successors()] == [dag.state(c) for c in children[0]]
    assert dag.root_index() == 0 and dag.root() == blocksworld.initial_state
    assert dag.root() is not dag.root()


def test_nodes_keep_the_first_transition_that_reached_them(bfs, blocksworld):
    dag, transitions, _ = bfs
    first = {}
    for _, action, child in transitions:
        first.setdefault(child, action)
    root, *others = dag.nodes()
    assert (root.index, root.depth, root.action, root.candidate_id, root.delta_literals) == (0, 0, None, None, None)
    assert dag.action(0) is None
    for node in others:
        assert node.action.get_index() == first[node.state].get_index()
        assert dag.action(node.index).get_index() == node.action.get_index()


@pytest.mark.parametrize(
    "query,argument,error",
    [
        ("depth", 2**31, TypeError),  # outside int32: no overload
        ("depth", -(2**31) - 1, TypeError),
        ("depth", 17, IndexError),
        ("state", -1, IndexError),
        ("action", 1000, IndexError),
        ("index", "gripper", IndexError),  # a state of another problem is no node
        ("contains", "gripper", None),
        ("children", 16, None),  # a leaf
        ("children", 10**6, None),
        ("children", -5, None),
    ],
)
def test_queries_outside_the_graph(bfs, gripper, query, argument, error):
    dag = bfs[0]
    if argument == "gripper":
        argument = gripper.initial_state
    if error is not None:
        with pytest.raises(error):
            getattr(dag, query)(argument)
    else:
        assert not getattr(dag, query)(argument)


def test_refused_transitions_leave_the_graph_unchanged(sl, blocksworld, gripper):
    root, child = blocksworld.initial_state, blocksworld.states_by_depth[1][0]
    dag = sl.TransitionDAG(root)
    cases = [
        ((child, root), ValueError, "parent state is not in the graph"),
        ((root, gripper.initial_state), ValueError, "root state's problem"),
        ((gripper.initial_state, root), ValueError, "root state's problem"),
        ((root, child, "action"), TypeError, "incompatible function arguments"),
        ((root, child, None, 2**63), TypeError, "incompatible function arguments"),
        ((root, None), TypeError, "incompatible function arguments"),
    ]
    for args, error, message in cases:
        with pytest.raises(error, match=message):
            dag.register_transition(*args)
    assert len(dag.nodes()) == 1 and dag.transitions() == []


@pytest.fixture(scope="module")
def twin():
    """A second parse of the Blocksworld files: equal-looking actions and literals, owned by
    another problem."""
    return load_task("blocksworld", depth=1)


def test_actions_and_delta_literals_of_another_problem_are_refused(sl, blocksworld, twin, gripper):
    rx = pytest.importorskip("rustworkx")
    root, action, child = blocksworld.transitions[0]
    (twin_action,) = [a for _, a, _ in twin.transitions if action_text(a) == action_text(action)][:1]
    own_literals = blocksworld.goal_literals
    foreign_literals = twin.goal_literals + gripper.goal_literals
    foreign_actions = [twin_action, gripper.transitions[0][1]]

    def imported(edge_payload, child_payload):
        graph = rx.PyDiGraph()
        graph.add_edge(graph.add_node(root), graph.add_node(child_payload), edge_payload)
        return sl.TransitionDAG.from_rustworkx(graph)

    action_refused = "TransitionDAG: a transition's action must belong to the root state's problem"
    literal_refused = "TransitionDAG: a delta literal must belong to the root state's problem"
    cases = [(foreign, None, action_refused) for foreign in foreign_actions]
    # Every literal kind, after literals of the root's problem.
    cases += [(action, own_literals + [foreign], literal_refused) for foreign in foreign_literals]
    for foreign_action, literals, message in cases:
        for register in (
            lambda dag: dag.register_transition(root, child, foreign_action, None, literals),
            lambda dag: dag.register_transitions([(root, child, foreign_action, 3, literals)]),
        ):
            dag = sl.TransitionDAG(root)
            with pytest.raises(ValueError) as info:
                register(dag)
            assert str(info.value) == message and len(dag.nodes()) == 1 and dag.transitions() == []
        with pytest.raises(ValueError) as info:
            imported(foreign_action, {"state": child, "delta_literals": literals})
        assert str(info.value) == message
    # The root problem's own action and literals of every kind are taken.
    dag = imported(action, {"state": child, "delta_literals": own_literals})
    assert dag.nodes()[1].delta_literals == own_literals and dag.action(1) == action


def test_register_transition_by_keyword_with_every_field(sl, blocksworld):
    parent, action, child = blocksworld.transitions[0]
    dag = sl.TransitionDAG(root=parent)
    literals = blocksworld.goal_literals
    assert dag.register_transition(
        parent=parent, child=child, action=action, candidate_id=-7, delta_literals=literals
    ) == (0, 1)
    node = dag.nodes()[1]
    assert node.candidate_id == -7 and node.delta_literals == literals
    # A second edge to the same child keeps its data and is listed once.
    assert dag.register_transition(parent, child, None, 3, []) == (0, 1)
    assert dag.transitions() == [(0, 1)] and dag.nodes()[1].candidate_id == -7


def test_classes_and_constructors(sl, blocksworld):
    assert sl.TransitionDAG.Node is sl.TransitionNode
    with pytest.raises(TypeError):
        sl.TransitionNode()
    with pytest.raises(TypeError):
        sl.TransitionDAG()
    with pytest.raises(TypeError):
        sl.TransitionDAG(None)
    dag = sl.TransitionDAG(blocksworld.initial_state)
    assert dag.root_index() == 0 and len(dag.nodes()) == 1 and len(dag.successors()) == 0
    assert type(dag.successors()) is sl.TransitionNodeList
    # No equality beyond identity, no text form and no pickling of its own.
    assert sl.TransitionDAG.__eq__ is object.__eq__ and sl.TransitionDAG.__repr__ is object.__repr__
    with pytest.raises(TypeError):
        pickle.dumps(dag)


def test_node_view_is_live_and_nodes_are_copies(bfs, sl, blocksworld):
    dag, transitions, _ = bfs
    fresh = sl.TransitionDAG(blocksworld.initial_state)
    view = fresh.nodes()
    early = view[0]
    state_view = early.state
    for parent, action, child in transitions:  # grows the vector many times over
        fresh.register_transition(parent, child, action)
    assert len(view) == len(dag.nodes()) == 17
    assert early.index == 0 and state_view == blocksworld.initial_state
    del fresh, view  # the node and its state view outlive the graph
    gc.collect()
    assert early.state == state_view == blocksworld.initial_state


REPLACED = {"index of the replaced", "register from the replaced"}


def outcome(query):
    try:
        query()
    except (IndexError, ValueError):
        return "refused"
    return "answered"


@pytest.mark.parametrize(
    "change,refused",
    [
        # Node 16's state is recorded at a position that no longer exists, node 1's is gone.
        ("delete", {"index", "depth", "state", "register", "register_transitions", *REPLACED}),
        ("clear", {"index", "depth", "state", "successors", "register", "register_transitions", *REPLACED}),
        # Node 1 now holds node 16's state: the state node 1 had is not where it is recorded.
        ("replace", REPLACED),
    ],
)
def test_a_graph_changed_through_its_view_raises_instead_of_crashing(bfs, blocksworld, change, refused):
    dag = bfs[0]
    view = dag.nodes()
    deepest, replaced = view[16].state, view[1].state
    if change == "delete":
        del view[1]
    elif change == "clear":
        view.clear()
    else:
        view[1] = view[16]
    root = blocksworld.initial_state
    queries = {
        "index": lambda: dag.index(deepest),
        "depth": lambda: [dag.depth(i) for i in range(17)],
        "state": lambda: [dag.state(i) for i in range(17)],
        "successors": dag.successors,
        "register": lambda: dag.register_transition(root, deepest),
        "register_transitions": lambda: dag.register_transitions([(root, deepest, None)]),
        "index of the replaced": lambda: dag.index(replaced),
        "register from the replaced": lambda: dag.register_transition(replaced, root),
        "transitions": dag.transitions,
        "children": lambda: [dag.children(i) for i in range(17)],
        "contains": lambda: dag.contains(deepest),
        "root": dag.root,
    }
    assert {name for name, query in queries.items() if outcome(query) == "refused"} == refused


@pytest.mark.parametrize(
    "change,consistent",
    [
        (lambda view: None, True),
        (lambda view: view.__setitem__(5, view[5]), True),
        (lambda view: view.__delitem__(16), False),  # the last node: indices still match positions
        (lambda view: view.insert(0, view[3]), False),
        (lambda view: view.__setitem__(2, view[3]), False),
        (lambda view: view.append(view[0]), False),
        (lambda view: view.clear(), False),
    ],
)
def test_engines_find_a_changed_graph_inconsistent(sl, bfs, bundle_probe, change, consistent):
    dag = bfs[0]
    change(dag.nodes())
    for graph in (dag, *sl._parse_dags_batch_param(dag, 1)):
        if consistent:
            bundle_probe.check_consistency(graph)
        else:
            with pytest.raises(ValueError, match="TransitionDAG is inconsistent"):
                bundle_probe.check_consistency(graph)


def test_back_edges_and_self_loops_keep_shortest_depths(sl, blocksworld):
    a, b, c = (layer[0] for layer in blocksworld.states_by_depth[1:4])
    root = blocksworld.initial_state
    dag = sl.TransitionDAG(root)
    for parent, child in [(root, a), (a, b), (b, c), (c, a), (c, c), (b, root), (root, c)]:
        dag.register_transition(parent, child)
    assert [dag.depth(dag.index(s)) for s in (root, a, b, c)] == [0, 1, 2, 1]
    assert dag.transitions() == [(0, 1), (0, 3), (1, 2), (2, 3), (2, 0), (3, 1), (3, 3)]


def action_text(action):
    return f"{action.get_action().get_name()}{[o.get_name() for o in action.get_objects()]}"


def test_graph_outlives_the_python_problem_search_and_states(sl):
    def build():
        task = load_task("blocksworld", 2)
        dag = sl.TransitionDAG(task.initial_state)
        for parent, action, child in bfs_transitions(task, 2):
            dag.register_transition(parent, child, action, None, task.goal_literals)
        names = [str(literal) for literal in task.goal_literals]
        return dag, names, {dag.state(i).get_index(): i for i in range(len(dag.nodes()))}

    dag, names, index_of = build()
    gc.collect()
    copies = sl._parse_dags_batch_param(dag, 2)
    for graph in (dag, *copies):
        nodes = graph.nodes()
        assert len(nodes) == 17 and graph.root().get_index() == graph.state(0).get_index()
        for node in list(nodes)[1:]:
            assert [str(literal) for literal in node.delta_literals] == names
            assert action_text(graph.action(node.index)) == action_text(node.action)
            assert list(node.state.get_fluent_atoms()) == list(graph.state(node.index).get_fluent_atoms())
        assert {s.get_index(): i for i, s in enumerate(n.state for n in nodes)} == index_of
    del dag, copies
    gc.collect()
