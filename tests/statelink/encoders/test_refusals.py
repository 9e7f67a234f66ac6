"""What the Mimir-side engines refuse, and what they accept although it comes from elsewhere: a
domain's vocabulary decides, Mimir's objects must belong to the state's problem, and nothing is
dropped that would encode another goal."""

import pytest

from ...graphhub.semantic.conftest import encoding_values
from ..conftest import load_task

ENGINES = ["ColorEncoderEngine", "HGraphEncoderEngine", "FlatRelationEncoderEngine"]


@pytest.fixture(scope="module")
def second_parse():
    """Blocksworld parsed again from the same files: a domain and problem of their own."""
    return load_task("blocksworld", depth=1)


def engine_of(sl, g, name, domain, **config):
    config_class = {"ColorEncoderEngine": sl.ColorEncoderConfig, "HGraphEncoderEngine": sl.HGraphEncoderConfig,
                    "FlatRelationEncoderEngine": g.FlatRelationEncoderConfig}[name]
    return getattr(sl, name)(domain, config_class(**config))


def goals_of(sl, literals):
    goals = sl.GoalInputs()
    goals.extend(literals)
    return goals


@pytest.mark.parametrize("name", ENGINES)
def test_a_state_of_a_domain_with_another_vocabulary(sl, g, blocksworld, gripper, name):
    engine = engine_of(sl, g, name, blocksworld.problem.get_domain())
    message = f"^{name}: the state's problem belongs to a domain with other predicates or action schemas$"
    with pytest.raises(ValueError, match=message):
        engine.encode(gripper.initial_state)
    with pytest.raises(ValueError, match=message):
        engine.encode_batch([blocksworld.initial_state, gripper.initial_state])


@pytest.mark.parametrize("name", ENGINES)
def test_a_second_parse_of_the_same_files_is_the_same_domain(sl, g, blocksworld, second_parse, name):
    config = {} if name == "ColorEncoderEngine" else {"support_literals": True}
    engine = engine_of(sl, g, name, blocksworld.problem.get_domain(), **config)
    again = engine_of(sl, g, name, second_parse.problem.get_domain(), **config)
    first, second = blocksworld.initial_state, second_parse.initial_state
    assert encoding_values(g, engine.encode(second)) == encoding_values(g, engine.encode(first))
    assert encoding_values(g, again.encode(first)) == encoding_values(g, engine.encode(first))
    assert engine.encode_batch([first, second]).num_graphs == 2


@pytest.mark.parametrize("name", ["HGraphEncoderEngine", "FlatRelationEncoderEngine"])
def test_objects_of_another_problem(sl, g, blocksworld, second_parse, name):
    engine = engine_of(sl, g, name, blocksworld.problem.get_domain(), support_literals=True)
    state = blocksworld.initial_state
    own_goals = goals_of(sl, blocksworld.fluent_goals)
    foreign_goal = second_parse.fluent_goals[0]
    foreign_action = second_parse.actions_from(second_parse.initial_state)[0]
    prefix = f"^{name}: "
    with pytest.raises(ValueError, match=prefix + r"goal literal \[\+\]\(on a b\) belongs to another problem"):
        engine.encode(state, goals_of(sl, [foreign_goal]), [])
    with pytest.raises(ValueError, match=prefix + r"action \(\S+ .*\) belongs to another problem than the state$"):
        engine.encode(state, own_goals, [foreign_action])
    with pytest.raises(ValueError, match=prefix + r"history literal .* belongs to another problem"):
        engine.encode(state, own_goals, [], [(1, [foreign_goal])])
    with pytest.raises(ValueError, match=prefix + r"goal literal .* belongs to another problem"):
        engine.encode_batch([state], goals=[foreign_goal])


@pytest.mark.parametrize("name", ENGINES)
def test_a_goal_on_a_predicate_only_the_problem_declares(sl, g, transport, name):
    (axiom,) = [lit for lit in transport.derived_goals
                if lit.get_atom().get_predicate().get_name() in transport.problem_only_predicates]
    engine = engine_of(sl, g, name, transport.problem.get_domain())
    # The state's atoms of that predicate are left out; a goal on it would be another goal.
    assert engine.encode(transport.initial_state).num_graphs == 1
    # The hypergraph engine takes goals with a list of actions only.
    goals_form = (goals_of(sl, [axiom]), []) if name == "HGraphEncoderEngine" else (goals_of(sl, [axiom]),)
    with pytest.raises(ValueError, match=rf"^{name}: goal literal \[\+\]\(axiom_0\) is on 'axiom_0'"):
        engine.encode(transport.initial_state, *goals_form)
    with pytest.raises(ValueError, match=rf"^{name}: goal literal \[\+\]\(axiom_0\)"):
        engine.encode_batch([transport.initial_state], goals=[axiom])


@pytest.mark.parametrize("name", ["HGraphEncoderEngine", "FlatRelationEncoderEngine"])
def test_max_goal_level_beyond_the_last_tag(sl, g, blocksworld, name):
    domain = blocksworld.problem.get_domain()
    assert engine_of(sl, g, name, domain, max_goal_level=3).relation_dict.max_goal_level == 3
    with pytest.raises(ValueError, match=rf"^{name}: max_goal_level 4 exceeds the supported maximum 3"):
        engine_of(sl, g, name, domain, max_goal_level=4)
