"""Semantic input records: constructors, properties, views into stored records, from_compact."""

import gc

import pytest


def test_default_input_reads_back_empty(g):
    x = g.SemanticFlatRelationInput()
    for name in ("objects", "state_facts", "goals", "actions", "subgoal_layers", "history"):
        assert getattr(x, name) == []
    assert x.history_max_steps is None
    x.history_max_steps = 5
    assert x.history_max_steps == 5
    x.history_max_steps = None
    assert x.history_max_steps is None


def test_from_compact_keeps_every_list_in_order(g):
    x = g.SemanticFlatRelationInput.from_compact(
        ["a", "b"], [(0, [0, 1])], [(1, [1], False)], [(0, [1, 0])], [[], [(0, [0, 1], True)]],
        [(2, [(0, [0], True)])], 3)
    assert x.objects == ["a", "b"]
    assert [(f.predicate, f.arguments) for f in x.state_facts] == [(0, [0, 1])]
    assert [(l.atom.predicate, l.atom.arguments, l.positive) for l in x.goals] == [(1, [1], False)]
    assert [(a.action, a.arguments) for a in x.actions] == [(0, [1, 0])]
    assert [len(layer) for layer in x.subgoal_layers] == [0, 1]
    assert x.subgoal_layers[1][0].atom.arguments == [0, 1]
    (entry,) = x.history
    assert (entry.dt, entry.literals[0].atom.arguments) == (2, [0])
    assert x.history_max_steps == 3
    empty = g.SemanticFlatRelationInput.from_compact([], [], [], [], [], [])
    assert (empty.goals, empty.history, empty.history_max_steps) == ([], [], None)


def test_from_compact_validates_nothing(g):
    x = g.SemanticFlatRelationInput.from_compact([], [(99, [5])], [], [], [], [(-1, [])])
    assert (x.state_facts[0].predicate, x.history[0].dt) == (99, -1)


@pytest.mark.parametrize(
    "args",
    [
        ([], [], [(0, [1])], [], [], []),            # goal tuple of two items
        ([], [], [(0, [1], 1)], [], [], []),         # 1 in place of True
        ([], [(0.5, [1])], [], [], [], []),          # float index
        ([], [(2**63, [1])], [], [], [], []),        # beyond int64
        (["a"], [], [], [], [], [(None, [])]),       # dt of the wrong type
        ("ab", [], [], [], [], []),                  # a str is no list of names
    ],
)
def test_from_compact_refuses_bad_shapes(g, args):
    with pytest.raises(TypeError):
        g.SemanticFlatRelationInput.from_compact(*args)


def test_properties_read_copies_or_views_as_stated(g):
    atom = g.SemanticAtom(0, [1, 2])
    literal = g.SemanticLiteral(atom)
    assert literal.positive is True
    atom.predicate = 7  # the literal holds its own copy
    assert literal.atom.predicate == 0
    literal.atom.predicate = 3  # a view into the literal
    assert literal.atom.predicate == 3

    args = atom.arguments
    args.append(9)
    assert atom.arguments == [1, 2]
    atom.arguments = [0, 1, 2, 3, 4, 5]  # beyond the inline slots
    assert atom.arguments == [0, 1, 2, 3, 4, 5]

    x = g.SemanticFlatRelationInput.from_compact(["a"], [], [(0, [0], True)], [], [], [])
    goals = x.goals
    goals.append(g.SemanticLiteral(g.SemanticAtom(1, [])))
    assert len(x.goals) == 1
    x.goals[0].positive = False
    assert x.goals[0].positive is False
    x.goals = [g.SemanticLiteral(g.SemanticAtom(2, [0]))]
    assert [l.atom.predicate for l in x.goals] == [2]


@pytest.mark.parametrize(
    "make,name,value",
    [
        (lambda g: g.SemanticLiteral(g.SemanticAtom(0, [])), "positive", 1),
        (lambda g: g.SemanticAtom(0, []), "predicate", 1.5),
        (lambda g: g.SemanticAtom(0, []), "arguments", "ab"),
        (lambda g: g.SemanticPredicateSpec(g.SemanticPredicateCategory.fluent, "on", 2), "name", b"on"),
        (lambda g: g.SemanticFlatRelationInput(), "goals", [1]),
        (lambda g: g.SemanticFlatRelationInput(), "history_max_steps", 2**63),
    ],
)
def test_property_writes_of_the_wrong_type_are_refused(g, make, name, value):
    record = make(g)
    before = getattr(record, name)
    with pytest.raises(TypeError):
        setattr(record, name, value)
    assert getattr(record, name) == before


def _input(g):
    return g.SemanticFlatRelationInput.from_compact(
        ["a", "b"], [(0, [0, 1])], [(1, [1], True)], [(0, [1, 0])], [[(0, [0, 1], True)]],
        [(2, [(0, [0], True)])])


# Each case reads views, replaces the member they point into, then uses the old views.
REPLACEMENTS = [
    ("goals", lambda x: x.goals, lambda x: setattr(x, "goals", []), lambda v: v[0].atom.arguments),
    ("state_facts", lambda x: x.state_facts, lambda x: setattr(x, "state_facts", []), lambda v: v[0].arguments),
    ("actions", lambda x: x.actions, lambda x: setattr(x, "actions", []), lambda v: v[0].arguments),
    ("subgoal_layers", lambda x: x.subgoal_layers, lambda x: setattr(x, "subgoal_layers", []),
     lambda v: v[0][0].atom.arguments),
    ("history", lambda x: x.history, lambda x: setattr(x, "history", []), lambda v: v[0].literals[0].positive),
    ("history literals", lambda x: x.history[0].literals, lambda x: setattr(x.history[0], "literals", []),
     lambda v: v[0].atom.arguments),
    ("history under literal views", lambda x: x.history[0].literals, lambda x: setattr(x, "history", []),
     lambda v: v[0].atom.arguments),
]


@pytest.mark.parametrize("read,replace,use", [c[1:] for c in REPLACEMENTS], ids=[c[0] for c in REPLACEMENTS])
def test_views_survive_replacement_of_their_member(g, read, replace, use):
    x = _input(g)
    views = read(x)
    expected = use(views)
    replace(x)
    gc.collect()
    assert use(views) == expected  # the old storage, still valid (ASan checks the reads)
    del x
    gc.collect()
    assert use(views) == expected  # views keep their owner alive


def test_replaced_storage_is_freed_with_its_last_view(g):
    if not hasattr(g, "_retired_record_storage_count"):
        pytest.skip("needs a test build of the module")
    x = _input(g)
    base = g._retired_record_storage_count()
    for _ in range(3):  # one input object reused state after state
        views = x.goals
        x.goals = [g.SemanticLiteral(g.SemanticAtom(0, [0, 1]))]
        assert g._retired_record_storage_count() == base + 1
        del views
        assert g._retired_record_storage_count() == base
    x.goals = []  # without views nothing is kept
    assert g._retired_record_storage_count() == base
