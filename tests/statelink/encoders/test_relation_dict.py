"""RelationDict: a read-only mapping of relation names to arities, with the options the names
were formed under; its constructors, lookups, key iterator and pickle form."""

import copy
import gc
import pickle
import sys
import types

import pytest


class ListItems(dict):
    """A mapping whose items come as lists, not as (key, value) tuples."""

    def items(self):
        return [[k, v] for k, v in super().items()]


class ShortItems(dict):
    def items(self):
        return [(k,) for k in self]


class FailingItems(dict):
    def items(self):
        raise KeyError("boom")


class CountedItems(dict):
    """A mapping that counts the reads of its items."""

    reads = 0

    def items(self):
        type(self).reads += 1
        return super().items()


class Index:
    """An integer-like object: accepted only where implicit conversions are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def failing_midway(first):
    yield first
    raise KeyError("boom")


def test_empty_dictionary(sl):
    d = sl.RelationDict()
    assert (len(d), bool(d), list(d), d.keys(), d.values(), d.items(), d.arity) == (0, False, [], [], [], [], {})
    assert (d.max_goal_level, d.support_literals, d.goal_derivations) == (0, False, set())


def test_names_in_map_order(sl):
    d = sl.RelationDict({"on": 2, "clear": 1, "b": 0, "clearer": -3})
    assert d.keys() == list(d) == ["b", "clear", "clearer", "on"]  # byte order; a prefix comes first
    assert d.values() == [0, 1, -3, 2]  # a negative arity is stored as given
    assert d.items() == [("b", 0), ("clear", 1), ("clearer", -3), ("on", 2)]
    assert list(d.arity) == d.keys() and d.arity == dict(d.items())
    assert (len(d), bool(d), d["on"], d.get("clear")) == (4, True, 2, 1)
    assert (d.max_goal_level, d.support_literals, d.goal_derivations) == (0, False, set())


def test_all_four_members(sl, g):
    G = g.GoalDerivation
    by_position = sl.RelationDict({"p": 1}, 2, True, [G.plain, 1, G.plain])  # an int stands for its member
    by_keyword = sl.RelationDict(arity=types.MappingProxyType({"p": 1}), max_goal_level=2, support_literals=True,
                                 goal_derivations=frozenset({G.satisfied, G.plain}))
    for d in (by_position, by_keyword):
        assert (d.arity, d.max_goal_level, d.support_literals, d.goal_derivations) == (
            {"p": 1}, 2, True, {G.plain, G.satisfied})
    assert sl.RelationDict(arity={"q": 0}).keys() == ["q"]


def test_read_containers_are_new(sl, g):
    d = sl.RelationDict({"p": 1}, 0, False, {g.GoalDerivation.plain})
    d.arity["q"] = 2
    d.goal_derivations.clear()
    d.keys().append("r")
    assert (d.keys(), d.goal_derivations) == (["p"], {g.GoalDerivation.plain})
    assert d.arity is not d.arity


def test_missing_and_unusable_keys(sl):
    d = sl.RelationDict({"on": 2})
    with pytest.raises(KeyError) as e:
        d["off"]
    assert e.value.args == ("",)
    sentinel = object()
    assert d.get("off") is None and d.get("off", -1) == -1 and d.get("off", sentinel) is sentinel
    assert d.get("off", None) is None and d.get(key="on", default_value=sentinel) == 2
    for key in (5, None, b"on", ("on",)):
        assert key not in d
    assert "on" in d and "off" not in d
    for lookup in (lambda: d[5], lambda: d.get(5), lambda: d.get(None, 1)):
        with pytest.raises(TypeError):
            lookup()


@pytest.mark.parametrize(
    "args",
    [
        ({"p": 2**31},),
        ({"p": -(2**31) - 1},),
        ({"p": 1.5},),
        ({1: 1},),
        ({"p": "x"},),
        ([("p", 1)],),  # a list of pairs is no mapping
        ("p",),
        (None,),
        (ListItems(p=1),),
        (ShortItems(p=1),),
        (FailingItems(p=1),),
        ({"p": 1}, 0),  # too few arguments
        ({"p": 1}, 0, 1, set()),  # support_literals only True or False
        ({"p": 1}, 0, False, ["plain"]),  # no text aliases here
        ({"p": 1}, 0, False, [7]),
        ({"p": 1}, 0, False, None),
        ({"p": 1}, 2**31, False, set()),
        ({"p": 1}, 1.0, False, set()),
    ],
)
def test_refused_constructor_arguments(sl, args):
    with pytest.raises(TypeError):
        sl.RelationDict(*args)


@pytest.mark.parametrize(
    "make_args,expected",
    [
        # A member, then an int that only the converting reading takes: every item counts.
        (lambda D: ({}, 0, False, iter([D.satisfied, 0, D.unsatisfied])), {"plain", "satisfied", "unsatisfied"}),
        (lambda D: ({}, 0, False, (d for d in [D.added_unsatisfied, 3])), {"added_satisfied", "added_unsatisfied"}),
        (lambda D: ({}, 0, False, failing_midway(D.plain)), TypeError),
        (lambda D: ({}, 0, False, iter([D.plain, "sat"])), TypeError),
    ],
    ids=["iterator", "generator", "raising midway", "alias midway"],
)
def test_one_shot_goal_derivations_are_read_once(sl, g, make_args, expected):
    args = make_args(g.GoalDerivation)
    if expected is TypeError:
        with pytest.raises(TypeError):
            sl.RelationDict(*args)
        return
    assert sl.RelationDict(*args).goal_derivations == {getattr(g.GoalDerivation, name) for name in expected}


@pytest.mark.parametrize("extra", [(), (0, False, set())])
def test_arity_items_are_read_once(sl, extra):
    CountedItems.reads = 0
    d = sl.RelationDict(CountedItems(p=Index(2), q=1), *extra)  # an integer-like arity needs conversion
    assert (d.arity, CountedItems.reads) == ({"p": 2, "q": 1}, 1)


def test_edge_values_of_32_bits(sl):
    d = sl.RelationDict({"lo": -(2**31), "hi": 2**31 - 1}, -(2**31), False, set())
    assert d.arity == {"hi": 2**31 - 1, "lo": -(2**31)} and d.max_goal_level == -(2**31)


def test_read_only(sl):
    d = sl.RelationDict({"p": 1})
    with pytest.raises(TypeError):
        d["q"] = 2
    with pytest.raises(AttributeError):
        d.max_goal_level = 3
    assert d.items() == [("p", 1)] and d.max_goal_level == 0


def test_key_iterator(sl):
    d = sl.RelationDict({"b": 1, "a": 2})
    it = iter(d)
    assert type(it) is sl.RelationDict.RelationDictKeyIterator
    assert iter(it) is it
    assert [next(it), next(it)] == ["a", "b"]
    for _ in range(2):  # exhausted for good
        with pytest.raises(StopIteration):
            next(it)
    assert type(iter(sl.RelationDict())) is sl.RelationDict.RelationDictKeyIterator
    with pytest.raises(TypeError):
        sl.RelationDict.RelationDictKeyIterator()


def test_iterator_keeps_its_dictionary_alive(sl):
    d = sl.RelationDict({"p": 1, "q": 2})
    before = sys.getrefcount(d)
    it = iter(d)
    assert sys.getrefcount(d) == before + 1
    assert next(it) == "p"
    del d
    gc.collect()
    filler = [sl.RelationDict({"x" * 40: 0}) for _ in range(100)]  # noqa: F841 (reuses freed memory, if any)
    assert list(it) == ["q"]
    d = sl.RelationDict({"p": 1})
    before = sys.getrefcount(d)
    it = iter(d)
    del it
    assert sys.getrefcount(d) == before


def test_pickle_form_and_round_trips(sl, g):
    G = g.GoalDerivation
    d = sl.RelationDict({"p": 1}, 2, True, {G.plain, G.satisfied})
    cls, args = d.__reduce__()
    assert cls is sl.RelationDict
    assert args == ({"p": 1}, 2, True, {G.plain, G.satisfied})
    assert [type(a) for a in args] == [dict, int, bool, set]
    for copied in (pickle.loads(pickle.dumps(d)), copy.copy(d), copy.deepcopy(d)):
        assert type(copied) is sl.RelationDict and copied is not d
        assert (copied.arity, copied.max_goal_level, copied.support_literals, copied.goal_derivations) == args
    big = sl.RelationDict({f"r{i:03}": i for i in reversed(range(200))})
    assert pickle.loads(pickle.dumps(big)).items() == big.items()
