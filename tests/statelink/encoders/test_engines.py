"""The surface of the colour, hypergraph and flat-relation engines: which forms Python reaches,
the views they hand out and how long everything lives, relation names as the formatter forms
them, and the flat engines' finalisation."""

import gc
import pickle

import pytest

from ...graphhub.semantic.conftest import encoding_values
from ..conftest import load_task


@pytest.fixture
def domain(blocksworld):
    return blocksworld.problem.get_domain()


@pytest.fixture
def goals(sl, blocksworld):
    return sl.GoalInputs(blocksworld.fluent_goals)


def refused_forms(sl, g, blocksworld, domain, goals, wrapped):
    s, actions = blocksworld.initial_state, blocksworld.actions_from(blocksworld.initial_state)
    hgraph, color, flat = sl.HGraphEncoderEngine(domain), sl.ColorEncoderEngine(domain), sl.FlatRelationEncoderEngine(domain)
    b = g.BatchBuilder()
    return {
        "hgraph goals without actions": lambda: hgraph.encode(s, goals),
        "domain by keyword": lambda: sl.ColorEncoderEngine(domain=domain),
        "formatter instance": lambda: sl.RelationFormatter(),
        "None state": lambda: hgraph.encode(None),
        "None goals": lambda: hgraph.encode(s, None, []),
        "None builder": lambda: flat.encode(s, None),
        "None engine": lambda: sl.HGraphMutableStreamEncoder(None),
        "None inside actions": lambda: hgraph.encode(s, goals, [actions[0], None]),
        "wrapped state": lambda: color.encode(wrapped.state),
        "history_max_steps 2**31": lambda: hgraph.encode(s, goals, [], [], 2**31),
        "history_max_steps 1.5": lambda: flat.encode_batch([s], history_max_steps=1.5),
        "engine of another family": lambda: sl.ColorStreamEncoder(hgraph),
        "dt as float": lambda: hgraph.encode(s, goals, [], [(1.0, [])]),
        "text as actions": lambda: flat.encode(s, "abc"),
        "config of another family": lambda: sl.HGraphEncoderEngine(domain, sl.ColorEncoderConfig()),
        "builder form with a batch": lambda: color.encode(s, goals, b, b),
    }


def test_refused_forms_raise_type_error(sl, g, blocksworld, domain, goals, wrapped):
    for name, call in refused_forms(sl, g, blocksworld, domain, goals, wrapped).items():
        with pytest.raises(TypeError):
            call()
        assert name


@pytest.mark.parametrize("engine", ["ColorEncoderEngine", "HGraphEncoderEngine", "FlatRelationEncoderEngine"])
def test_batch_states_none_reaches_the_bundle_parser(sl, domain, engine):
    with pytest.raises(TypeError) as info:
        getattr(sl, engine)(domain).encode_batch(None)
    assert str(info.value) == "encode_batch expects a state or an iterable of states"


def test_forms_that_pass_empty_parts(g, sl, blocksworld, domain, goals):
    s = blocksworld.initial_state
    hgraph = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(support_literals=True))
    plain = encoding_values(g, hgraph.encode(s, goals, []))
    # The history form with an empty history and no limit encodes what the plain form encodes.
    assert encoding_values(g, hgraph.encode(s, goals, [], [], None)) == plain
    stream = sl.HGraphMutableStreamEncoder(hgraph)
    stream.append(s, goals, [], [], 5)
    assert encoding_values(g, stream.flush()) == encoding_values(g, hgraph.encode_batch([s], goals=[list(goals.fluent_goals)]))
    assert not hasattr(sl.ColorEncoderEngine(domain), "config")
    with pytest.raises(ValueError, match="^Color batch encoding does not support explicit action payloads$"):
        sl.ColorEncoderEngine(domain).encode_batch([s], actions=[blocksworld.actions_from(s)])
    assert sl.ColorEncoderEngine(domain).encode_batch([s], actions=[[]]).num_graphs == 1


def test_builder_forms_leave_the_builder_to_its_caller(g, sl, blocksworld, domain):
    s = blocksworld.initial_state
    for engine in (sl.ColorEncoderEngine(domain), sl.HGraphEncoderEngine(domain), sl.FlatRelationEncoderEngine(domain)):
        b = g.BatchBuilder()
        assert engine.encode(s, b) is None
        b.set_graph_kind("flat")  # no kind was set: any may follow
        assert b.build().num_graphs == 1


def test_finalisation(g, sl, blocksworld, domain):
    flat = sl.FlatRelationEncoderEngine(domain)
    encoded = flat.encode(blocksworld.initial_state)
    assert encoded.graph_attrs["flat_relation_names"] == flat.relation_names
    before = encoding_values(g, encoded)
    assert flat.finalize_batch_encoding(encoded) is None
    assert encoding_values(g, encoded) == before
    with pytest.raises(ValueError, match="finalize_batch_encoding expects graph_kind 'flat'"):
        flat.finalize_batch_encoding(sl.HGraphEncoderEngine(domain).encode(blocksworld.initial_state))
    with pytest.raises(TypeError):
        flat.finalize_batch_encoding(None)


def test_views_of_the_engine(g, sl, domain, blocksworld):
    engine = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(max_goal_level=1, support_literals=True))
    before = encoding_values(g, engine.encode(blocksworld.initial_state))
    config = engine.config
    config.symbol_type_id = "written"
    assert engine.config.symbol_type_id == "written"
    # A snapshot: what the engine encodes does not change.
    assert encoding_values(g, engine.encode(blocksworld.initial_state)) == before
    flat = sl.FlatRelationEncoderEngine(domain)
    names = flat.relation_names
    names.append("changed")
    assert flat.relation_names == names[:-1] and flat.relation_names is not flat.relation_names
    d = flat.relation_dict
    assert dict(d.items()) == dict(zip(flat.relation_names, flat.relation_arities))
    assert (d.max_goal_level, d.support_literals, d.goal_derivations) == (
        0, False, {g.GoalDerivation.plain, g.GoalDerivation.satisfied})


def test_relation_names_as_the_formatter_forms_them(g, sl, blocksworld, domain):
    F, D = sl.RelationFormatter, g.GoalDerivation
    on = [p for p in domain.get_fluent_predicates() if p.get_name() == "on"][0]
    plain = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(max_goal_level=1))
    assert F.format_predicate(on, goal_level=1, satisfaction=D.satisfied) in plain.relation_dict
    assert F.format_predicate(on, goal_level=1) in plain.relation_dict
    literals = sl.HGraphEncoderEngine(domain, sl.HGraphEncoderConfig(max_goal_level=1, support_literals=True))
    name = F.format_predicate(on, goal_level=1, satisfaction=D.satisfied, polarity=False)
    assert name.startswith("[-]on") and name in literals.relation_dict


def test_relation_dict_iterator_survives_update_relations(sl, domain):
    engine = sl.HGraphEncoderEngine(domain)
    names = list(engine.relation_dict)
    it = iter(engine.relation_dict)
    first = next(it)
    added = {"aaa_first": 1, names[0] + "~": 1, "zzz_last": 3}
    engine.update_relations(sl.RelationDict(added))
    assert list(it) == [n for n in sorted(set(names) | set(added), key=str.encode) if n.encode() > first.encode()]
    with pytest.raises(ValueError):
        engine.update_relations(sl.RelationDict({"zzz_last": 1}))
    assert engine.relation_dict["zzz_last"] == 3
    assert pickle.loads(pickle.dumps(engine.relation_dict)).arity == engine.relation_dict.arity


def test_everything_outlives_the_domain_it_was_made_from(g, sl):
    """An engine copies its vocabulary: once the first parse with its problem, search and
    states is gone, it encodes a second parse's states; its stream entries, config and relation
    dictionary outlive every Mimir object, and a dictionary keeps its engine alive."""
    first = load_task("blocksworld", depth=1)
    engine = sl.HGraphEncoderEngine(first.problem.get_domain(), sl.HGraphEncoderConfig(support_literals=True))
    stream = sl.HGraphMutableStreamEncoder(engine)
    stream.append(first.initial_state, sl.GoalInputs(first.fluent_goals), [])
    expected = encoding_values(g, engine.encode(first.initial_state))
    del first
    gc.collect()
    second = load_task("blocksworld", depth=1)
    assert encoding_values(g, engine.encode(second.initial_state)) == expected
    config, relations = engine.config, engine.relation_dict
    del engine, second
    gc.collect()
    assert stream.flush().num_graphs == 1
    assert config.support_literals is True and len(relations) > 0
    del stream, config
    gc.collect()
    assert "on" in relations and relations.support_literals is True
