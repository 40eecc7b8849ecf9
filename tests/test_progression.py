"""Spin classification and the stake progression, held against Python's semantics."""

from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import twins

LOW_EVEN_RED = ["low", "even", "red"]
HIGH_ODD_BLACK = ["high", "odd", "black"]

ODD_VALUES = [0, 37, -1, 18.5, "5", None, 1e300, 2**100, -(2**70), float("nan"), float("inf"),
              [5], (5,), True, False, Decimal(5), Decimal("5.00"), Fraction(12, 1), Fraction(1, 2),
              complex(19, 0), 5.000000000000001, 36.0, 1.0]


@pytest.mark.parametrize("name", ["get_color", "get_range", "get_parity"])
@pytest.mark.parametrize("value", list(range(-3, 40)) + [float(n) for n in range(0, 38)] + ODD_VALUES,
                         ids=repr)
def test_classification_matches_python(varkel, name, value):
    assert getattr(varkel, name)(value) == getattr(twins, name)(value)


@pytest.mark.parametrize("number, colour, parity_word, half_word", [
    (0, 0, 0, 0), (1, "red", "odd", "low"), (2, "black", "even", "low"), (10, "black", "even", "low"),
    (11, "black", "odd", "low"), (18, "red", "even", "low"), (19, "red", "odd", "high"),
    (28, "black", "even", "high"), (29, "black", "odd", "high"), (36, "red", "even", "high"),
])
def test_classification_words(varkel, number, colour, parity_word, half_word):
    # get_range names the parity and get_parity the half, as the host expects.
    assert (varkel.get_color(number), varkel.get_range(number), varkel.get_parity(number)) == \
        (colour, parity_word, half_word)


class Recorder:
    """A value that records what it is compared with."""

    def __init__(self, equal_to=None, failure=None):
        self.seen = []
        self.equal_to = equal_to
        self.failure = failure

    def __eq__(self, other):
        self.seen.append(other)
        if self.failure is not None and other == 4:
            raise self.failure
        return other == self.equal_to

    __hash__ = None


def test_classification_compares_the_value_on_the_left_in_list_order(varkel):
    value = Recorder(equal_to=12)
    assert varkel.get_color(value) == "red"
    assert value.seen == [1, 3, 5, 7, 9, 12]
    value = Recorder()
    assert varkel.get_parity(value) == 0
    assert value.seen == list(range(1, 37))


def test_an_exception_from_eq_propagates(varkel):
    failure = ArithmeticError("no")
    with pytest.raises(ArithmeticError) as raised:
        varkel.get_range(Recorder(failure=failure))
    assert raised.value is failure


@pytest.mark.parametrize("spin, bets", [
    (1, LOW_EVEN_RED), (4, LOW_EVEN_RED), (100, LOW_EVEN_RED), (2, HIGH_ODD_BLACK), (3, HIGH_ODD_BLACK),
    (5, HIGH_ODD_BLACK), (0, HIGH_ODD_BLACK), (-2, LOW_EVEN_RED), (4.0, LOW_EVEN_RED), (2.5, HIGH_ODD_BLACK),
    (-5.0, LOW_EVEN_RED), (float("nan"), HIGH_ODD_BLACK), (float("inf"), HIGH_ODD_BLACK),
    (2**80 + 1, HIGH_ODD_BLACK), (3 * 2**80 + 1, LOW_EVEN_RED), (True, LOW_EVEN_RED),
    (Decimal("7"), LOW_EVEN_RED), (Decimal("-2"), LOW_EVEN_RED), (Decimal("-3"), HIGH_ODD_BLACK), (Fraction(7, 1), LOW_EVEN_RED),
], ids=repr)
def test_even_bets_per_step(varkel, spin, bets):
    assert varkel.even_bets_per_step(spin) == bets == twins.even_bets_per_step(spin)


def test_even_bets_per_step_returns_a_new_list_each_time(varkel):
    first = varkel.even_bets_per_step(1)
    first.append("zero")
    assert varkel.even_bets_per_step(1) == LOW_EVEN_RED
    assert varkel.even_bets_per_step(1) is not varkel.even_bets_per_step(1)


@pytest.mark.parametrize("spin, error", [("1", TypeError), (None, TypeError), ([1], TypeError)])
def test_even_bets_per_step_rejects_what_cannot_be_counted(varkel, spin, error):
    with pytest.raises(error):
        varkel.even_bets_per_step(spin)


@pytest.mark.parametrize("step, stake", [
    (1, 3), (7, 21), (1000, 3000), (0, 0), (2.5, 7.5), (-1, -3), (2**60, 3 * 2**60), (True, 3),
    (Decimal("1.10"), Decimal("3.30")), (Fraction(1, 3), 1), ("ab", "ababab"), (0.1, 3 * 0.1),
], ids=repr)
def test_bet_amount_per_step(varkel, step, stake):
    result = varkel.bet_amount_per_step(step)
    assert result == stake and type(result) is type(twins.bet_amount_per_step(step))


@pytest.mark.parametrize("args, expected", [
    ((12, 1, 1), [3, 6.0]), ((1, 2, 1), [2, 8.0]), ((11, 3, 1), [1, 6.0]), ((29, 5, 1), [0, 0]),
    ((29, 1, 2), [3, 6.0]), ((12, 1, 2), [0, 0]), ((0, 4, 1), [0, 0]), ((37, 4, 1), [0, 0]),
    ((-1, 4, 1), [0, 0]), (("5", 4, 1), [0, 0]), ((12.0, 1, 1), [3, 6.0]), ((12, 0, 1), [3, 0.0]),
    ((12, 2.5, 1), [3, 15.0]), ((1, Decimal("0.5"), 1), [2, Decimal("2.0")]),
])
def test_profit_on_step(varkel, args, expected):
    result = varkel.profit_on_step(*args)
    assert result == expected
    assert [type(item) for item in result] == [type(item) for item in twins.profit_on_step(*args)]


# wins by number, against each bet set
WINS = {
    LOW_EVEN_RED[0]: {3: [12, 14, 16, 18], 2: [*range(1, 11), 30, 32, 34, 36],
                      1: [11, 13, 15, 17, *range(19, 29)], 0: [0, 29, 31, 33, 35]},
    HIGH_ODD_BLACK[0]: {3: [29, 31, 33, 35], 2: [11, 13, 15, 17, *range(19, 29)],
                        1: [*range(1, 11), 30, 32, 34, 36], 0: [0, 12, 14, 16, 18]},
}


@pytest.mark.parametrize("spin, first", [(1, "low"), (2, "high")])
def test_win_counts_cover_the_wheel(varkel, spin, first):
    for wins, numbers in WINS[first].items():
        for number in numbers:
            assert varkel.profit_on_step(number, 1, spin)[0] == wins, number
    assert sorted(n for numbers in WINS[first].values() for n in numbers) == list(range(37))


@settings(max_examples=500)
@given(result=st.integers(-2, 40) | st.floats(-1, 40) | st.sampled_from(ODD_VALUES),
       step=st.integers(-5, 10**6) | st.floats(allow_nan=False, allow_infinity=False),
       spin=st.integers(-10, 10**6) | st.floats(-100, 100))
def test_profit_on_step_matches_python(varkel, result, step, spin):
    assert repr(varkel.profit_on_step(result, step, spin)) == repr(twins.profit_on_step(result, step, spin))


@pytest.mark.parametrize("delta, base_unit, step", [
    (0, 1, 1), (-5, 1, 1), (10, 1, 10), (10, 0.5, 20), (7, 2, 4), (1.001, 1, 1), (1, 0.333, 3),
    (0.015, 0.01, 2), (2, 1, 2), (1e6, 0.01, 100000000), (Decimal("10"), Decimal("0.5"), 20),
    (Fraction(10), 1, 10), (float("nan"), 1, 1), (1, float("nan"), 1), (0, 0, 1), (-2, -1, 1),
    (10, 3, 4), (10**30, 1, 10**30), (True, 1, 1),
], ids=repr)
def test_step_after_conservative(varkel, delta, base_unit, step):
    assert varkel.step_after_conservative(delta, base_unit) == step


@pytest.mark.parametrize("delta, base_unit, message", [
    (1, 0, "base_unit must be a positive number"),
    (1, -0.5, "base_unit must be a positive number"),
    (0, -1, "base_unit must be a positive number"),  # stakes fall below a target of 0
    (Decimal(1), Decimal(0), "base_unit must be a positive number"),
    (float("inf"), 1, "delta must be a finite number"),
    (1e308, 1, "delta must be a finite number"),  # 3 * delta overflows to inf
])
def test_step_after_conservative_refuses_a_search_without_end(varkel, delta, base_unit, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        varkel.step_after_conservative(delta, base_unit)


@settings(max_examples=400)
@given(delta=st.integers(-10, 5000) | st.floats(-10, 5000) | st.decimals(-10, 500, places=3),
       base_unit=st.integers(1, 50) | st.floats(0.01, 50) | st.sampled_from([0.1, 0.25, 0.333, 0.01, 1, 5]))
def test_step_after_conservative_matches_python(varkel, delta, base_unit):
    if isinstance(delta, Decimal) and isinstance(base_unit, float):
        base_unit = Decimal(str(base_unit))
    assert varkel.step_after_conservative(delta, base_unit) == twins.step_after_conservative(delta, base_unit)


def test_step_after_conservative_calls_a_replaced_stake_function_step_by_step(varkel, monkeypatch):
    seen = []

    def stake(step):
        seen.append(step)
        return 3 * step

    monkeypatch.setattr(varkel, "bet_amount_per_step", stake)
    assert varkel.step_after_conservative(5, 1) == 5
    assert seen == [1, 2, 3, 4, 5]


def test_a_huge_step_is_found_without_counting_up(varkel):
    # A tiny base unit needs an astronomically large step; the answer is
    # still the smallest step whose stake reaches the target.
    step = varkel.step_after_conservative(1, 1e-300)
    assert round(3 * step * 1e-300, 2) >= 3 > round(3 * (step - 1) * 1e-300, 2)
