"""The Blocksworld files of these tests, parsed by pytyr, with what Tyr's own search makes of
them, and what the adapter reads from them."""

from pathlib import Path

import pypddl
import pyyggdrasil
from pytyr.formalism import planning as formalism
from pytyr.planning import ground, lifted

DATA = Path(__file__).parent / "data"

# The task as the Semantic encoders see it: predicates by category (typing and Tyr's own
# types among the static ones), action schemas, and the domain's constant before the objects.
PREDICATES = [("static", "block", 1), ("static", "number", 1), ("static", "object", 1), ("static", "small", 1),
              ("fluent", "clear", 1), ("fluent", "handempty", 0), ("fluent", "holding", 1), ("fluent", "on", 2),
              ("fluent", "ontable", 1), ("derived", "above", 2)]
ACTIONS = [("pick-up", 1), ("put-down", 1), ("stack", 2), ("unstack", 2)]
OBJECTS = ["c", "a", "b"]
ON, ABOVE = 7, 9
C, A, B = range(3)


def parse_blocksworld():
    """A fresh formalism.planning.LiftedPlanningTask of the Blocksworld files."""
    options = pypddl.formalism.ParserOptions()
    parser = formalism.Parser(str(DATA / "blocksworld-domain.pddl"), options)
    return parser.parse_task(str(DATA / "blocksworld-problem.pddl"), options)


def ground_task_of(task):
    result = task.instantiate_ground_task(pyyggdrasil.execution.ExecutionContext(1))
    assert result.status == lifted.GroundTaskInstantiationStatus.SUCCESS
    return result.task


class Search:
    """Tyr's search objects for a lifted or a ground task: states and their ground actions."""

    def __init__(self, task):
        planning = ground if isinstance(task, ground.Task) else lifted
        context = pyyggdrasil.execution.ExecutionContext(1)
        self.task = task
        self.repository = planning.StateRepositoryFactory().create(task)
        self.evaluator = planning.AxiomEvaluatorFactory().create(task, context)
        self.generator = planning.SuccessorGeneratorFactory().create(task, context)
        self.root = self.generator.get_initial_node(self.repository, self.evaluator)

    @property
    def state(self):
        return self.root.get_state()

    def actions(self, node=None):
        node = node or self.root
        return [self.generator.ground_action(b) for b in self.generator.get_applicable_action_bindings(node)]

    def successors(self, node=None):
        """(ground action, node) of each transition out of the node, in Tyr's order."""
        node = node or self.root
        return [(self.generator.ground_action(s.label), s.node)
                for s in self.generator.get_labeled_successor_nodes(node, self.repository, self.evaluator)]


PREDICATE_NAMES = [name for _, name, _ in PREDICATES]
ACTION_NAMES = [name for name, _ in ACTIONS]


def render(names, head, arguments):
    return f"{names[head]}({','.join(OBJECTS[i] for i in arguments)})"


def facts_of(record):
    return [render(PREDICATE_NAMES, f.predicate, f.arguments) for f in record.state_facts]


def literals_of(literals):
    return [("" if x.positive else "-") + render(PREDICATE_NAMES, x.atom.predicate, x.atom.arguments) for x in literals]


def actions_of(record):
    return [render(ACTION_NAMES, x.action, x.arguments) for x in record.actions]
