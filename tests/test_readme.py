"""The README's Mimir-side examples run as written and do what their comments and the sentences
around them say."""

import ast
import re
from pathlib import Path

import pytest

pytest.importorskip("pymimir")
pytest.importorskip("torch_geometric")

ROOT = Path(__file__).parents[1]
README = (ROOT / "README.md").read_text()


def python_blocks(first_heading, next_heading):
    section = README[README.index(first_heading) : README.index(next_heading)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


@pytest.fixture(scope="module")
def ex():
    """What the Mimir section's examples leave behind, run in order from the folder of the
    Blocksworld task, whose files they name relatively. The namespace keeps the problem alive."""
    namespace = {}
    with pytest.MonkeyPatch.context() as mp:
        mp.chdir(ROOT / "tests" / "statelink" / "data" / "blocksworld")
        for i, block in enumerate(python_blocks("## Mimir", "## Benchmarks")):
            exec(compile(block, f"README Mimir example {i}", "exec"), namespace)
    return namespace


def dumped(g, encodings):
    return g.batch_encodings(encodings).dumps()


def test_horizon_stream_without_a_dag_encodes_the_goals_alone(ex):
    sl, dag, goals = ex["sl"], ex["dag"], ex["goals"]
    assert ex["data"].num_states.tolist() == [len(dag.nodes()) - 1, 0]
    assert ex["alone"].get_field("num_states").tolist() == [1]
    # Under the default root policy a state alone leaves nothing of itself in its graph.
    root, child = ex["root"], ex["child"]
    excluded = [ex["horizon"].encode(s, sl.TransitionDAG(s), goals).dumps() for s in (root, child)]
    assert excluded[0] == excluded[1]


def test_flat_horizon_root_policy_include_is_encode_only(ex):
    """Mimir's flat horizon configuration has no target sources: a root included is only encoded."""
    g, sl, root, dag, goals = ex["g"], ex["sl"], ex["root"], ex["dag"], ex["goals"]

    def encoded(policy):
        config = sl.FlatHorizonEncoderConfig(support_literals=True, root_policy=policy)
        return sl.FlatHorizonEncoderEngine(ex["domain"], config).encode(root, dag, goals).dumps()

    assert not hasattr(sl.FlatHorizonEncoderConfig(), "target_sources")
    assert encoded(g.RootPolicy.include) == encoded(g.RootPolicy.encode_only) != encoded(g.RootPolicy.exclude)


def test_encode_batch_goal_forms(ex):
    g, sl, engine, states = ex["g"], ex["sl"], ex["engine"], ex["states"]
    assert ex["layered"].dumps() == dumped(g, ex["encodings"])
    subgoals_only = sl.GoalInputs()
    subgoals_only.extend(ex["derived"], level=1)
    expected = [ex["encodings"][0]] + [engine.encode(s, subgoals_only, []) for s in states[1:]]
    assert ex["first"].dumps() == dumped(g, expected)
    with pytest.raises(TypeError, match="^goals must be an iterable of goal literals or None$"):
        engine.encode_batch(states, goals=ex["goals"])


def test_goal_levels_moved_and_dropped(ex):
    """A literal extended again at another level is encoded twice there and not at its old
    level (by the colour engine not at all); a level above max_goal_level is dropped."""
    sl, root, fluent = ex["sl"], ex["root"], ex["fluent"]
    hgraph, color = ex["engine"], sl.ColorEncoderEngine(ex["domain"])
    assert hgraph.config.max_goal_level == 1

    def encoded(engine, *levels):
        goals = sl.GoalInputs()
        for literals, level in levels:
            goals.extend(literals, level=level)
        extra = [[]] if engine is hgraph else []
        return engine.encode(root, goals, *extra).dumps()

    moved = ((fluent, 0), (fluent[:1], 1))
    assert encoded(hgraph, *moved) == encoded(hgraph, (fluent[1:], 0), (fluent[:1] * 2, 1))
    assert encoded(hgraph, *moved) != encoded(hgraph, (fluent[1:], 0), (fluent[:1], 1))
    assert encoded(color, *moved) == encoded(color, (fluent[1:], 0))
    assert encoded(hgraph, (fluent, 0), (fluent[:1], 2)) == encoded(hgraph, (fluent[1:], 0))


def test_successor_batch_pairs_each_state_with_its_successor(ex):
    g, successor, root, children, goals = ex["g"], ex["successor"], ex["root"], ex["children"], ex["goals"]
    assert ex["pairs"].dumps() == dumped(g, [successor.encode(root, c, goals) for c in children])
    renamed = successor.encode_batch("another", [root] * len(children), children, goals=list(goals.fluent_goals))
    assert renamed.dumps() == ex["pairs"].dumps()


@pytest.mark.parametrize(
    "family, error, message",
    [("hgraph", KeyError, "_slice"), ("color", RuntimeError, "Cannot reconstruct")],
)
def test_an_exported_batch_cannot_be_split(ex, family, error, message):
    import torch_geometric.loader

    sl, states = ex["sl"], ex["states"]
    engine = ex["engine"] if family == "hgraph" else sl.ColorEncoderEngine(ex["domain"])
    exported = engine.encode_batch(states).as_pyg()
    for split in (exported.to_data_list, lambda: exported[0],
                  lambda: next(iter(torch_geometric.loader.DataLoader(exported, batch_size=2)))):
        with pytest.raises(error, match=message):
            split()


def test_both_loaders_batch_the_one_graph_encodings(ex, tmp_path, monkeypatch):
    """The batch section's two loaders, run as written over the Mimir section's encodings, and
    again with workers started by spawn, which import the collate function by its module."""
    (block,) = [b for b in python_blocks("## Batch builder", "## Semantic") if "DataLoader(" in b]
    statements = ast.parse(block).body
    functions = [s for s in statements if isinstance(s, ast.FunctionDef)]
    (tmp_path / "readme_collate.py").write_text(
        "import vantrel._graphhub as g\n\n" + "\n\n".join(ast.unparse(f) for f in functions) + "\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    import readme_collate

    namespace = {"g": ex["g"], "encodings": ex["encodings"]}
    loaders = 0
    for statement in statements:
        exec(compile(ast.Module([statement], []), "README loader example", "exec"), namespace)
        if isinstance(statement, ast.FunctionDef):
            namespace[statement.name] = getattr(readme_collate, statement.name)
        if not (isinstance(statement, ast.Assign) and statement.targets[0].id == "loader"):
            continue
        loaders += 1
        batches = list(namespace["loader"])
        assert [b.num_graphs for b in batches] == [len(ex["encodings"])]
        statement.value.keywords.append(ast.keyword("multiprocessing_context", ast.Constant("spawn")))
        exec(compile(ast.fix_missing_locations(ast.Module([statement], [])), "README loader, spawn", "exec"),
             namespace)
        spawned = list(namespace["loader"])
        assert [b.num_graphs for b in spawned] == [len(ex["encodings"])]
        assert spawned[0].keys() == batches[0].keys()
    assert loaders == 2
