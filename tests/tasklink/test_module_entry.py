"""Start-up of the _tasklink extension: pytyr's registry, import order, failures."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("pytyr")


def run_python(code, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=full_env)


@pytest.mark.parametrize(
    "imports",
    [
        ["pytyr", "vantrel._tasklink"],
        ["vantrel._tasklink", "pytyr"],
        ["pymimir", "vantrel._graphhub", "vantrel._tasklink", "pytyr"],
        ["vantrel._tasklink", "pytyr", "vantrel._graphhub", "pymimir"],
    ],
)
def test_loads_beside_pytyr_and_the_other_modules_in_any_order(imports):
    # The adapter's signature names pytyr's classes only once both share one registry.
    result = run_python(
        f"""
        import importlib
        for name in {imports!r}:
            importlib.import_module(name)
        import pytyr, vantrel._tasklink as t
        doc = t._NativeSemanticPlanningTaskAdapter.__init__.__doc__
        print("pytyr._pytyr.planning.lifted.Task" in doc, "pytyr._pytyr.planning.ground.Task" in doc)
        """
    )
    assert result.stdout.split() == ["True", "True"], result.stdout + result.stderr


TESTS = os.path.dirname(os.path.dirname(__file__))


def test_both_planners_parse_and_encode_in_one_process():
    pytest.importorskip("pymimir")
    result = run_python(
        """
        import os, sys
        sys.path.insert(0, os.environ["TESTS"])
        from pymimir.advanced import formalism, search
        from tasklink.tasks import PREDICATES, Search, ground_task_of, parse_blocksworld
        from pytyr.planning import lifted
        import vantrel._graphhub as g, vantrel._statelink as sl, vantrel._tasklink as tl

        # Mimir: parsed and searched by pymimir, its state parsed by _statelink, its atoms
        # encoded by a Semantic engine.
        data = os.path.join(os.environ["TESTS"], "statelink", "data", "blocksworld")
        parser = formalism.Parser(os.path.join(data, "domain.pddl"), formalism.ParserOptions())
        problem = parser.parse_problem(os.path.join(data, "problem.pddl"), formalism.ParserOptions())
        context = search.SearchContext.create(problem, search.SearchContextOptions())
        state, _ = context.get_state_repository().get_or_create_initial_state()
        assert len(sl._parse_states_batch([state])) == 1
        atoms = problem.get_repositories().get_fluent_ground_atoms_from_indices(list(state.get_fluent_atoms()))
        objects = [o.get_name() for o in problem.get_problem_and_domain_objects()]
        predicates = sorted({(a.get_predicate().get_name(), a.get_arity()) for a in atoms})
        facts = [(predicates.index((a.get_predicate().get_name(), a.get_arity())),
                  [objects.index(o.get_name()) for o in a.get_objects()]) for a in atoms]
        x = g.SemanticFlatRelationInput.from_compact(objects, facts, [], [], [], [], None)
        specs = [g.SemanticPredicateSpec(g.SemanticPredicateCategory.fluent, n, k) for n, k in predicates]
        mimir = g.SemanticColorEncoderEngine(specs).encode(x)

        # Tyr: parsed and searched by pytyr, encoded by an engine that _tasklink built.
        searched = Search(ground_task_of(lifted.Task(parse_blocksworld())))
        adapter = tl._NativeSemanticPlanningTaskAdapter(searched.task)
        capsule = adapter._make_color_engine_capsule(g._semantic_color_config_capsule(g.SemanticColorEncoderConfig()))
        engine = g._consume_semantic_color_engine_capsule(capsule)
        tyr = engine.encode(g._consume_semantic_flat_input_capsule(adapter._make_input_capsule(searched.state, goals=[])))
        print(mimir.num_graphs, len(objects) > 0, tyr.num_graphs, tyr.graph_kind)
        """,
        TESTS=TESTS,
    )
    assert result.stdout.split()[-4:] == ["1", "True", "1", "homo"], result.stdout + result.stderr


@pytest.mark.skipif(sys.version_info < (3, 12), reason="per-interpreter module slots need 3.12")
def test_import_in_subinterpreter_is_refused():
    result = run_python(
        """
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import vantrel._tasklink")
        except Exception as e:
            print("refused:", type(e).__name__, e)
        else:
            print("imported")
        """
    )
    assert "vantrel._tasklink does not support loading in subinterpreters" in result.stdout, result.stdout + result.stderr


def test_without_pytyr_import_fails_with_the_import_error_as_cause():
    result = run_python(
        """
        import sys
        sys.modules["pytyr._pytyr"] = None
        try:
            import vantrel._tasklink
        except ImportError as e:
            cause = e.__cause__
            print(f"{e}|{type(cause).__name__}|{'pytyr._pytyr' in str(cause)}|{cause is e.__context__}")
        """
    )
    assert result.stdout.strip() == (
        "Encountered an error while initializing the extension.|ModuleNotFoundError|True|True"
    ), result.stdout + result.stderr


def test_no_leak_reports_at_exit():
    result = run_python(
        """
        import os, sys
        sys.path.insert(0, os.environ["TESTS"])
        from tasklink.tasks import parse_blocksworld
        import vantrel._tasklink as t
        sys.modules["keep"] = [t._NativeSemanticPlanningTaskAdapter(parse_blocksworld())]
        """,
        TESTS=TESTS,
    )
    assert result.returncode == 0, result.stderr
    assert "leaked" not in result.stderr


FAULT_BUILD = os.environ.get("VANTREL_FAULT_BUILD")


@pytest.mark.skipif(not FAULT_BUILD, reason="needs the fault-injection build (VANTREL_FAULT_BUILD)")
@pytest.mark.parametrize("step", [1, 2])
@pytest.mark.parametrize(
    "kind,expected",
    [
        ("python", "ImportError|Encountered an error while initializing the extension.|KeyError|True"),
        ("std", "ImportError|injected registration fault|None|False"),
    ],
)
def test_failed_start_up_step_becomes_import_error(step, kind, expected):
    result = run_python(
        """
        try:
            import vantrel._tasklink
        except ImportError as e:
            cause = type(e.__cause__).__name__ if e.__cause__ is not None else None
            print(f"{type(e).__name__}|{e}|{cause}|{e.__cause__ is e.__context__ and e.__cause__ is not None}")
        """,
        PYTHONPATH=FAULT_BUILD,
        VANTREL_TEST_FAIL_TASKLINK_REGISTRATION=f"{step}:{kind}",
    )
    assert result.stdout.strip() == expected, result.stdout + result.stderr
