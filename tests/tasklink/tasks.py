"""The Blocksworld files of these tests, parsed by pytyr."""

from pathlib import Path

import pypddl
from pytyr.formalism import planning as formalism

DATA = Path(__file__).parent / "data"


def parse_blocksworld():
    """A fresh formalism.planning.LiftedPlanningTask of the Blocksworld files."""
    options = pypddl.formalism.ParserOptions()
    parser = formalism.Parser(str(DATA / "blocksworld-domain.pddl"), options)
    return parser.parse_task(str(DATA / "blocksworld-problem.pddl"), options)
