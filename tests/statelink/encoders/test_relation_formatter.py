"""RelationFormatter: the text forms of pymimir's predicates, ground atoms, ground literals,
action schemas, ground actions and objects, with the polarity, goal-level and satisfaction
tags."""

import pytest


class Blocksworld:
    """pymimir's own objects of the Blocksworld task, found by the text pymimir gives them."""

    def __init__(self, task):
        problem = task.problem
        domain = problem.get_domain()
        self.predicates = {p.get_name(): p for kind in ("static", "fluent", "derived")
                           for p in getattr(domain, f"get_{kind}_predicates")()}
        self.literals = {str(l): l for l in task.goal_literals}
        # Static and fluent atoms of the initial state, and the goals' atoms (above is derived).
        self.atoms = {str(a): a for a in [*problem.get_static_initial_atoms(), *problem.get_fluent_initial_atoms(),
                                          *(l.get_atom() for l in task.goal_literals)]}
        self.schemas = {a.get_name(): a for a in domain.get_actions()}
        self.objects = {o.get_name(): o for o in problem.get_objects()}
        # Ground actions of every schema kind: pick-up (one object), stack and unstack (two).
        self.actions = {action.get_action().get_name(): action for _, action, _ in task.transitions}


@pytest.fixture(scope="module")
def bw(blocksworld):
    return Blocksworld(blocksworld)


@pytest.fixture
def R(sl):
    return sl.RelationFormatter


@pytest.mark.parametrize(
    "kwargs,expected",
    [
        ({}, "on"),
        ({"suffix": "_x"}, "on_x"),
        ({"goal_level": 3}, "on[sssg]"),
        ({"goal_level": 0, "satisfaction": "plain"}, "on[g][g]"),
        ({"satisfaction": "unsatisfied"}, "on[unsat]"),
        ({"satisfaction": 1}, "on[sat]"),  # an int equal to a member's value
        ({"polarity": False}, "[-]on"),
        ({"polarity": None, "goal_level": None, "satisfaction": None}, "on"),
        ({"goal_level": 1, "satisfaction": "satisfied", "polarity": True, "suffix": "_x"}, "[+]on_x[sg][sat]"),
        ({"goal_level": 2, "satisfaction": "added_unsatisfied", "polarity": True, "suffix": "!"}, "[+]on![ssg][sat-]"),
        ({"satisfaction": "added_satisfied", "suffix": "[suc]"}, "on[suc][sat+]"),
    ],
)
def test_format_predicate(R, g, bw, kwargs, expected):
    if isinstance(kwargs.get("satisfaction"), str):
        kwargs = dict(kwargs, satisfaction=getattr(g.GoalDerivation, kwargs["satisfaction"]))
    assert R.format_predicate("on", **kwargs) == expected
    assert R.format_predicate(bw.predicates["on"], **kwargs) == expected
    assert R.format_predicate(name="on", **kwargs) == expected


@pytest.mark.parametrize("name", ["block", "on", "above"])  # static, fluent, derived
def test_predicates_of_every_kind(R, g, bw, name):
    predicate = bw.predicates[name]
    assert R.format_predicate(predicate) == name
    assert R.format_predicate(predicate=predicate, goal_level=1, satisfaction=g.GoalDerivation.satisfied,
                              polarity=False, suffix="'") == f"[-]{name}'[sg][sat]"


@pytest.mark.parametrize(
    "text,suffix,expected",
    [
        ("(on a b)", "", "(on a b)"),
        ("(on a b)", "'", "(on' a b)"),
        ("(above a c)", "", "(above a c)"),  # a derived atom
        ("(handempty)", "", "(handempty)"),  # nullary: no space
        ("(handempty)", "'", "(handempty')"),
        ("(ontable a)", "'", "(ontable' a)"),
        ("(block b)", "[suc]", "(block[suc] b)"),  # a static atom
    ],
)
def test_format_atom(R, bw, text, suffix, expected):
    assert R.format_atom(bw.atoms[text], suffix=suffix) == expected
    if not suffix:
        assert R.format_atom(atom=bw.atoms[text]) == expected == text  # pymimir's own text


@pytest.mark.parametrize(
    "text,kwargs,expected",
    [
        ("(on a b)", {}, "[+](on a b)"),
        ("(on a b)", {"polarity": False}, "[-](on a b)"),  # the argument wins over the literal
        ("(not (ontable a))", {"goal_level": 0}, "[-](ontable a)[g]"),
        ("(not (ontable a))", {"polarity": True, "suffix": "'"}, "[+](ontable' a)"),
        ("(above a c)", {"goal_level": 3, "satisfaction": 2}, "[+](above a c)[sssg][unsat]"),  # derived
        ("(block d)", {"satisfaction": 0, "suffix": "!"}, "[+](block! d)[g]"),  # static
    ],
)
def test_format_literal(R, bw, text, kwargs, expected):
    assert R.format_literal(bw.literals[text], **kwargs) == expected
    assert R.format_literal(literal=bw.literals[text], **kwargs) == expected


def test_actions_and_objects(R, bw, blocksworld, noop):
    assert R.format_action_schema(bw.schemas["put-down"]) == "put-down"
    assert {len(a.get_objects()) for a in bw.actions.values()} == {1, 2}
    for name, action in bw.actions.items():
        objects = " ".join(o.get_name() for o in action.get_objects())
        assert R.format_action(action=action) == f"({name} {objects})"
        assert R.format_action(action) == action.to_string_for_plan(blocksworld.problem)
    ((_, nullary, _),) = noop.transitions
    assert R.format_action(nullary) == "(noop )"  # unlike a nullary atom, the space stays
    assert R.format_object(bw.objects["c"]) == "c" == R.format_object(object=bw.objects["c"])


@pytest.mark.parametrize(
    "call",
    [
        lambda R, bw: R.format_predicate("on", goal_level=2**31),
        lambda R, bw: R.format_predicate("on", goal_level=1.0),
        lambda R, bw: R.format_predicate("on", satisfaction="sat"),
        lambda R, bw: R.format_predicate("on", satisfaction=7),
        lambda R, bw: R.format_predicate("on", polarity=1),
        lambda R, bw: R.format_predicate("on", suffix=None),
        lambda R, bw: R.format_predicate(None),
        lambda R, bw: R.format_atom(bw.literals["(on a b)"]),
        lambda R, bw: R.format_atom(None),
        lambda R, bw: R.format_literal(bw.atoms["(handempty)"]),
        lambda R, bw: R.format_literal(bw.literals["(on a b)"], polarity=0),
        lambda R, bw: R.format_action(bw.schemas["stack"]),
        lambda R, bw: R.format_action_schema(None),
        lambda R, bw: R.format_object("c"),
        lambda R, bw: R(),
    ],
)
def test_wrong_arguments_raise_type_error(R, bw, call):
    with pytest.raises(TypeError):
        call(R, bw)


@pytest.mark.parametrize("level", [4, -1, 2**31 - 1, -(2**31)])
def test_goal_levels_outside_the_tags(R, bw, level):
    for call in (lambda: R.format_predicate("on", goal_level=level),
                 lambda: R.format_predicate(bw.predicates["on"], goal_level=level),
                 lambda: R.format_literal(bw.literals["(on a b)"], goal_level=level)):
        with pytest.raises(IndexError) as e:
            call()
        assert str(e.value) == "array::at"
