"""Start-up of the _statelink extension: the registry shared with _graphhub and pymimir, the
module surface, sub-interpreters and failures."""

import os
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

DATA = Path(__file__).parent / "data"


def run_python(code, *flags, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run(
        [sys.executable, *flags, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=full_env
    )


INITIAL_STATE = f"""
    def initial_state():
        from pymimir.advanced import formalism, search
        parser = formalism.Parser({str(DATA / "blocksworld" / "domain.pddl")!r}, formalism.ParserOptions())
        problem = parser.parse_problem({str(DATA / "blocksworld" / "problem.pddl")!r}, formalism.ParserOptions())
        context = search.SearchContext.create(problem, search.SearchContextOptions())
        state, _ = context.get_state_repository().get_or_create_initial_state()
        return state, (parser, problem, context)
"""


@pytest.mark.parametrize(
    "imports",
    [
        ["pymimir", "vantrel._statelink"],
        ["vantrel._statelink", "pymimir"],
        ["vantrel._graphhub", "vantrel._statelink", "pymimir"],
        ["pymimir", "vantrel._graphhub", "vantrel._statelink"],
    ],
)
def test_one_registry_whatever_the_import_order(imports):
    result = run_python(
        "import importlib\n"
        + "".join(f"importlib.import_module({name!r})\n" for name in imports)
        + textwrap.dedent(INITIAL_STATE)
        + textwrap.dedent(
            """
            import sys
            import vantrel._statelink as sl
            from pymimir.advanced import formalism
            assert "vantrel._graphhub" in sys.modules
            state, keep = initial_state()
            parsed = sl._parse_states_batch(state)
            assert len(parsed) == 1 and parsed[0] is state
            assert type(sl.GoalInputs().fluent_goals) is formalism.FluentGroundLiteralList
            print("ok")
            """
        ),
        "-W",
        "error",
    )
    assert result.returncode == 0 and result.stdout.strip().endswith("ok"), result.stdout + result.stderr


def test_module_surface(sl):
    functions = [name for name, value in vars(sl).items() if callable(value) and not isinstance(value, type)]
    assert functions == [
        "_parse_states_batch",
        "_parse_goals_batch_param",
        "_parse_actions_batch_param",
        "_parse_subgoal_layers_batch_param",
        "_parse_history_subgoals_batch_param",
        "_parse_successors_batch_param",
        "_parse_dags_batch_param",
        "_parse_qev_batch_inputs",
    ]
    classes = [name for name, value in vars(sl).items() if isinstance(value, type)]
    assert classes == [
        "GoalInputs",
        "RelationFormatter",
        "ColorEncoderConfig", "ColorEncoderEngine", "ColorStreamEncoder",
        "HGraphEncoderConfig", "RelationDict", "HGraphEncoderEngine", "HGraphMutableStreamEncoder",
        "HGraphStreamEncoder",
        "FlatRelationEncoderEngine", "FlatRelationMutableStreamEncoder", "FlatRelationStreamEncoder",
        "SuccessorEncoderMode", "SuccessorEncoderConfig", "SuccessorHGraphEncoderEngine", "TransitionStreamEncoder",
        "TransitionNodeList", "TransitionDAG", "TransitionNode",
        "HorizonEncoderMode", "FlatHorizonEncoderMode", "HorizonEncoderConfig", "HorizonHGraphEncoderEngine",
        "HorizonStreamEncoder", "FlatHorizonEncoderConfig", "FlatHorizonEncoderEngine", "FlatHorizonStreamEncoder",
    ]
    assert sl.TransitionDAG.Node is sl.TransitionNode
    constants = {name: getattr(sl, name) for name in dir(sl) if name.startswith("DEFAULT_")}
    assert constants == {
        "DEFAULT_SYMBOL_TYPE_ID": "_symbol_",
        "DEFAULT_ZARN_TN_EDGE_POS": "_zarn_tn_",
        "DEFAULT_ZARN_NN_EDGE_POS": "_zarn_nn_",
        "DEFAULT_ZARN_RR_EDGE_POS": "_zarn_rr_",
        "DEFAULT_PARENT_RELATION": "_parent_",
        "DEFAULT_SIBLING_RELATION": "_sibling_",
        "DEFAULT_COUSIN_RELATION": "_cousin_",
        "DEFAULT_HISTORY_LINK_RELATION": "_history_link_",
    }
    assert all(type(value) is str for value in constants.values())
    assert sl.__doc__ is None


def test_failed_import_of_graphhub_becomes_import_error():
    result = run_python(
        """
        import sys
        sys.modules["vantrel._graphhub"] = None
        try:
            import vantrel._statelink
        except ImportError as e:
            print(f"{e}|{type(e.__cause__).__name__}|{e.__cause__ is e.__context__}")
        """
    )
    assert result.stdout.strip() == (
        "Encountered an error while initializing the extension.|ModuleNotFoundError|True"
    ), result.stdout + result.stderr


@pytest.mark.skipif(sys.version_info < (3, 12), reason="per-interpreter module slots need 3.12")
def test_import_in_subinterpreter_is_refused():
    result = run_python(
        """
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import vantrel._statelink")
        except Exception as e:
            print("refused:", e)
        """
    )
    assert "vantrel._statelink does not support loading in subinterpreters" in result.stdout, (
        result.stdout + result.stderr
    )


def test_no_leak_reports_at_exit():
    result = run_python(
        textwrap.dedent(INITIAL_STATE)
        + """
import sys
import vantrel._statelink as sl
state, keep = initial_state()
sys.modules["keep"] = [sl.GoalInputs(), sl._parse_states_batch([state]), keep]
"""
    )
    assert result.returncode == 0, result.stderr
    assert "leaked" not in result.stderr


FAULT_BUILD = os.environ.get("VANTREL_FAULT_BUILD")


@pytest.mark.skipif(not FAULT_BUILD, reason="needs the fault-injection build (VANTREL_FAULT_BUILD)")
@pytest.mark.parametrize("step", [1, 7, 8])
@pytest.mark.parametrize(
    "kind,expected",
    [
        ("python", "Encountered an error while initializing the extension.|KeyError|True"),
        ("std", "injected registration fault|None|False"),
    ],
)
def test_failed_registration_becomes_import_error(step, kind, expected):
    result = run_python(
        """
        import vantrel._graphhub  # its own start-up is not the one under test
        try:
            import vantrel._statelink
        except ImportError as e:
            cause = type(e.__cause__).__name__ if e.__cause__ is not None else None
            print(f"{e}|{cause}|{e.__cause__ is e.__context__ and e.__cause__ is not None}")
        """,
        PYTHONPATH=FAULT_BUILD,
        VANTREL_TEST_FAIL_STATELINK_REGISTRATION=f"{step}:{kind}",
    )
    assert result.stdout.strip() == expected, result.stdout + result.stderr


# Functions, vtables, typeinfo and guard variables in the namespaces of the libraries that the
# Mimir side compiles in other versions than the rest of the project (or than Tyr's side).
THIRD_PARTY_SYMBOL = re.compile(r"^_Z(?:T[VIS]|GV)?N[KVr]*(?:5boost|3fmt|4absl|3tbb|3gtl)")


def test_mimir_side_objects_export_no_third_party_code(sl):
    """Boost has no versioned namespace: inline Boost code exported by a Mimir-side object could
    stand in for another object's own, compiled against another Boost."""
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("needs nm")
    package = Path(sl.__file__).parent
    objects = [Path(sl.__file__), package / "libvantrel_statelink.so"]
    objects += sorted(package.parent.glob("_statelink_bundle_probe*.so"))
    for path in objects:
        listed = subprocess.run([nm, "-D", "--defined-only", str(path)], capture_output=True, text=True, check=True)
        exported = [line.split()[-1] for line in listed.stdout.splitlines()]
        assert exported and [name for name in exported if THIRD_PARTY_SYMBOL.match(name)] == [], path.name
