"""Start-up of the _graphhub extension: registrations, sub-interpreters, failures."""

import os
import subprocess
import sys
import textwrap

import pytest

import vantrel._graphhub as g


# What each start-up step adds to the module, in the order of the steps.
REGISTRATION_ORDER = [
    "MapViewBase",
    "GraphFieldDType", "GraphFieldMode", "GraphFieldIncKind", "GraphFieldInc", "EdgeType", "NodeTensorSpec",
    "EdgeTensorSpec", "GraphTensorSpec", "Schema",
    "BatchBuilder", "BatchEncoding",
    "GoalDerivation", "TargetSource", "FlatRelationEncoderConfig", "SemanticPredicateCategory",
    "SemanticPredicateSpec", "SemanticActionSpec", "SemanticAtom", "SemanticLiteral", "SemanticGroundAction",
    "SemanticHistoryEntry", "SemanticFlatRelationInput", "SemanticFlatRelationEncoderEngine",
    "_flat_relation_config_capsule", "_consume_semantic_flat_input_capsule", "_consume_semantic_flat_inputs_capsule",
    "_consume_semantic_flat_engine_capsule",
    "SemanticColorEncoderConfig", "SemanticColorEncoderEngine", "_semantic_color_config_capsule",
    "_consume_semantic_color_engine_capsule",
    "SemanticCandidateIdCoverage", "SemanticTransitionNode", "SemanticTransitionDAG",
    "RootPolicy", "SemanticHGraphEncoderConfig", "SemanticHGraphEncoderEngine", "SemanticHorizonEncoderMode",
    "SemanticHorizonHGraphEncoderConfig", "SemanticHorizonHGraphEncoderEngine", "SemanticFlatHorizonEncoderConfig",
    "SemanticFlatHorizonEncoderEngine", "SemanticSuccessorEncoderMode", "SemanticSuccessorHGraphEncoderConfig",
    "SemanticSuccessorHGraphEncoderEngine",
    "_semantic_hgraph_config_capsule", "_consume_semantic_hgraph_engine_capsule",
    "_semantic_successor_hgraph_config_capsule", "_consume_semantic_successor_hgraph_engine_capsule",
    "_semantic_horizon_hgraph_config_capsule", "_consume_semantic_horizon_hgraph_engine_capsule",
    "_semantic_flat_horizon_config_capsule", "_consume_semantic_flat_horizon_engine_capsule",
]


def test_every_step_registers_in_order():
    names = list(vars(g))
    assert [n for n in names if n in REGISTRATION_ORDER] == REGISTRATION_ORDER
    for function in ("batch_encodings", "_set_batch_encoding_collate_spec"):
        assert names.index("BatchEncoding") < names.index(function) < names.index("GoalDerivation")


def test_one_flags_view_class():
    assert type(g.Schema().flags_view()) is type(g.BatchEncoding().schema_flags_view())
    assert type(g.BatchBuilder().schema_flags_view()) is type(g.Schema().flags_view())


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
