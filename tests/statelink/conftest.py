"""Planning tasks parsed by pymimir, with states reached by pymimir's own successor generation.

Blocksworld (4 blocks) has a static predicate (block), a derived one (above) and a goal with
literals of all three kinds, one of them negative; Gripper is plain STRIPS. Transport shows what
Mimir's translator makes of a task: typing with a domain constant (depot, object 0), a move whose
disjunctive precondition becomes two schemas of one name, a refuel whose existential precondition
becomes a second parameter, and a disjunctive goal that becomes a derived predicate of the problem
alone (axiom_0); its search holds edges back to the root and within a level. Noop has one
action without parameters. Mimir's objects
belong to their problem, so the tasks live for the whole session.
"""

import ctypes
import importlib.util
import os
from dataclasses import dataclass, field
from pathlib import Path

import pytest

pymimir = pytest.importorskip("pymimir")
from pymimir.advanced import formalism, search  # noqa: E402

DATA = Path(__file__).parent / "data"


@dataclass
class Task:
    problem: object
    initial_state: object
    # states_by_depth[d]: the states first reached after d actions, in generation order.
    states_by_depth: list = field(default_factory=list)
    # (parent, action, child) for every transition explored.
    transitions: list = field(default_factory=list)

    @property
    def static_goals(self):
        return list(self.problem.get_static_goal_literals())

    @property
    def fluent_goals(self):
        return list(self.problem.get_fluent_goal_literals())

    @property
    def derived_goals(self):
        return list(self.problem.get_derived_goal_literals())

    @property
    def goal_literals(self):
        return self.fluent_goals + self.derived_goals + self.static_goals

    @property
    def static_initial_literals(self):
        return list(self.problem.get_static_initial_literals())

    def actions_from(self, state):
        return [action for parent, action, _ in self.transitions if parent == state]

    @property
    def problem_only_predicates(self):
        """Names of the derived predicates that Mimir's translator added to the problem."""
        domain = {p.get_name() for p in self.problem.get_domain().get_derived_predicates()}
        return {p.get_name() for p in self.problem.get_problem_and_domain_derived_predicates()} - domain

    def ground_literal(self, atom, positive):
        """pymimir's ground literal of the given polarity over a ground atom of the problem."""
        problem = self.problem
        terms = formalism.TermList([problem.get_or_create_term(o) for o in atom.get_objects()])
        lifted = problem.get_or_create_literal(positive, problem.get_or_create_atom(atom.get_predicate(), terms))
        return problem.ground(lifted, formalism.ObjectList())

    def delta_literals(self, parent, child):
        """The literals a transition made true (positive) or false (negative): fluent ones, then
        derived ones of the domain's predicates, each added before deleted, by atom index."""
        repositories = self.problem.get_repositories()
        literals = []
        for kind in ("fluent", "derived"):
            before = set(getattr(parent, f"get_{kind}_atoms")())
            after = set(getattr(child, f"get_{kind}_atoms")())
            atoms_from = getattr(repositories, f"get_{kind}_ground_atoms_from_indices")
            for positive, indices in ((True, after - before), (False, before - after)):
                literals += [self.ground_literal(atom, positive) for atom in atoms_from(sorted(indices))
                             if atom.get_predicate().get_name() not in self.problem_only_predicates]
        return literals


def load_task(name, depth):
    parser = formalism.Parser(str(DATA / name / "domain.pddl"), formalism.ParserOptions())
    problem = parser.parse_problem(str(DATA / name / "problem.pddl"), formalism.ParserOptions())
    context = search.SearchContext.create(problem, search.SearchContextOptions())
    generator = context.get_applicable_action_generator()
    repository = context.get_state_repository()
    initial, _ = repository.get_or_create_initial_state()
    task = Task(problem, initial, [[initial]])
    seen = {initial}
    for _ in range(depth):
        layer = []
        for state in task.states_by_depth[-1]:
            for action in generator.generate_applicable_actions(state):
                child, _ = repository.get_or_create_successor_state(state, action, 0.0)
                task.transitions.append((state, action, child))
                if child not in seen:
                    seen.add(child)
                    layer.append(child)
        task.states_by_depth.append(layer)
    # The parser and search context own what the problem refers to: keep them with it.
    task._keep = (parser, context)
    return task


@pytest.fixture(scope="session")
def blocksworld():
    return load_task("blocksworld", depth=3)


@pytest.fixture(scope="session")
def gripper():
    return load_task("gripper", depth=2)


@pytest.fixture(scope="session")
def transport():
    return load_task("transport", depth=2)


@pytest.fixture(scope="session")
def noop():
    return load_task("noop", depth=1)


@pytest.fixture(scope="session")
def states(blocksworld):
    """Three distinct Blocksworld states, the last one three actions deep."""
    return [blocksworld.initial_state, blocksworld.states_by_depth[1][0], blocksworld.states_by_depth[3][0]]


@pytest.fixture(scope="session")
def actions(blocksworld):
    """Two ground actions applicable in the initial Blocksworld state."""
    return blocksworld.actions_from(blocksworld.initial_state)[:2]


@dataclass
class Wrapped:
    problem: object
    state: object
    action: object
    literal: object


@pytest.fixture(scope="session")
def wrapped():
    """pymimir's high-level wrappers (pymimir.State, ...) of Blocksworld objects."""
    domain = pymimir.Domain(DATA / "blocksworld" / "domain.pddl")
    problem = pymimir.Problem(domain, DATA / "blocksworld" / "problem.pddl")
    state = problem.get_initial_state()
    action = state.generate_applicable_actions()[0]
    literal = problem.get_goal_condition().get_literals()[0]
    return Wrapped(problem, state, action, literal)


@pytest.fixture
def sl():
    import vantrel._statelink as module

    return module


@pytest.fixture(scope="session")
def bundle_probe():
    """The test-only module that runs the bundle parsers of the imported _statelink and
    describes the bundles; it lives in the package folder's parent of the test build."""
    import vantrel._statelink as sl

    build = os.environ.get("VANTREL_FAULT_BUILD") or str(Path(sl.__file__).parents[1])
    paths = sorted(Path(build).glob("_statelink_bundle_probe*.so"))
    if not paths:
        pytest.skip("needs the test build's bundle probe (VANTREL_FAULT_BUILD)")
    # The probe calls the parsers of this very _statelink, whose exported symbols become global.
    ctypes.CDLL(sl.__file__, mode=os.RTLD_NOLOAD | os.RTLD_NOW | os.RTLD_GLOBAL)
    spec = importlib.util.spec_from_file_location("_statelink_bundle_probe", paths[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
