"""A second, independent translation of Mimir objects into the Semantic records of _graphhub.

The Mimir-side engines translate states, goals, ground actions, histories and transition DAGs
natively and then run the Semantic engines. This oracle makes the same records with pymimir's
Python API alone, so that a Mimir engine's encoding can be compared with the Semantic engine's
encoding of the reference record. It favours obviousness over speed.

Vocabulary of a domain:
- predicates: the static ones, then the fluent ones, then the derived ones, each in the domain's
  order; Mimir's typing predicates (object, number, one per type) are static predicates like any
  other. Derived predicates that Mimir's translator adds to a problem alone (axiom_0 for a
  disjunctive goal) are not part of the domain's vocabulary: their atoms are left out of states,
  and a literal on one cannot be translated (ValueError).
- actions: one spec per schema name, in first-seen order, with the schema's original arity.
  Mimir splits a schema with a disjunctive precondition into several schemas of one name and
  appends a parameter per existentially quantified variable; a ground action keeps its own
  parameters first, so it translates to its first original-arity objects.
"""

import vantrel._statelink as sl
from pymimir.advanced import formalism

CATEGORIES = ("static", "fluent", "derived")

LITERAL_CATEGORIES = (
    (formalism.StaticGroundLiteral, "static"),
    (formalism.FluentGroundLiteral, "fluent"),
    (formalism.DerivedGroundLiteral, "derived"),
)

# family -> (Semantic engine, its configuration, whether the engine takes the action specs)
FAMILIES = {
    "color": ("SemanticColorEncoderEngine", "SemanticColorEncoderConfig", False),
    "hgraph": ("SemanticHGraphEncoderEngine", "SemanticHGraphEncoderConfig", True),
    "flat_relation": ("SemanticFlatRelationEncoderEngine", "FlatRelationEncoderConfig", True),
    "horizon": ("SemanticHorizonHGraphEncoderEngine", "SemanticHorizonHGraphEncoderConfig", True),
    "flat_horizon": ("SemanticFlatHorizonEncoderEngine", "SemanticFlatHorizonEncoderConfig", True),
    "successor": ("SemanticSuccessorHGraphEncoderEngine", "SemanticSuccessorHGraphEncoderConfig", True),
}


def plan_arity(ground_action, problem):
    """The number of objects a ground action shows in plan form: its schema's original arity."""
    return len(ground_action.to_string_for_plan(problem).strip("()").split()) - 1


def original_arities(domain):
    """Original arity of every action schema of the domain, by schema name.

    pymimir does not expose it on a schema, so each schema is grounded once in a private problem
    of the domain file (one object, bound to every parameter) and its plan form counted; the
    caller's problems gain no ground actions that their search did not reach.
    """
    path = domain.get_filepath()
    text = f"(define (problem reference-arities) (:domain {domain.get_name()}) (:objects o) (:init) (:goal (and)))"
    problem = formalism.Problem.create(path.read_text(), path, text, path.with_name("reference-arities.pddl"),
                                       formalism.ParserOptions())
    anything = problem.get_problem_and_domain_objects()[0]
    arities = {}
    for schema in problem.get_domain().get_actions():
        ground = problem.ground(schema, formalism.ObjectList([anything] * schema.get_arity()))
        arity = plan_arity(ground, problem)
        if arities.setdefault(schema.get_name(), arity) != arity:
            raise AssertionError(f"schemas named {schema.get_name()} disagree on their original arity")
    return arities


class SemanticReference:
    """Semantic vocabulary of one Mimir domain and records of its problems' states.

    `predicates` and `actions` are the Semantic specs; `record`, `dag` and `pair` make the inputs
    of the flat-relation, hypergraph and colour engines, of the two horizon engines and of the
    successor engine; `engine(family, config)` makes the Semantic engine of a family.
    """

    def __init__(self, g, domain):
        self.g = g
        self.domain = domain
        self.predicates = []
        self._predicate_index = {}
        for category in CATEGORIES:
            for predicate in getattr(domain, f"get_{category}_predicates")():
                self._predicate_index[category, predicate.get_name()] = len(self.predicates)
                self.predicates.append(g.SemanticPredicateSpec(
                    getattr(g.SemanticPredicateCategory, category), predicate.get_name(), predicate.get_arity()))
        arities = original_arities(domain)
        self.actions = []
        self._action_index = {}
        for schema in domain.get_actions():
            name = schema.get_name()
            if name not in self._action_index:
                self._action_index[name] = len(self.actions)
                self.actions.append(g.SemanticActionSpec(name, arities[name]))

    def engine(self, family, config=None):
        """The Semantic engine of a family ("color", "hgraph", "flat_relation", "horizon",
        "flat_horizon", "successor") over this vocabulary, with `config` or the default one."""
        engine, config_class, takes_actions = FAMILIES[family]
        config = getattr(self.g, config_class)() if config is None else config
        specs = (self.predicates, self.actions) if takes_actions else (self.predicates,)
        return getattr(self.g, engine)(*specs, config)

    # Pieces: each returns the compact tuple form of SemanticFlatRelationInput.from_compact.

    def atom(self, category, atom):
        """(predicate index, object indices) of a ground atom of the given category."""
        name = atom.get_predicate().get_name()
        if (category, name) not in self._predicate_index:
            raise ValueError(f"{category} predicate {name} is not in the domain's vocabulary")
        index = self._predicate_index[category, name]
        arguments = [o.get_index() for o in atom.get_objects()]
        if len(arguments) != self.predicates[index].arity:
            raise AssertionError(f"atom {atom} does not have the arity of {name}")
        return index, arguments

    def literal(self, literal):
        """(predicate index, object indices, polarity) of a pymimir ground literal of any kind."""
        for cls, category in LITERAL_CATEGORIES:
            if isinstance(literal, cls):
                return (*self.atom(category, literal.get_atom()), literal.get_polarity())
        raise TypeError(f"not a pymimir ground literal: {type(literal)}")

    def ground_action(self, problem, action):
        """(action spec index, the objects of the schema's own parameters)."""
        index = self._action_index[action.get_action().get_name()]
        arity = self.actions[index].arity
        if plan_arity(action, problem) != arity:
            raise AssertionError(f"{action.to_string_for_plan(problem)} does not have the original arity {arity}")
        return index, [o.get_index() for o in list(action.get_objects())[:arity]]

    def objects(self, problem):
        """Object names in index order, the domain's constants first."""
        objects = list(problem.get_problem_and_domain_objects())
        if [o.get_index() for o in objects] != list(range(len(objects))):
            raise AssertionError("object indices are not the objects' positions")
        return [o.get_name() for o in objects]

    def state_facts(self, problem, state):
        """The problem's static atoms, then the state's fluent and derived atoms by atom index,
        leaving out atoms of the derived predicates that only the problem declares."""
        repositories = problem.get_repositories()
        facts = [self.atom("static", atom) for atom in problem.get_static_initial_atoms()]
        facts += [self.atom("fluent", atom)
                  for atom in repositories.get_fluent_ground_atoms_from_indices(sorted(state.get_fluent_atoms()))]
        domain_derived = {p.get_name() for p in self.domain.get_derived_predicates()}
        facts += [self.atom("derived", atom)
                  for atom in repositories.get_derived_ground_atoms_from_indices(sorted(state.get_derived_atoms()))
                  if atom.get_predicate().get_name() in domain_derived]
        return facts

    def goals(self, goals=None, subgoal_layers=None, max_goal_level=0):
        """(goals, subgoal layers) as literal tuples.

        `goals` is None, a GoalInputs (fluent, derived, then static goals, each at its level,
        0 when it has none) or a plain list of literals (level 0). Level 0 goes to the goals and
        level k to layer k - 1, with empty layers below it; `subgoal_layers`, a list of literal
        lists, adds its layer j at level j + 1 after the GoalInputs' literals. Levels above
        `max_goal_level` are dropped.
        """
        leveled = []
        if isinstance(goals, sl.GoalInputs):
            for category in ("fluent", "derived", "static"):
                levels = getattr(goals, f"{category}_goal_levels")
                leveled += [(levels.get(literal, 0), literal) for literal in getattr(goals, f"{category}_goals")]
        elif goals is not None:
            leveled += [(0, literal) for literal in goals]
        top, layers = [], []
        for j, layer in enumerate(subgoal_layers or ()):
            if j + 1 <= max_goal_level:
                layers += [[] for _ in range(j + 1 - len(layers))]
            leveled += [(j + 1, literal) for literal in layer]
        for level, literal in leveled:
            if level > max_goal_level:
                continue
            if level == 0:
                top.append(self.literal(literal))
            else:
                layers += [[] for _ in range(level - len(layers))]
                layers[level - 1].append(self.literal(literal))
        return top, layers

    # Records.

    def record(self, problem, state, goals=None, subgoal_layers=None, actions=(), history=(),
               history_max_steps=None, max_goal_level=0):
        """The SemanticFlatRelationInput of one state (the colour family translates level 0
        only: leave `max_goal_level` at 0 for it)."""
        top, layers = self.goals(goals, subgoal_layers, max_goal_level)
        return self.g.SemanticFlatRelationInput.from_compact(
            self.objects(problem), self.state_facts(problem, state), top,
            [self.ground_action(problem, action) for action in actions], layers,
            [(dt, [self.literal(literal) for literal in literals]) for dt, literals in history],
            history_max_steps)

    def pair(self, problem, current, successor, goals=None, subgoal_layers=None, max_goal_level=0):
        """(current, successor) of the successor family: the current state with its goals and
        subgoal layers, the successor with objects and facts only."""
        return (self.record(problem, current, goals, subgoal_layers, max_goal_level=max_goal_level),
                self.record(problem, successor))

    def dag(self, problem, root, dag, goals=None, subgoal_layers=None, max_goal_level=0):
        """The SemanticTransitionDAG of a TransitionDAG, or of `root` alone when `dag` is None.

        Node i is the i-th of `dag.nodes()` (node 0 is the DAG's own root: `root` counts only
        without a DAG); node 0 carries the goals and subgoal layers, every node its depth, the
        translated action that reached it, its candidate id and its delta literals. Only
        transitions into the next level are edges: those back to the root, to an ancestor or
        within a level are left out.
        """
        g = self.g
        if dag is None:
            nodes = [g.SemanticTransitionNode(self.record(problem, root, goals, subgoal_layers,
                                                          max_goal_level=max_goal_level), 0, 0)]
            return g.SemanticTransitionDAG(self.predicates, self.actions, nodes, [])
        mimir_nodes = list(dag.nodes())
        nodes = []
        for i, node in enumerate(mimir_nodes):
            if i == 0:
                state = self.record(problem, node.state, goals, subgoal_layers, max_goal_level=max_goal_level)
            else:
                state = self.record(problem, node.state)
            action = None if node.action is None else g.SemanticGroundAction(*self.ground_action(problem, node.action))
            deltas = None if node.delta_literals is None else [
                g.SemanticLiteral(g.SemanticAtom(predicate, arguments), positive)
                for predicate, arguments, positive in [self.literal(literal) for literal in node.delta_literals]]
            nodes.append(g.SemanticTransitionNode(state, i, node.depth, incoming_action=action,
                                                  candidate_id=node.candidate_id, delta_literals=deltas))
        depth = [node.depth for node in mimir_nodes]
        edges = [(p, c) for p, c in dag.transitions() if depth[c] == depth[p] + 1]
        return g.SemanticTransitionDAG(self.predicates, self.actions, nodes, edges)
