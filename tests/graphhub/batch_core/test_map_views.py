"""Read-only map views over schema flags and node feature dimensions."""

import gc

import numpy as np
import pytest


def flags_view(g, keys):
    b = g.BatchBuilder()
    for k in keys:
        b.set_schema_flag(key=k, value=k != "B")
    return b.schema_flags_view()


def dims_view(g, keys):
    b = g.BatchBuilder()
    for i, k in enumerate(keys):
        b.add_node_features(k, "x", np.zeros((1, i + 1), dtype=np.float32))
    return b.node_feature_dims_view()


@pytest.fixture(params=["flags", "dims"])
def make_view(request, g):
    return lambda keys: (flags_view if request.param == "flags" else dims_view)(g, keys)


def test_empty_view(make_view):
    v = make_view([])
    assert len(v) == 0 and not v
    assert (v.keys_list(), v.values_list(), v.items_list(), v.as_dict()) == ([], [], [], {})
    assert list(v) == [] and list(v.items()) == []


@pytest.mark.parametrize(
    "maker, inserted, listed",
    [
        (flags_view, ["b", "a", "ab", "B"], ["B", "a", "ab", "b"]),
        (dims_view, ["pred", "obj", "atom"], ["pred", "obj", "atom"]),
    ],
)
def test_iteration_order_and_nested_views_agree(g, maker, inserted, listed):
    v = maker(g, inserted)
    assert v.keys_list() == listed and list(v) == listed
    assert list(v.keys()) == listed
    assert list(v.values()) == v.values_list()
    assert list(v.items()) == v.items_list() == list(v.as_dict().items())
    assert list(v.as_dict()) == listed
    assert len(v.keys()) == len(v.values()) == len(v.items()) == len(v) == len(listed)
    assert listed[0] in v.keys() and "zz" not in v.keys() and 5 not in v.keys()


def test_values_have_python_types(g):
    fv = flags_view(g, ["B", "a"])
    assert fv.items_list() == [("B", False), ("a", True)]
    assert all(type(x) is bool for x in fv.values_list()) and fv["a"] is True
    dv = dims_view(g, ["p", "q"])
    assert dv.as_dict() == {"p": 1, "q": 2} and type(dv["q"]) is int and dv.at("q") == 2


def test_lookups_of_missing_and_unusable_keys(g, make_view):
    v = make_view(["a"])
    sentinel = object()
    assert v.get("zz") is None and v.get(5, sentinel) is sentinel and v.get("a", sentinel) is not sentinel
    assert v.get(key="a") == v["a"]
    for key in (5, b"a", None, "\ud800"):
        assert key not in v and not v.contains(key)
        with pytest.raises(KeyError) as e:
            v.at(key)
        assert e.value.args == ("",)
    with pytest.raises(KeyError) as e:
        v["zz"]
    assert e.value.args == ("",)
    with pytest.raises(KeyError) as e:
        v.at("zz")
    assert e.value.args == ("",)
    # The base class subscript takes any key; the map-view class's only str keys.
    with pytest.raises(KeyError) as e:
        g.MapViewBase.__getitem__(v, 5)
    assert e.value.args == ("",)
    with pytest.raises(TypeError):
        v[5]


def test_keys_with_nul_and_non_ascii_text(g):
    v = flags_view(g, ["\u00e9t\u00e9", "a"])
    assert "\u00e9t\u00e9" in v and v["\u00e9t\u00e9"] is True
    assert "a\0" not in v


def test_classes(g):
    fv, dv = flags_view(g, []), dims_view(g, [])
    assert type(fv).__name__ == "_MapView_str_bool" and type(dv).__name__ == "_MapView_str_int"
    assert type(fv) is type(g.Schema().flags_view()) is g._MapView_str_bool
    assert (fv.key_type, fv.value_type, dv.key_type, dv.value_type) == (str, bool, str, int)
    for cls in (type(fv), type(dv)):
        assert issubclass(cls, g.MapViewBase)
        for name in ("KeyView", "ValueView", "ItemView", "KeyIterator", "ValueIterator", "ItemIterator"):
            assert hasattr(cls, name)
    for cls in (g.MapViewBase, type(fv), type(fv).KeyView, type(dv).ItemIterator):
        with pytest.raises(TypeError):
            cls()


def test_views_and_iterators_keep_their_owner_alive(g):
    b = g.BatchBuilder()
    v = b.schema_flags_view()
    b.set_schema_flag(key="b", value=True)
    del b
    gc.collect()
    assert v.items_list() == [("b", True)]

    items = flags_view(g, ["x", "y"]).items()
    it = iter(dims_view(g, ["p"]).values())
    gc.collect()
    assert list(items) == [("x", True), ("y", True)] and list(it) == [1]


def test_view_is_live(g):
    b = g.BatchBuilder()
    v = b.schema_flags_view()
    keys = v.keys()
    b.set_schema_flag(key="k", value=False)
    assert v.as_dict() == {"k": False} and list(keys) == ["k"] and len(keys) == 1


def test_exhausted_iterator_stays_exhausted(make_view):
    v = make_view(["a"])
    it = iter(v)
    assert iter(it) is it and next(it) == "a"
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)


def test_flag_iterator_survives_map_changes(g):
    b = g.BatchBuilder()
    for k in ("a", "b", "d"):
        b.set_schema_flag(key=k, value=True)
    v = b.schema_flags_view()
    it = iter(v)
    assert next(it) == "a"
    # Inserting rebalances the btree; the iterator resumes after the last key it gave.
    for k in ("c", "0", "aa") + tuple(f"z{i:03d}" for i in range(300)):
        b.set_schema_flag(key=k, value=True)
    rest = list(it)
    assert rest == [k for k in v.keys_list() if k > "a"]


def test_dims_iterator_survives_map_changes(g):
    b = g.BatchBuilder()
    b.add_node_features("p", "x", np.zeros((1, 1), dtype=np.float32))
    b.add_node_features("q", "x", np.zeros((1, 1), dtype=np.float32))
    v = b.node_feature_dims_view()
    it = iter(v.items())
    assert next(it) == ("p", 1)
    for i in range(200):
        b.add_node_features(f"t{i}", "x", np.zeros((1, 3), dtype=np.float32))
    rest = list(it)
    assert rest[0] == ("q", 1) and len(rest) == len(v) - 1
