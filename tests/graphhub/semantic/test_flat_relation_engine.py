"""SemanticFlatRelationEncoderEngine: vocabulary, tuples, targets, options, the builder road,
collation, validation and finalisation."""

import pytest

import vantrel._graphhub as _module
from .conftest import CLEAR, HANDEMPTY, ON, PICKUP, UNSTACK, builder_road, pyg

torch = pytest.importorskip("torch")
from vantrel.encoders.flat_data import flat_relation_data_from_pyg  # noqa: E402

FLAT_FIELDS = ("flat_num_tuples", "flat_num_args", "flat_tuple_relation", "flat_tuple_arg_start", "flat_tuple_args",
               "flat_relation_counts", "num_targets", "target_index", "target_source")


def decoded(g, enc):
    return flat_relation_data_from_pyg(pyg(g, enc), schema_fingerprint=0)


def observable(g, enc):
    """Everything a caller can read of an encoding, as plain Python values."""
    data = pyg(g, enc)
    node = data["node"]
    out = {
        "num_graphs": enc.num_graphs, "graph_kind": enc.graph_kind, "node_types": enc.node_types,
        "edge_types": enc.edge_types, "flags": dict(enc.schema_flags), "graph_attrs": enc.graph_attrs,
        "dims": enc.node_feature_dims, "object_names": getattr(data, "object_names", None),
        "x": node.x.tolist(), "ptr": node.ptr.tolist(), "node_names": getattr(node, "node_names", None),
    }
    for key in FLAT_FIELDS:
        if key in data._global_store:
            out[key] = data[key].tolist()
    return out


def relation_args(g, enc):
    return {name: t.tolist() for name, t in decoded(g, enc).flat_relation_args.items() if t.numel()}


def test_blocksworld_default_encoding(g, bw):
    e = bw.engine()
    enc = e.encode(bw.state())
    assert (enc.graph_kind, enc.num_graphs, enc.node_types, enc.edge_types) == ("flat", 1, ["node"], [])
    assert dict(enc.schema_flags) == {"flat_relations": True, "semantic_flat_relation": True}
    names = e.relation_names
    assert names[:6] == ["on", "ontable", "clear", "holding", "block", "on[g]"]
    assert {"on[g][sat]", "on[hist]", "_history_link_", "action:unstack"} <= set(names)
    assert "handempty" not in names  # nullary relations are dropped by default
    arities = e.relation_encoded_arities
    assert e.relation_arities == arities
    offsets = e.relation_slot_role_offsets
    assert offsets == [sum(arities[:i]) for i in range(len(arities) + 1)]
    assert len(e.relation_slot_roles) == offsets[-1]
    assert e.slot_role_names == ["object", "target", "predicate", "zarn", "state", "history"]
    assert e.relation_sources[names.index("on[g]")] == "goals"
    assert e.relation_logical_arities[names.index("on[hist]")] == 2 and arities[names.index("on[hist]")] == 3

    assert relation_args(g, enc) == {
        "on": [[0, 1]], "ontable": [[1], [2]], "clear": [[0], [2]], "block": [[0], [1], [2]],
        "on[g]": [[1, 2]], "ontable[g]": [[2]], "ontable[g][sat]": [[2]],
        "action:unstack": [[0, 1]], "action:pickup": [[2]],
    }
    seen = observable(g, enc)
    assert [names[r] for r in seen["flat_tuple_relation"]] == [
        "on", "ontable", "ontable", "clear", "clear", "block", "block", "block", "on[g]", "ontable[g]",
        "ontable[g][sat]", "action:unstack", "action:pickup"]
    assert seen["flat_tuple_args"] == [0, 1, 1, 2, 0, 2, 0, 1, 2, 1, 2, 2, 2, 0, 1, 2]
    assert seen["x"] == [[1.0, 0, 0, 0, 0, 0]] * 3
    assert seen["node_names"] == [["a", "b", "c"]] and seen["object_names"] == [["a", "b", "c"]]
    assert seen["flat_relation_counts"][0][names.index("block")] == 3
    assert seen["num_targets"] == [0] and seen["target_index"] == []
    assert enc.graph_attrs["flat_relation_names"] == names


def test_empty_batch(g, bw):
    enc = bw.engine().encode_batch([])
    assert (enc.num_graphs, enc.graph_kind) == (0, "flat")
    assert enc.graph_attrs["flat_slot_role_names"][0] == "object"


@pytest.mark.parametrize("bad", [lambda g, x: [x, {"a": 1}], lambda g, x: x, lambda g, x: "xs"])
def test_encode_batch_takes_a_sequence_of_inputs_only(g, bw, bad):
    with pytest.raises(TypeError):
        bw.engine().encode_batch(bad(g, bw.state()))


def test_encode_with_none_for_a_builder_is_refused(g, bw):
    with pytest.raises(TypeError):
        bw.engine().encode(bw.state(), None)


def varied_states(bw):
    return [
        bw.state(),
        bw.state(objects=("a", "b", "c", "d"), facts=[(ON, [3, 0]), (CLEAR, [3]), (HANDEMPTY, []), (ON, [3, 0])],
                 goals=[(ON, [0, 3], True)], actions=[(UNSTACK, [3, 0])],
                 subgoal_layers=[[(CLEAR, [0], True)], [(ON, [1, 2], True)]],
                 history=[(0, [(CLEAR, [3], True)]), (3, [(ON, [3, 0], True)]), (9, [(ON, [0, 1], True)])],
                 history_max_steps=5),
        bw.state(objects=(), facts=[(HANDEMPTY, [])], goals=[], actions=[]),
        bw.state(objects=("z",), facts=[], goals=[(CLEAR, [0], True)], actions=[(PICKUP, [0])],
                 history=[(1, [])]),
    ]


RICH = dict(max_goal_level=1, support_literals=True, goal_derivations=["plain", "sat", "unsat", "+", "-"],
            target_sources=["actions", "goals", "subgoals", "states", "history"], ignore_zero_arity_relations=False,
            include_zarn_edges=True, use_predicate_virtual_nodes=True, pack_relation_args_relation_major=True)


@pytest.mark.parametrize("config", [{}, RICH, dict(RICH, use_predicate_virtual_nodes=False, export_node_names=False)],
                         ids=["default", "rich", "rich-shared-anchor"])
def test_builder_road_equals_encode_batch(g, bw, config):
    e = bw.engine(**config)
    xs = varied_states(bw)
    batch = e.encode_batch(xs)
    road = builder_road(g, e, xs, "flat")
    e.finalize_batch_encoding(road)
    assert observable(g, road) == observable(g, batch)
    e.finalize_batch_encoding(road)
    assert observable(g, road) == observable(g, batch)

    data = decoded(g, batch)
    node_graph = data["node"].batch
    args = data.flat_tuple_args
    arg_graph = torch.repeat_interleave(data.flat_tuple_batch, torch.tensor(e.relation_encoded_arities)[
        data.flat_tuple_relation])
    assert torch.equal(node_graph[args], arg_graph)  # every argument is a node of its own graph
    assert torch.equal(node_graph[data.target_index], torch.repeat_interleave(
        torch.arange(len(xs)), data.num_targets))


@pytest.mark.skipif(not hasattr(_module, "batch_encodings"), reason="batch_encodings is not built yet")
@pytest.mark.parametrize("config", [{}, RICH], ids=["default", "rich"])
def test_collated_single_encodings_equal_encode_batch(g, bw, config):
    e = bw.engine(**config)
    xs = varied_states(bw)
    assert observable(g, g.batch_encodings([e.encode(x) for x in xs])) == observable(g, e.encode_batch(xs))


@pytest.mark.skipif(not hasattr(_module.BatchEncoding, "as_pyg"), reason="BatchEncoding.as_pyg is not built yet")
def test_blocksworld_end_to_end_through_as_pyg(g, bw):
    from torch_geometric.data import Batch, Data

    e = bw.engine(**RICH)
    xs = varied_states(bw)
    one = e.encode(xs[1]).as_pyg()
    assert isinstance(one, Data) and one.num_nodes == e.encode(xs[1]).num_nodes
    assert one.flat_relation_names == e.relation_names
    assert one.flat_relation_args["on"].tolist() == [[3, 0]]
    many = e.encode_batch(xs).as_pyg()
    assert isinstance(many, Batch)
    arity = torch.tensor(e.relation_encoded_arities)[many.flat_tuple_relation]
    assert torch.equal(many.batch[many.flat_tuple_args], torch.repeat_interleave(many.flat_tuple_batch, arity))


@pytest.mark.parametrize(
    "change,message",
    [
        (lambda g, x: setattr(x, "state_facts", [x.state_facts[0], g.SemanticAtom(99, [0])]),
         "state_facts[1] has predicate index 99 but the engine has 6 predicates"),
        (lambda g, x: setattr(x, "goals", [g.SemanticLiteral(g.SemanticAtom(ON, [0]))]),
         "goals[0] has 1 arguments but predicate 'on' has arity 2"),
        (lambda g, x: setattr(x, "actions", [x.actions[0], g.SemanticGroundAction(UNSTACK, [0, 7])]),
         "actions[1] argument 1 is object index 7 but the input has 3 objects"),
        (lambda g, x: setattr(x, "actions", [g.SemanticGroundAction(4, [])]),
         "actions[0] has action index 4 but the engine has 4 actions"),
        (lambda g, x: setattr(x, "actions", [g.SemanticGroundAction(PICKUP, [0, 1])]),
         "actions[0] has 2 arguments but action 'pickup' has arity 1"),
        (lambda g, x: setattr(x, "goals", [g.SemanticLiteral(g.SemanticAtom(ON, [0, 1]), False)]),
         "negative literal at goals[0] requires support_literals=True"),
        (lambda g, x: setattr(x, "subgoal_layers", [[], [g.SemanticLiteral(g.SemanticAtom(CLEAR, [-1]))]]),
         "subgoal_layers[1][0] argument 0 is object index -1 but the input has 3 objects"),
        (lambda g, x: setattr(x, "history", [g.SemanticHistoryEntry(-2, [])]), "history[0] has negative dt -2"),
        (lambda g, x: setattr(x, "history",
                              [g.SemanticHistoryEntry(1, [g.SemanticLiteral(g.SemanticAtom(ON, [0, 9]))])]),
         "history[0].literals[0] argument 1 is object index 9 but the input has 3 objects"),
        (lambda g, x: setattr(x, "history_max_steps", -1), "history_max_steps must be non-negative (got -1)"),
    ],
)
def test_invalid_input_is_refused_before_anything_is_written(g, bw, change, message):
    e = bw.engine()
    b = g.BatchBuilder()
    e.encode(bw.state(), b)
    b.next_graph()
    before = observable_builder(g, b)
    x = bw.state()
    change(g, x)
    with pytest.raises(ValueError) as info:
        e.encode(x, b)
    assert str(info.value) == "SemanticFlatRelationEncoderEngine: " + message
    with pytest.raises(ValueError):
        e.encode_batch([bw.state(), x])
    assert observable_builder(g, b) == before
    e.encode(bw.state(), b)  # the builder is still usable
    b.next_graph()
    assert b.build().num_graphs == 2


def test_a_state_written_into_an_open_graph_that_holds_one_is_refused(g, bw):
    e = bw.engine()
    b = g.BatchBuilder()
    e.encode(bw.state(), b)
    before = observable_builder(g, b)
    with pytest.raises(ValueError, match="call next_graph"):
        e.encode(bw.state(), b)
    assert observable_builder(g, b) == before


def observable_builder(g, b):
    b.set_graph_kind("flat")
    enc = b.build()
    return observable(g, enc) if enc.num_graphs else enc.num_graphs


@pytest.mark.parametrize(
    "config,message",
    [
        (dict(max_goal_level=4), "max_goal_level 4 exceeds the supported maximum 3"),
        (dict(max_goal_level=2**64 - 1), "max_goal_level 18446744073709551615 exceeds the supported maximum 3"),
        (dict(target_symbol_prefix=""), "target_symbol_prefix '' must be non-empty and contain neither '/' nor '|'"),
        (dict(zarn_nn_edge_pos="a/b"), "zarn_nn_edge_pos 'a/b' must be non-empty and contain neither '/' nor '|'"),
        # A NUL would end the relation name's key when a stored batch is read back.
        (dict(zarn_nn_edge_pos="a\x00b"), "zarn_nn_edge_pos 'a\\x00b' must not contain a NUL character"),
        (dict(target_sources=["actions"], target_symbol_prefix="action:"),
         "relation name 'action:pickup' is produced twice"),
    ],
)
def test_construction_errors(g, bw, config, message):
    with pytest.raises(ValueError) as info:
        bw.engine(**config)
    assert str(info.value) == "SemanticFlatRelationEncoderEngine: " + message


@pytest.mark.parametrize(
    "predicates,message",
    [
        ([("fluent", "on", 2), ("fluent", "on[g]", 2)], "relation name 'on[g]' is produced twice"),
        ([("fluent", "a|b", 1)], "predicate name 'a|b' must be non-empty and contain neither '/' nor '|'"),
        ([("fluent", "a\x00b", 1)], "predicate name 'a\\x00b' must not contain a NUL character"),
        ([("fluent", "p", -1)], "predicate 'p' has negative arity -1"),
    ],
)
def test_bad_predicate_specs_are_refused(g, predicates, message):
    specs = [g.SemanticPredicateSpec(getattr(g.SemanticPredicateCategory, c), n, a) for c, n, a in predicates]
    with pytest.raises(ValueError) as info:
        g.SemanticFlatRelationEncoderEngine(specs, [])
    assert str(info.value) == "SemanticFlatRelationEncoderEngine: " + message


def test_targets_of_every_source(g, bw):
    e = bw.engine(target_sources=["actions", "goals", "subgoals", "states", "history"], max_goal_level=1)
    x = bw.state(subgoal_layers=[[(CLEAR, [1], True)], [(CLEAR, [0], True)]],
                 history=[(2, [(ON, [0, 1], True)]), (7, [])], history_max_steps=4)
    enc = e.encode(x)
    assert enc.graph_attrs["target_names"] == [
        "(unstack a b)", "(pickup c)", "[+](on b c)[g]", "[+](ontable c)[g]", "[+](clear b)[sg]", "state",
        "history:2"]
    seen = observable(g, enc)
    # objects a b c, the kept history entry, then one node per target but the history one
    assert seen["node_names"] == [["a", "b", "c", "history:2", "target:(unstack a b)", "target:(pickup c)",
                                   "target:[+](on b c)[g]", "target:[+](ontable c)[g]", "target:[+](clear b)[sg]",
                                   "target:state"]]
    assert seen["target_index"] == [4, 5, 6, 7, 8, 9, 3] and seen["target_source"] == [0, 0, 1, 1, 2, 3, 4]
    assert [row.index(1.0) for row in seen["x"]] == [0, 0, 0, 5, 1, 1, 1, 1, 1, 1]
    args = relation_args(g, enc)
    assert args["target:unstack"] == [[4, 0, 1]] and args["target:pickup"] == [[5, 2]]
    assert args["target:on[g]"] == [[6, 1, 2]] and args["target:clear[sg]"] == [[8, 1]]
    assert args["target:state"] == [[9, 0], [9, 1], [9, 2]]
    assert args["on[hist]"] == [[3, 0, 1]] and "_history_link_" not in args
    assert args["clear[sg]"] == [[1]] and "clear[sg][sat]" not in args


@pytest.mark.parametrize(
    "config,expected",
    [
        (dict(ignore_zero_arity_relations=False, use_predicate_virtual_nodes=True),
         {"handempty": ([2], [[3]]), "nodes": ["a", "b", "c", "pred:handempty"]}),
        (dict(ignore_zero_arity_relations=False),
         {"handempty": ([3], [[3]]), "nodes": ["a", "b", "c", "![nullary_symbol]!"]}),
        (dict(include_zarn_edges=True),
         {"_zarn_nn_": ([3, 0], [[3, 0], [3, 1], [3, 2]]), "nodes": ["a", "b", "c", "![nullary_symbol]!"]}),
    ],
)
def test_zero_arity_relations_and_anchors(g, bw, config, expected):
    e = bw.engine(**config)
    enc = e.encode(bw.state())
    nodes = expected.pop("nodes")
    assert observable(g, enc)["node_names"] == [nodes]
    args = relation_args(g, enc)
    for name, (roles, tuples) in expected.items():
        r = e.relation_names.index(name)
        offsets = e.relation_slot_role_offsets
        assert e.relation_slot_roles[offsets[r]:offsets[r + 1]] == roles
        assert args[name] == tuples


def test_literals_derivations_statics_and_history(g, bw):
    e = bw.engine(support_literals=True, include_static=False, goal_derivations=["unsat", "sat"],
                  max_goal_level=1)
    x = bw.state(goals=[(ON, [1, 2], True), (ON, [0, 1], False), (CLEAR, [0], False)],
                 subgoal_layers=[[(HANDEMPTY, [], True)]],
                 history=[(0, [(CLEAR, [0], False)]), (1, [(ON, [0, 1], True)])])
    names = e.relation_names
    assert "block" not in names and "[-]on[g][unsat]" in names and "on[g]" not in names
    assert "handempty[sg][sat]" not in names  # nullary and not anchored
    args = relation_args(g, enc := e.encode(x))
    assert args["[+]on[g][unsat]"] == [[1, 2]]
    assert args["[-]on[g][unsat]"] == [[0, 1]]  # on(a, b) holds, so "not on(a, b)" is unsatisfied
    assert args["[-]clear[g][unsat]"] == [[0]]
    assert args["[-]clear[hist]"] == [[3, 0]] and args["[+]on[hist]"] == [[4, 0, 1]]
    assert args["_history_link_"] == [[3, 4]]
    assert all(not name.startswith("block") for name in enc.graph_attrs["flat_relation_names"])


def test_relation_major_packing_sorts_tuples_stably(g, bw):
    x = varied_states(bw)[1]
    plain, packed = bw.engine(**dict(RICH, pack_relation_args_relation_major=False)), bw.engine(**RICH)
    a, b = observable(g, plain.encode(x)), observable(g, packed.encode(x))
    assert b["flat_tuple_relation"] == sorted(a["flat_tuple_relation"])
    assert relation_args(g, plain.encode(x)) == relation_args(g, packed.encode(x))
    assert b["flat_tuple_arg_start"][0] == 0 and b["flat_num_args"] == a["flat_num_args"]


def test_finalize_is_add_only_and_checks_the_batch(g, bw):
    e = bw.engine()
    enc = e.encode(bw.state())
    before = observable(g, enc)
    e.finalize_batch_encoding(enc)
    assert observable(g, enc) == before

    empty = g.BatchEncoding()
    e.finalize_batch_encoding(empty)
    assert (empty.graph_kind, empty.schema_flags["flat_relations"]) == ("flat", True)

    b = g.BatchBuilder()
    b.set_graph_kind("hetero")
    b.add_nodes("object", 1)
    with pytest.raises(ValueError, match=r"finalize_batch_encoding expects graph_kind 'flat' \(got 'hetero'\)"):
        e.finalize_batch_encoding(b.build())
    other = bw.engine(max_goal_level=1).encode(bw.state())
    with pytest.raises(ValueError, match="encoded with .* relations, the engine has"):
        e.finalize_batch_encoding(other)


@pytest.mark.parametrize(
    "tamper,message",
    [
        (lambda d: setattr(d, "flat_tuple_relation", d.flat_tuple_relation + 1000), "ids outside"),
        (lambda d: setattr(d, "flat_tuple_arg_start", d.flat_tuple_arg_start + 1), "does not match"),
        (lambda d: setattr(d, "flat_tuple_args", d.flat_tuple_args + 100), "node indices outside"),
        (lambda d: setattr(d, "flat_relation_encoded_arities", d.flat_relation_encoded_arities[:-1]), "disagree"),
    ],
)
def test_decoder_refuses_tuples_that_do_not_match_the_tables(g, bw, tamper, message):
    data = pyg(g, bw.engine().encode(bw.state()))
    tamper(data)
    with pytest.raises(ValueError, match=message):
        flat_relation_data_from_pyg(data, schema_fingerprint=1)


def test_decoder_only_tags_a_batch_without_tables(g, bw):
    b = g.BatchBuilder()
    bw.engine().encode(bw.state(), b)
    data = flat_relation_data_from_pyg(b.build_pyg(), schema_fingerprint=5)
    assert data.schema_fingerprint == 5 and "flat_relation_args" not in data._global_store
