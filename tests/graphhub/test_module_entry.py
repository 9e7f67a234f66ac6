"""Start-up of the _graphhub extension: registrations, sub-interpreters, failures."""

import os
import subprocess
import sys
import textwrap

import pytest

import vantrel._graphhub as g


def test_registered_classes_share_one_flags_view_class():
    for name in ("MapViewBase", "Schema", "BatchBuilder", "BatchEncoding", "GoalDerivation", "TargetSource",
                 "FlatRelationEncoderConfig", "SemanticFlatRelationInput", "SemanticFlatRelationEncoderEngine",
                 "SemanticColorEncoderConfig", "SemanticColorEncoderEngine", "_consume_semantic_color_engine_capsule"):
        assert hasattr(g, name)
    assert type(g.Schema().flags_view()) is type(g.BatchEncoding().schema_flags_view())
    assert type(g.BatchBuilder().schema_flags_view()) is type(g.Schema().flags_view())


def test_transition_dag_and_hypergraph_steps_register_in_order():
    order = ["SemanticCandidateIdCoverage", "SemanticTransitionNode", "SemanticTransitionDAG", "RootPolicy",
             "SemanticHGraphEncoderConfig", "SemanticHGraphEncoderEngine", "SemanticHorizonEncoderMode",
             "SemanticHorizonHGraphEncoderConfig", "SemanticHorizonHGraphEncoderEngine",
             "SemanticFlatHorizonEncoderConfig", "SemanticFlatHorizonEncoderEngine", "SemanticSuccessorEncoderMode",
             "SemanticSuccessorHGraphEncoderConfig", "SemanticSuccessorHGraphEncoderEngine"]
    names = list(vars(g))
    assert [n for n in names if n in order] == order
    assert names.index("SemanticFlatRelationEncoderEngine") < names.index(order[0])


def run_python(code, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=full_env)


@pytest.mark.skipif(sys.version_info < (3, 12), reason="per-interpreter module slots need 3.12")
def test_import_in_subinterpreter_is_refused():
    result = run_python(
        """
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import vantrel._graphhub")
        except Exception as e:
            print("refused:", type(e).__name__, e)
        else:
            print("imported")
        """
    )
    assert "refused:" in result.stdout, result.stdout + result.stderr
    assert "vantrel._graphhub does not support loading in subinterpreters" in result.stdout


def test_no_leak_reports_at_exit():
    result = run_python(
        """
        import vantrel._graphhub as g
        b = g.BatchBuilder()
        keep = [b, b.schema_flags_view(), g.Schema()]
        import sys; sys.modules['keep'] = keep
        """
    )
    assert result.returncode == 0, result.stderr
    assert "leaked" not in result.stderr


FAULT_BUILD = os.environ.get("VANTREL_FAULT_BUILD")


@pytest.mark.skipif(not FAULT_BUILD, reason="needs the fault-injection build (VANTREL_FAULT_BUILD)")
@pytest.mark.parametrize("step", [1, 2, 3, 7])
@pytest.mark.parametrize(
    "kind,expected",
    [
        ("python", "ImportError|Encountered an error while initializing the extension.|KeyError|True"),
        ("std", "ImportError|injected registration fault|None|False"),
    ],
)
def test_failed_registration_becomes_import_error(step, kind, expected):
    result = run_python(
        """
        try:
            import vantrel._graphhub
        except ImportError as e:
            cause = type(e.__cause__).__name__ if e.__cause__ is not None else None
            print(f"{type(e).__name__}|{e}|{cause}|{e.__cause__ is e.__context__ and e.__cause__ is not None}")
        """,
        PYTHONPATH=FAULT_BUILD,
        VANTREL_TEST_FAIL_REGISTRATION=f"{step}:{kind}",
    )
    assert result.stdout.strip() == expected, result.stdout + result.stderr
