"""BatchEncoding: defaults, read-only properties, the native-record rule and the view checks."""

import gc

import numpy as np
import pytest


def build(g, kind, node_types, edge_types=()):
    b = g.BatchBuilder()
    b.set_graph_kind(kind)
    for t in node_types:
        b.add_nodes(t, 2)
    for src, rel, dst in edge_types:
        b.add_edge(src, rel, dst, 0, 1)
    return b.build()


def test_default_encoding(g):
    enc = g.BatchEncoding()
    assert (enc.num_graphs, enc.num_nodes, enc.num_edges, enc.graph_kind) == (0, 0, 0, "")
    assert (enc.node_types, enc.edge_types, enc.graph_attrs, enc.node_feature_dims) == ([], [], {}, {})
    assert enc.schema.version == 1 and len(enc.schema_flags) == 0


def test_properties_of_a_built_batch(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.set_schema_flag("z", True)
    b.set_schema_flag("a", False)
    b.add_nodes("obj", 2)
    b.add_node_features("obj", "x", np.zeros((2, 5), np.float32))
    b.add_nodes("atom", 1)
    b.add_node_features("atom", "x", np.zeros((1, 2), np.float32))
    b.add_edges("atom", "on", "obj", np.array([0, 0]), np.array([0, 1]))
    b.add_edge("obj", "near", "obj", 1, 0)
    enc = b.build()
    assert (enc.num_graphs, enc.num_nodes, enc.num_edges, enc.graph_kind) == (1, 3, 3, "hetero")
    assert enc.node_types == ["obj", "atom"]
    assert enc.edge_types == [("atom", "on", "obj"), ("obj", "near", "obj")]
    assert list(enc.node_feature_dims.items()) == [("obj", 5), ("atom", 2)]
    assert enc.schema_flags.items_list() == [("a", False), ("z", True)]
    assert enc.node_feature_dims_view().as_dict() == {"obj": 5, "atom": 2}


def test_containers_are_new_on_every_read(g):
    enc = build(g, "homo", ["t"])
    enc.graph_attrs["k"] = 1
    enc.node_feature_dims["t"] = 9
    enc.node_types.append("u")
    assert enc.graph_attrs == {} and "t" not in enc.node_feature_dims and enc.node_types == ["t"]
    assert enc.graph_attrs is not enc.graph_attrs


@pytest.mark.parametrize("name", ["num_graphs", "num_nodes", "num_edges", "node_types", "edge_types",
                                  "graph_kind", "schema", "schema_flags", "node_feature_dims", "graph_attrs"])
def test_properties_are_read_only(g, name):
    with pytest.raises(AttributeError):
        setattr(g.BatchEncoding(), name, None)


def test_schema_is_a_reference_that_keeps_the_encoding_alive(g):
    enc = build(g, "homo", ["t"])
    schema = enc.schema
    assert enc.schema.node_types == ["t"]
    del enc
    gc.collect()
    assert schema.node_types == ["t"]


def test_views_keep_the_encoding_alive(g):
    b = g.BatchBuilder()
    b.set_schema_flag("f", True)
    b.add_nodes("t", 1)
    b.add_node_features("t", "x", np.zeros((1, 4), np.float32))
    enc = b.build()
    flags, dims = enc.schema_flags, enc.node_feature_dims_view()
    del enc, b
    gc.collect()
    assert flags.as_dict() == {"f": True} and dims.as_dict() == {"t": 4}
    assert type(flags) is type(g.Schema().flags_view())


@pytest.mark.parametrize(
    "kind, node_types, edge_types, method, message",
    [
        ("", [], [], "as_hetero", "BatchEncoding graph_kind mismatch: expected 'hetero'"),
        ("homo", ["t"], [], "as_hetero", "BatchEncoding graph_kind mismatch: expected 'hetero'"),
        ("", [], [], "as_homo", "BatchEncoding graph_kind mismatch: expected 'homo' or 'flat'"),
        ("hetero", ["t"], [], "as_homo", "BatchEncoding graph_kind mismatch: expected 'homo' or 'flat'"),
        ("flat", ["a", "b"], [], "as_homo",
         "BatchEncoding.as_homo\\(\\) expects schema with at most one node type and one edge type"),
        ("homo", ["t"], [("t", "r", "t"), ("t", "s", "t")], "as_homo",
         "BatchEncoding.as_homo\\(\\) expects schema with at most one node type and one edge type"),
    ],
)
def test_view_factories_check_kind_and_schema(g, kind, node_types, edge_types, method, message):
    enc = build(g, kind, node_types, edge_types)
    with pytest.raises(ValueError, match=f"^{message}$"):
        getattr(enc, method)()


@pytest.mark.parametrize(
    "entry, call",
    [
        ("schema_flags_view", lambda cls, s: cls.schema_flags_view(s)),
        ("node_feature_dims_view", lambda cls, s: cls.node_feature_dims_view(s)),
        ("schema_flags", lambda cls, s: cls.schema_flags.fget(s)),
        ("graph_attrs", lambda cls, s: cls.graph_attrs.fget(s)),
        ("as_hetero", lambda cls, s: cls.as_hetero(s)),
        ("as_homo", lambda cls, s: cls.as_homo(s)),
        ("has_field", lambda cls, s: cls.has_field(s, "w")),
        ("get_field", lambda cls, s: cls.get_field(s, "w")),
        ("as_dict", lambda cls, s: cls.as_dict(s)),
        ("as_pyg", lambda cls, s: cls.as_pyg(s)),
    ],
)
@pytest.mark.parametrize("make_self", [lambda g: 5, lambda g: g.BatchEncoding.__new__(g.BatchEncoding),
                                       lambda g: g.BatchBuilder()])
def test_native_record_rule(g, entry, call, make_self):
    with pytest.raises(ValueError, match=f"^BatchEncoding.{entry} called with invalid instance$"):
        call(g.BatchEncoding, make_self(g))


def test_typed_entries_raise_type_error_for_a_wrong_self(g):
    with pytest.raises(TypeError):
        g.BatchEncoding.num_graphs.fget(5)
    with pytest.raises(TypeError):
        g.BatchEncoding.node_feature_dims.fget(g.BatchBuilder())
    with pytest.raises(TypeError):
        g.BatchEncoding.schema_fingerprint(5)


def test_subclass_instances_hold_a_record(g):
    class Sub(g.BatchEncoding):
        pass

    s = Sub()
    assert s.num_graphs == 0 and s.graph_attrs == {} and len(s.schema_flags_view()) == 0


def test_class_attributes_and_free_attributes(g):
    assert g.BatchEncoding.__vantrel_map_view_methods__ == ("schema_flags_view", "node_feature_dims_view")
    enc = g.BatchEncoding()
    enc.note = "kept"
    assert enc.__dict__ == {"note": "kept"}
