"""repr() and str() of an encoding."""

import numpy as np


def test_default_encoding(g):
    e = g.BatchEncoding()
    assert repr(e) == ("BatchEncoding(graph_kind='', num_graphs=0, num_nodes=0, num_edges=0, node_types=[], "
                       "edge_types=[], fields=[], python_attrs=[], device=None)")
    assert str(e) == ("BatchEncoding(graph_kind=, num_graphs=0, num_nodes=0, num_edges=0, node_types=[], "
                      "edge_types=[], fields=[], python_attrs=[], device=None)")


def test_summary_of_a_batch(g):
    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.register_field("f", {"dtype": "i64", "mode": "ragged_cat"})
    b.add_nodes("a'b", 2)
    b.add_nodes("c\\d", 1)
    b.add_edges("a'b", "r", "c\\d", np.array([0, 1]), np.array([0, 0]))
    b.set_field("f", [1])
    enc = b.build()
    enc.note = 1
    enc.__dict__.update({"f": "shadowed", "x": 2, 7: "non-str key", "__vantrel_collate_spec__": {}})
    enc.to("cpu")
    assert repr(enc) == (
        "BatchEncoding(graph_kind='hetero', num_graphs=1, num_nodes=3, num_edges=2, node_types=['a\\'b', 'c\\\\d'], "
        "edge_types=[('a\\'b', 'r', 'c\\\\d')], fields=['f', 'f_ptr'], python_attrs=['7', 'note', 'x'], "
        "device='cpu')")
    assert str(enc) == (
        "BatchEncoding(graph_kind=hetero, num_graphs=1, num_nodes=3, num_edges=2, node_types=[a'b, c\\d], "
        "edge_types=[(a'b, r, c\\d)], fields=[f, f_ptr], python_attrs=[7, note, x], device=cpu)")
