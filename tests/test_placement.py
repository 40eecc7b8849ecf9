"""Chip placement: the number helpers, the optimiser and the stand-in table it plays on."""

import builtins
from decimal import Decimal

import pytest

import Rondivo
import twins
import virtual_table
from chip_table import ChipTable


@pytest.fixture
def table(monkeypatch):
    """A fresh stand-in table with the default chips, empty felt."""
    fresh = virtual_table.Table()
    monkeypatch.setattr(virtual_table, "TABLE", fresh)
    return fresh


# --- the stand-in table -------------------------------------------------------

def test_table_adds_selected_chips_and_doubles_every_stake(table):
    Rondivo.click_at_base_unit("c", "t", "EUR", 0.1, 100, 100, "v")
    Rondivo.click_on_red("c", "t")
    Rondivo.click_on_first_half("c", "t")
    Rondivo.click_at_double("c", "t", 100, "v")
    Rondivo.click_at_base_unit("c", "t", "EUR", 5.0, 100, 100, "v")
    Rondivo.click_on_red("c", "t")
    Rondivo.click_on_second_half("c", "t")
    assert table.bets.standing() == {"red": Decimal("5.2"), "low": Decimal("0.2"), "high": Decimal(5)}
    assert table.bets.total() == Decimal("10.4")
    assert (table.bets.chip_selections, table.bets.chance_clicks, table.bets.double_presses) == (2, 4, 1)
    assert table.bets.clicks == 5
    table.bets.clear()
    assert table.bets.standing() == {} and table.bets.selected is None and table.bets.clicks == 0


@pytest.mark.parametrize("currency, chip, message", [
    ("GC", 0.5, "no chip of 0.5"),        # GC tables have whole chips only
    ("EUR", 0.25, "no chip of 0.25"),
    ("EUR", 0, "more than 0"),
])
def test_table_refuses_a_chip_it_does_not_have(table, currency, chip, message):
    with pytest.raises(ValueError, match=message):
        Rondivo.click_at_base_unit("c", "t", currency, chip, 100, 100, "v")


def test_table_refuses_a_click_before_a_chip_is_selected():
    felt = ChipTable()
    with pytest.raises(RuntimeError, match="before any chip"):
        felt.place("red")
    with pytest.raises(ValueError, match="no chance"):
        felt.stake("green")


def placed_per_position(chips, presses):
    """What a plan in clicking order puts on each position."""
    amount = Decimal(0)
    for chip, pressed in zip(chips, presses):
        amount = (amount + Decimal(str(chip))) * 2 ** int(pressed)
    return amount


class Loud:
    """A number whose comparisons raise, to see that they are honoured."""

    def __init__(self, value):
        self.value = value

    def __le__(self, other):
        raise ArithmeticError("le refused")

    def __eq__(self, other):
        raise ArithmeticError("eq refused")

    __hash__ = object.__hash__


# --- count_decimals -------------------------------------------------------------

class Text:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


@pytest.mark.parametrize("num, expected", [
    (7, 0), (7.0, 0), (-3, 0), (2.5, 1), (0.25, 2), (0.05, 2),
    (0.1 + 0.2, 17),                       # 0.30000000000000004
    (Decimal("0.50"), 1), (Decimal("1.50"), 1), (Decimal("2.000"), 0), (Decimal("1E+1"), 0),
    (0.000015, 5),                         # 1.5e-05: mantissa and exponent counted together
    (0.00001, 0),                          # 1e-05 has no point
    (1.5e16, 5), (1e16, 0),                # 1.5e+16, 1e+16
    (True, 0), ("1.2.30", 1), (Text("3.1400"), 2), (Text("x.y.z"), 1),
])
def test_count_decimals(varkel, num, expected):
    assert varkel.count_decimals(num) == expected


# --- is_half_same_decimal -------------------------------------------------------

@pytest.mark.parametrize("x, y, expected", [
    (0.5, 0.5, False), (8.0, 8.0, True), (3.0, 0.5, True), (4.0, 0.5, False),
    (0.4, 0.4, True), (0.3, 0.3, False), (4, 4, True), (3, 3, False),
    (1.22, 1.22, True), (1.27, 1.27, False),
    (Decimal("3"), 0.5, True), (Decimal("0.40"), Decimal("0.4"), True),
])
def test_is_half_same_decimal(varkel, x, y, expected):
    assert varkel.is_half_same_decimal(x, y) is expected
    assert varkel.is_half_same_decimal(y=y, x=x) is expected


def test_is_half_same_decimal_counts_through_the_module_namespace(varkel, monkeypatch):
    seen = []
    monkeypatch.setattr(varkel, "count_decimals", lambda num: seen.append(num) or 1)
    assert varkel.is_half_same_decimal(3.0, 2.675) is True
    assert seen == [1.5, 2.67]     # round(3.0 / 2, 10), then round(2.675, 2) on the exact binary value


# --- nearest_below ----------------------------------------------------------------

@pytest.mark.parametrize("lst, target, expected", [
    ([], 3, None), ([5, 2], 1, None), ([5, 2, 1], 2, 2), ([1, 5, 2], 10, 5),
    ((0.5, 0.1, 0.2), 0.25, 0.2), (iter([3, 9, 4]), 8, 4),
    ([Decimal("0.05"), Decimal("0.01")], 0.07, Decimal("0.05")),
    ([float("nan"), 1], 2, 1),
])
def test_nearest_below(varkel, lst, target, expected):
    assert varkel.nearest_below(lst, target) == expected


def test_nearest_below_keeps_the_first_of_equal_greatest(varkel):
    first, second = 2.0, 2
    assert varkel.nearest_below([1, first, second], 3) is first
    assert varkel.nearest_below(target=3, lst=[second, first]) is second


@pytest.mark.parametrize("lst, target, error", [
    ([1, Loud(2)], 3, ArithmeticError),   # the element's own <= is asked, and it raises
    ([1, "a"], 3, TypeError),
    (5, 3, TypeError),                    # not iterable
])
def test_nearest_below_errors_propagate(varkel, lst, target, error):
    with pytest.raises(error):
        varkel.nearest_below(lst, target)


# --- edit_first_multiple_of_two ---------------------------------------------------

@pytest.mark.parametrize("list1, list2, expected", [
    ([5, 5, 5, 1], [0, 0, 0, 2], ([5, 5, 1], [1, 0, 2])),
    ([5, 5, 5, 5, 1], [0, 0, 0, 0, 3], ([5, 1], [2, 3])),
    ([5] * 6, [0] * 6, ([5, 5, 5], [2, 0, 0])),
    ([5] * 8, [0] * 8, ([5], [3])),
    ([2, 2.0, 1], [0, 0.0, 1], ([2, 1], [1, 1])),     # numeric equality
    ([2, 2, 2], [0], ([2, 2], [1])),                  # a shorter press list is tested on what it has
    ((5, 5, 5, 1), (0, 0, 0, 2), ([5, 5, 1], [1, 0, 2])),   # the merged plan is made of new lists
])
def test_edit_first_multiple_of_two_merges_a_leading_run(varkel, list1, list2, expected):
    before = (list(list1), list(list2))
    result = varkel.edit_first_multiple_of_two(list1, list2)
    assert result == expected and type(result) is tuple
    assert (list(list1), list(list2)) == before        # the caller's lists are left alone
    if len(list2) == len(list1):
        assert placed_per_position(*result) == placed_per_position(list1, list2)


@pytest.mark.parametrize("list1, list2", [
    ([5], [0]), ([], []), ([5, 2, 2], [0, 0, 0]), ([5, 5], [0, 1]),
    ([float("nan")] * 2, [0, 0]),                     # nan != nan: not a run
])
def test_edit_first_multiple_of_two_returns_the_given_lists(varkel, list1, list2):
    result = varkel.edit_first_multiple_of_two(list1, list2)
    assert result[0] is list1 and result[1] is list2


def test_edit_first_multiple_of_two_honours_an_objects_own_equality(varkel):
    loud = Loud(5)
    with pytest.raises(ArithmeticError, match="eq refused"):
        varkel.edit_first_multiple_of_two([5, loud], [0, 0])


# --- the helpers against their twins --------------------------------------------

from hypothesis import HealthCheck, event, given, settings, strategies as st  # noqa: E402

NUMBERS = st.one_of(
    st.integers(-10**20, 10**20),
    st.floats(allow_nan=False, allow_infinity=False),
    st.floats(min_value=-1000, max_value=1000).map(lambda x: round(x, 2)),
    st.decimals(allow_nan=False, allow_infinity=False, min_value=-10**6, max_value=10**6, places=4),
)


def outcome(function, *args):
    try:
        return "value", function(*args)
    except Exception as error:  # the same exception type is the claim
        return "raises", type(error)


@given(NUMBERS, NUMBERS)
def test_number_helpers_agree_with_python(varkel, x, y):
    assert outcome(varkel.count_decimals, x) == outcome(twins.count_decimals, x)
    assert outcome(varkel.is_half_same_decimal, x, y) == outcome(twins.is_half_same_decimal, x, y)


@given(st.lists(st.one_of(st.integers(-5, 5), st.floats(-5, 5), st.just(float("nan")))), NUMBERS)
def test_nearest_below_agrees_with_python(varkel, lst, target):
    kind, expected = outcome(twins.nearest_below, lst, target)
    assert outcome(varkel.nearest_below, lst, target)[0] == kind
    if kind == "value":
        assert varkel.nearest_below(lst, target) is expected   # the very element, the first of equals


# Builtins shadowed in the module namespace, here and in the twins alike: the
# helpers compute what the same Python code would with them.
def text_in_brackets(x):
    return f"[{x}]"


def characters(x):
    return list(format(x))


def smallest(items):
    return min(items)


def to_tenths(x, n=None):
    return round(x, None if n is None else n - 1)


@pytest.mark.parametrize("name, value, call, changes", [
    ("str", text_in_brackets, ("count_decimals", 2.5), True),
    ("str", text_in_brackets, ("count_decimals", Decimal("1.50")), True),
    ("str", text_in_brackets, ("count_decimals", 7), False),
    ("str", characters, ("count_decimals", 2.5), True),         # a list has no split(): AttributeError
    ("round", to_tenths, ("is_half_same_decimal", 0.5, 0.25), True),
    ("max", smallest, ("nearest_below", [1, 5, 2], 10), True),
    ("max", smallest, ("nearest_below", [5, 2], 1), False),    # nothing below: max is not called
])
def test_a_shadowed_builtin_changes_a_helper_as_in_python(varkel, monkeypatch, name, value, call, changes):
    function, *args = call
    plain = outcome(getattr(varkel, function), *args)
    for namespace in (varkel, twins):
        monkeypatch.setattr(namespace, name, value, raising=False)
    shadowed = outcome(getattr(varkel, function), *args)
    assert shadowed == outcome(getattr(twins, function), *args)
    assert (shadowed != plain) == changes


# --- the optimiser ----------------------------------------------------------------

@pytest.fixture
def watchdog():
    """Ends the run (with a traceback) instead of hanging when a search never ends."""
    import faulthandler

    faulthandler.dump_traceback_later(60, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


@pytest.fixture
def host(table, monkeypatch, watchdog):
    """Sets the table's chips and, when given, the host's combinations.

    `combinations` maps an amount, or (amount, version), to a combination;
    every call of `find_best_combination` is recorded in `calls`.
    """

    class Host:
        calls = []

        def set(self, chips, combinations=None, currency="EUR"):
            table.chips[currency] = chips
            plain = Rondivo.find_best_combination

            def find_best_combination(casino, tbl, cur, amount, version):
                self.calls.append((amount, version))
                if combinations is None:
                    return plain(casino, tbl, cur, amount, version)
                key = (amount, version) if (amount, version) in combinations else amount
                return dict(combinations[key])

            monkeypatch.setattr(Rondivo, "find_best_combination", find_best_combination)

    return Host()


def optimize(varkel, bet_amount, currency="EUR", numbers=3):
    return varkel.optimize_bet_placement("casino", "table", currency, numbers, bet_amount, "v1")


def replay(plan, chances=("low", "even", "red"), currency="EUR"):
    """Clicks a plan as the live session does; returns the table's chips object."""
    actions = {"low": Rondivo.click_on_first_half, "even": Rondivo.click_on_even,
               "red": Rondivo.click_on_red}
    bets, doubles = plan
    for chip, presses in zip(bets, doubles):
        if chip != 0:
            Rondivo.click_at_base_unit("casino", "table", currency, chip, 100, 100, "v1")
            for chance in chances:
                actions[chance]("casino", "table")
        for _ in range(presses):
            Rondivo.click_at_double("casino", "table", 100, "v1")
    return virtual_table.TABLE.bets


@pytest.mark.parametrize("chips, bet_amount, combinations, expected", [
    # place 1, double twice
    ([1, 5, 25, 100], 12, {4.0: {1: 4}}, ([1], [2])),
    # the plan costs 3 clicks, as the plain combination does: a tie is the old way
    ([1, 5], 15, {5.0: {5: 1}}, "Old way"),
    # a leading run of chips becomes one chip and a press: (2 * 2 + 2) * 4 = 24
    ([2, 5, 10, 50], 72, {24.0: {10: 2, 2: 2}, 6.0: {2: 3}}, ([2, 2], [1, 2])),
    # 0.1, double, 0.1, double, 0.01, double, 0.05
    ([0.01, 0.05, 0.1, 0.5, 1, 5], 3.81, {1.27: {1: 1, 0.1: 2, 0.05: 1, 0.01: 2}},
     ([0.1, 0.1, 0.01, 0.05], [1, 1, 1, 0])),
    ([0.5, 1, 5, 25], 9, {3.0: {1: 3}}, ([1, 1], [1, 0])),
    # no whole chip at or below 1.5: the half chip
    ([0.5, 2, 10], 9, {3.0: {2: 1, 0.5: 2}}, ([0.5, 2], [1, 0])),
    ([0.5, 5, 10], 9, {3.0: {0.5: 6}}, ([0.5, 0.5], [1, 1])),
    # 12 halves to 6; 5 is no multiple of 2, so the host's combination for 6 follows
    ([2, 5, 10], 36, {12.0: {2: 6}, 6.0: {2: 3}}, ([2, 2], [1, 1])),
    ([2, 5, 10], 36, {12.0: {10: 1, 2: 1}, 6.0: {2: 3}}, "Old way"),
    # below the smallest chip nothing is searched, whatever the plain combination costs
    ([5, 10], 3, {1.0: {5: 9}}, "Old way"),
    # host chips in any order, whole ones given as floats: the plan's whole chips are ints
    ([25.0, 1.0, 5.0], 12, {4.0: {1.0: 4}}, ([1], [2])),
    # a Decimal stake with trailing zeros
    ([1, 5], Decimal("12.00"), {4.0: {1: 4}}, ([1], [2])),
])
def test_optimize_bet_placement_examples(varkel, host, chips, bet_amount, combinations, expected):
    host.set(chips, combinations)
    answer = optimize(varkel, bet_amount)
    assert answer == expected
    if answer != "Old way":
        assert type(answer) is tuple and all(type(c) is type(e) for c, e in zip(answer[0], expected[0]))
        stakes = replay(answer)
        assert stakes.standing() == dict.fromkeys(("low", "even", "red"), Decimal(str(round(bet_amount / 3, 2))))


@pytest.mark.parametrize("chips, taken", [
    ([0.5, Decimal("0.5"), 5], 0.5),
    ([Decimal("0.5"), 0.5, 5], Decimal("0.50")),    # round(Decimal("0.5"), 2)
])
def test_equal_chips_keep_the_hosts_order(varkel, host, chips, taken):
    host.set(chips, {1.5: {0.5: 3}})
    bets, doubles = optimize(varkel, 4.5)
    assert (bets, doubles) == ([0.5, 0.5], [1, 0])
    assert type(bets[0]) is float and type(bets[1]) is type(taken) and str(bets[1]) == str(taken)


@pytest.mark.parametrize("chips, bet_amount, combinations, currency", [
    # no chip of the amount's precision at or below its last digit, after chips were taken
    ([0.05, 0.2, 1], 1.05, {0.35: {0.2: 1, 0.05: 3}}, "EUR"),
    # a two-decimal amount on a table without two-decimal chips
    ([0.1, 0.5, 1, 5], 3.75, {1.25: {0.1: 12}}, "EUR"),
    # a whole rest below every whole chip on a "GC" table: no half chip there
    ([0.5, 5, 10], 21, {7.0: {5: 1, 0.5: 4}}, "GC"),
    # the host's fallback leaves a rest with three decimals
    ([2, 5, 10], 18, {(6.0, "v1"): {2: 3}, (6.0, "version2"): {0.125: 1}}, "EUR"),
    # the host's fallback is empty
    ([2, 5, 10], 18, {(6.0, "v1"): {2: 3}, (6.0, "version2"): {}}, "EUR"),
])
def test_a_pass_that_takes_no_chip_ends_the_search(varkel, host, chips, bet_amount, combinations, currency):
    host.set(chips, combinations, currency)
    assert optimize(varkel, bet_amount, currency) == "Old way"


@pytest.mark.parametrize("chips, bet_amount, combinations", [
    # two chips of 10 leave 1 below the smallest chip: ([10], [1]) would place 20, not 21
    ([2, 5, 10, 50], 63, {21.0: {5: 4, 1: 1}}),
    # the host's fallback overshoots: 5 + 5 for 6
    ([2, 5, 10], 18, {(6.0, "v1"): {2: 3}, (6.0, "version2"): {5: 2}}),
    # the half chip would be the cheapest, but the table has none to click
    ([0.1, 2, 5], 3, None),
])
def test_a_plan_that_does_not_place_the_whole_stake_is_not_used(varkel, host, chips, bet_amount, combinations):
    host.set(chips, combinations)
    assert optimize(varkel, bet_amount) == "Old way"


def test_a_pass_that_does_not_lower_the_rest_ends_the_search(varkel, host, monkeypatch):
    host.set([1, 5, 25], {4.0: {1: 4}})
    monkeypatch.setattr(varkel, "nearest_below", lambda lst, target: -1)   # a chip that adds
    assert optimize(varkel, 12) == "Old way"


def test_calls_go_through_the_namespace_in_order(varkel, host, monkeypatch):
    host.set([2, 5, 10], {12.0: {2: 6}, 6.0: {2: 3}})
    log = []

    def spy(name, function):
        def wrapper(*args):
            log.append(name)
            return function(*args)
        return wrapper

    for name in ("count_decimals", "nearest_below", "is_half_same_decimal", "edit_first_multiple_of_two",
                 "Decimal"):
        monkeypatch.setattr(varkel, name, spy(name, getattr(varkel, name)))
    for name in ("get_base_units", "find_best_combination"):
        monkeypatch.setattr(Rondivo, name, spy(name, getattr(Rondivo, name)))

    assert optimize(varkel, 36) == ([2, 2], [1, 1])
    assert log[:5] == ["get_base_units", "find_best_combination", "count_decimals", "count_decimals",
                       "count_decimals"]
    assert log[5] == "Decimal" and log[-1] == "edit_first_multiple_of_two"
    assert {"nearest_below", "is_half_same_decimal"} <= set(log) and log.count("find_best_combination") == 2
    assert host.calls == [(12.0, "v1"), (6.0, "version2")]
    assert type(host.calls[1][0]) is float


def test_the_builtins_of_the_optimiser_come_from_the_namespace(varkel, host, monkeypatch):
    host.set([0.5, 1, 2, 5, 10])
    plain = optimize(varkel, 12)
    log = []

    def spy(name, function):
        def wrapper(*args, **kwargs):
            log.append(name)
            return function(*args, **kwargs)
        return wrapper

    names = ("round", "sorted", "min", "sum", "int", "float", "abs", "str", "range", "len")
    for name in names:
        monkeypatch.setattr(varkel, name, spy(name, getattr(builtins, name)), raising=False)
    assert optimize(varkel, 12) == plain == ([1], [2])
    assert set(log) == set(names) - {"range"}  # only the host's combination is counted out
    log.clear()
    host.set([2, 5, 10], {12.0: {2: 6}, 6.0: {2: 3}})
    assert optimize(varkel, 36) == ([2, 2], [1, 1])
    assert "range" in log


def test_the_exact_decimals_come_from_the_namespace(varkel, host, monkeypatch):
    host.set([1, 5, 25, 100], {4.0: {1: 4}})

    class Refused(Exception):
        pass

    def no_decimals(*args):
        raise Refused

    monkeypatch.setattr(varkel, "Decimal", no_decimals)
    with pytest.raises(Refused):
        optimize(varkel, 12)


@pytest.mark.parametrize("chips, numbers, error", [
    ([1, 5], 0, ZeroDivisionError),
    ([], 3, ValueError),               # no smallest chip
    ([1, 1.5e16], 3, KeyError),        # 1.5e+16 shows five "decimals"
])
def test_optimizer_errors(varkel, host, monkeypatch, chips, numbers, error):
    host.set(chips)
    with pytest.raises(error):
        optimize(varkel, 12, numbers=numbers)
    if numbers == 0:
        assert host.calls == []        # the chips were asked for, the combination not


def test_a_host_exception_reaches_the_caller_unchanged(varkel, host, monkeypatch):
    failure = LookupError("table gone")

    def broken(casino, table, currency):
        raise failure

    monkeypatch.setattr(Rondivo, "get_base_units", broken)
    with pytest.raises(LookupError) as raised:
        optimize(varkel, 12)
    assert raised.value is failure


def test_comparisons_of_the_host_counts_are_honoured(varkel, host):
    class Count(int):          # sum() of the counts, times the positions, is a Loud
        def __radd__(self, other):
            return self

        def __mul__(self, other):
            return Loud(int(self) * other)

    host.set([1, 5, 25, 100], {4.0: {1: Count(4)}})
    with pytest.raises(ArithmeticError, match="le refused"):
        optimize(varkel, 12)


# --- every plan places exactly its stake, with fewer clicks -----------------------

COMMON_CHIPS = [0.01, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100, 500]
WHOLE_CHIPS = st.one_of(st.sampled_from([c for c in COMMON_CHIPS if c == int(c)]), st.integers(1, 500))
ANY_CHIPS = st.one_of(st.sampled_from(COMMON_CHIPS), WHOLE_CHIPS,
                      st.integers(1, 50000).map(lambda cents: round(cents / 100, 2)))


@st.composite
def tables_and_stakes(draw):
    with_decimal_chips = draw(st.booleans())
    chips = draw(st.lists(ANY_CHIPS if with_decimal_chips else WHOLE_CHIPS,
                          min_size=1, max_size=8, unique_by=float))
    # Some hosts give whole chips as floats.
    chips = [float(c) if c == int(c) and draw(st.booleans()) else c for c in chips]
    currency = draw(st.sampled_from(["GC", "EUR", "USD"]))
    base_unit = draw(st.one_of(st.sampled_from(chips), ANY_CHIPS))
    step = draw(st.integers(1, 60))
    return chips, currency, round(3 * step * base_unit, 2)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tables_and_stakes())
def test_every_plan_places_exactly_its_stake_with_fewer_clicks(varkel, case):
    chips, currency, stake = case
    saved = virtual_table.TABLE
    virtual_table.TABLE = virtual_table.Table(chips={currency: chips})
    try:
        answer = varkel.optimize_bet_placement("casino", "table", currency, 3, stake, "v1")
        assert varkel.optimize_bet_placement("casino", "table", currency, 3, stake, "v1") == answer
        event("old way" if answer == "Old way" else "plan")
        if answer == "Old way":
            return
        bets, doubles = answer
        assert len(bets) == len(doubles) and all(type(d) is int and d >= 0 for d in doubles)
        target = round(stake / 3, 2)
        plain = Rondivo.find_best_combination("casino", "table", currency, target, "v1")
        felt = replay(answer, currency=currency)
        assert felt.standing() == dict.fromkeys(("low", "even", "red"), Decimal(str(target)))
        assert felt.clicks < sum(plain.values()) * 3
    finally:
        virtual_table.TABLE = saved
