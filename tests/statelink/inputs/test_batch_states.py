"""The states argument of a batch, read through _parse_states_batch."""

import pytest

from pymimir.advanced import search

STATES_MESSAGE = "encode_batch expects a state or an iterable of states"
ADAPTER_MESSAGE = "Batch parsing does not support state adapters; pass native advanced states"


@pytest.mark.parametrize(
    "form",
    [
        pytest.param(lambda s: s[2], id="one state"),
        pytest.param(list, id="list"),
        pytest.param(tuple, id="tuple"),
        pytest.param(lambda s: (x for x in s), id="generator"),
        pytest.param(search.StateList, id="pymimir StateList"),
        pytest.param(lambda s: [s[0], s[0]], id="repeated state"),
    ],
)
def test_accepted_forms_give_the_callers_objects_in_order(sl, states, form):
    value = form(states)
    parsed = sl._parse_states_batch(value)
    if isinstance(value, search.State):
        assert len(parsed) == 1 and parsed[0] is value
    elif isinstance(value, (list, tuple)):
        assert len(parsed) == len(value) and all(p is v for p, v in zip(parsed, value))
    else:
        assert parsed == list(form(states))


@pytest.mark.parametrize("empty", [[], (), search.StateList()])
def test_empty_sequences_give_no_states(sl, empty):
    assert sl._parse_states_batch(empty) == []


def test_a_state_reached_three_actions_deep_is_a_state(sl, blocksworld):
    deep = blocksworld.states_by_depth[3]
    assert sl._parse_states_batch(deep) == deep


@pytest.mark.parametrize(
    "value,message",
    [
        ("abc", STATES_MESSAGE),
        (b"abc", STATES_MESSAGE),
        (5, STATES_MESSAGE),
        (None, STATES_MESSAGE),
        (lambda s: [s[0], s[1], 5], "states entry at index 2 has invalid type: <class 'int'>"),
        (lambda s: (x for x in [s[0], None]), "states entry at index 1 has invalid type: <class 'NoneType'>"),
        (lambda s: [[s[0]]], "states entry at index 0 has invalid type: <class 'list'>"),
    ],
)
def test_refused_states(sl, states, value, message):
    with pytest.raises(TypeError) as info:
        sl._parse_states_batch(value(states) if callable(value) else value)
    assert str(info.value) == message


def test_pymimir_wrappers_are_refused_with_the_adapter_message(sl, states, wrapped):
    for value in (wrapped.state, [states[0], wrapped.state]):
        with pytest.raises(TypeError, match=ADAPTER_MESSAGE):
            sl._parse_states_batch(value)


def failing_after_two(states, error):
    yield states[0]
    yield states[1]
    raise error


def test_an_iterator_error_becomes_the_argument_message_with_its_cause(sl, states):
    with pytest.raises(TypeError) as info:
        sl._parse_states_batch(failing_after_two(states, KeyError("boom")))
    assert str(info.value) == STATES_MESSAGE
    assert isinstance(info.value.__cause__, KeyError)


@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError])
def test_interrupts_and_memory_errors_pass_through(sl, states, error):
    with pytest.raises(error):
        sl._parse_states_batch(failing_after_two(states, error()))


def test_a_length_that_cannot_be_taken_raises_its_error(sl):
    class BrokenSequence:
        def __getitem__(self, i):
            raise IndexError

        def __len__(self):
            raise ValueError("no length")

    with pytest.raises(ValueError, match="no length"):
        sl._parse_states_batch(BrokenSequence())


def test_a_resolver_error_is_replaced_only_inside_the_iteration(sl, states, monkeypatch):
    from vantrel.encoders import types

    def broken(registry, obj):
        raise LookupError("resolver failed")

    monkeypatch.setattr(types, "_find_adapter", broken)
    with pytest.raises(TypeError) as info:
        sl._parse_states_batch([states[0], 5])
    assert str(info.value) == STATES_MESSAGE and isinstance(info.value.__cause__, LookupError)
    with pytest.raises(LookupError):
        sl._parse_states_batch(5)
