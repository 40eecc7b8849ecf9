"""The session simulator, the win percentage estimate and the base unit search."""

import contextlib
import random
import types
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import twins

PROBABILITY_LINE = "Please wait while calculating the probability ...\n"
BASE_UNIT_LINE = "Please wait while calculating the optimal base unit ...\n"


class RanOut(Exception):
    """The scripted wheel was asked for more spins than it holds."""


class ScriptedWheel:
    """A host wheel module that hands out the given numbers, then raises.

    `on_spin(n)` runs inside the n-th spin, as host code would.
    """

    def __init__(self, numbers, on_spin=None):
        self.numbers = list(numbers)
        self.calls = 0
        self.module = types.ModuleType("scripted_wheel")
        self.module.spin_wheel = self.spin_wheel
        self.on_spin = on_spin

    def spin_wheel(self):
        if self.calls >= len(self.numbers):
            raise RanOut(self.calls)
        number = self.numbers[self.calls]
        self.calls += 1
        if self.on_spin is not None:
            self.on_spin(self.calls)
        return number


@contextlib.contextmanager
def replaced(namespace, **values):
    """Binds the names for the block; existing names keep their place."""
    saved = {name: getattr(namespace, name) for name in values}
    for name, value in values.items():
        setattr(namespace, name, value)
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(namespace, name, value)


def outcome(simulate, wheel, *args):
    """What a caller can see of one session: its answer or error, and the spins."""
    try:
        answer = simulate(*args)
    except Exception as error:  # noqa: BLE001 - the kind of error is the observation
        answer = type(error)
    return answer, wheel.calls


def twins_namespace(wheel):
    return types.SimpleNamespace(bet_amount_per_step=twins.bet_amount_per_step,
                                 profit_on_step=twins.profit_on_step, Tabrinth=wheel.module)


def simulate_native(varkel, numbers, args):
    wheel = ScriptedWheel(numbers)
    with replaced(varkel, Tabrinth=wheel.module):
        return outcome(varkel.Varkel_Simulator, wheel, *args)


def simulate_twin(numbers, args):
    wheel = ScriptedWheel(numbers)
    return outcome(lambda *a: twins.simulator(twins_namespace(wheel), *a), wheel, *args)


# --- one session ---------------------------------------------------------------

@pytest.mark.parametrize("args, numbers, answer, spins", [
    # A goal of 0 or less, after rounding, is reached before any spin.
    ((1, 100, 0, 50), [], "yes", 0),
    ((1, 100, -5, 50), [], "yes", 0),
    ((1, 100, 0.004, 50), [], "yes", 0),
    # A loss limit below the first stake ends the session before any spin.
    ((1, 100, 10, 2.99), [], "no", 0),
    ((0.5, 100, 10, 1.49), [], "no", 0),
    # A balance exactly at the floor plus the stake still plays; a zero loses
    # all three chances and the step grows (stake 6 no longer fits above 7).
    ((1, 10, 5, 3), [0], "no", 1),
    ((1, 100, 100, 9), [0, 0], "no", 2),
    # Stopped on the loss side above the floor: 91 left, floor 90, stake 9.
    ((1, 100, 10, 10), [0, 0], "no", 2),
    # A balance exactly at the goal ends the session with "yes".
    ((1, 100, 3, 50), [12], "yes", 1),
    ((1, 100, 3.01, 3), [12, 0], "no", 2),
    # Two wins below the peak (97 -> 99 < 100) keep step 2, so the third
    # spin stakes 6 and the fourth stake, 9, no longer fits above 88.
    ((1, 100, 100, 12), [0, 1, 0, 0], "no", 3),
    # Three wins to a new peak (103) start again from step 1.
    ((1, 100, 100, 12), [0, 12, 0, 0, 0], "no", 4),
    # Cents: 0.5 units stake 1.5, two wins pay 2.0.
    ((0.5, 10, 1, 3), [1, 1], "yes", 2),
])
def test_session_cases(varkel, args, numbers, answer, spins):
    assert simulate_native(varkel, numbers, args) == (answer, spins)
    assert simulate_twin(numbers, args) == (answer, spins)


@pytest.mark.parametrize("base_unit", [0, 0.0, -0.0, -1, -0.5, float("nan"), Decimal(0), Fraction(-1, 2), False])
def test_a_base_unit_that_is_not_positive_is_refused_before_any_spin(varkel, base_unit):
    wheel = ScriptedWheel([0] * 10)
    with replaced(varkel, Tabrinth=wheel.module):
        with pytest.raises(ValueError, match="^base_unit must be a positive number$"):
            varkel.Varkel_Simulator(base_unit, 100, 0, 50)
    assert wheel.calls == 0


@pytest.mark.parametrize("args, error", [
    (("1", 100, 10, 50), TypeError),
    ((1, "100", 10, 50), TypeError),
    ((1, 100, 10, None), TypeError),
    ((1, Decimal(100), 10, 50), TypeError),  # Decimal + the float payout
])
def test_arithmetic_errors_reach_the_caller(varkel, args, error):
    numbers = [12] * 5
    native = simulate_native(varkel, numbers, args)
    assert native[0] is error
    assert native == simulate_twin(numbers, args)


def test_the_answers_are_the_strings_yes_and_no(varkel):
    for numbers, args in (([12], (1, 100, 3, 50)), ([0], (1, 10, 5, 3))):
        wheel = ScriptedWheel(numbers)
        with replaced(varkel, Tabrinth=wheel.module):
            answer = varkel.Varkel_Simulator(*args)
        assert type(answer) is str and answer in ("yes", "no")


def test_arguments_may_be_given_by_keyword(varkel):
    wheel = ScriptedWheel([12])
    with replaced(varkel, Tabrinth=wheel.module):
        assert varkel.Varkel_Simulator(max_loss=50, goal=3, initial_balance=100, base_unit=1) == "yes"


# --- native and Python numbers agree --------------------------------------------

chips = st.sampled_from([0.01, 0.05, 0.1, 0.2, 0.25, 0.3, 0.5, 1, 2, 5, 1.5, 0.07])
money = st.one_of(st.integers(-20, 300), st.floats(-20, 300).map(lambda x: round(x, 3)),
                  st.floats(-20, 300))
wheel_numbers = st.lists(st.integers(0, 36), max_size=150)


# Python stand-ins equal in effect to the module's own rules: with one of them
# in place the session runs on Python objects.
PATHS = {
    "native": {},
    "profit_on_step": {"profit_on_step": twins.profit_on_step},
    "bet_amount_per_step": {"bet_amount_per_step": twins.bet_amount_per_step},
}


@pytest.mark.parametrize("path", PATHS)
@settings(max_examples=150, deadline=None)
@given(base_unit=st.one_of(chips, st.integers(1, 20), st.floats(0.01, 20)), initial_balance=money,
       goal=money, max_loss=money, numbers=wheel_numbers)
def test_any_path_plays_as_python(varkel, path, base_unit, initial_balance, goal, max_loss, numbers):
    args = (base_unit, initial_balance, goal, max_loss)
    with replaced(varkel, **PATHS[path]):
        seen = simulate_native(varkel, numbers, args)
    assert seen == simulate_twin(numbers, args)


@settings(max_examples=150, deadline=None)
@given(base_unit=st.integers(1, 10), initial_balance=st.integers(-100, 500), goal=st.integers(-5, 200),
       max_loss=st.integers(-5, 400), numbers=wheel_numbers)
def test_int_sessions_play_as_python(varkel, base_unit, initial_balance, goal, max_loss, numbers):
    args = (base_unit, initial_balance, goal, max_loss)
    assert simulate_native(varkel, numbers, args) == simulate_twin(numbers, args)


@pytest.mark.parametrize("args", [
    (1, 2**53 - 4, 10, 20),        # the goal lies beyond exact floats: ints take over mid-session
    (1, -(2**53) + 4, 10, 20),
    (2**53 - 1, 2**54, 2**53, 2**54),
    (1, 2**80, 10, 20),            # huge ints from the start
    (True, 100, 5, 20),            # bool is an int subclass
    (Fraction(1, 2), Fraction(201, 2), Fraction(3), 10),
    (0.5, 100, float("inf"), 3),
    (1, 100, 5, float("inf")),
    (1, float("inf"), 5, 10),
    (1, 100, float("nan"), 10),
    (float("inf"), 100, 5, 10),
    (1e-300, 100, 5, 10),
    (0.004, 100, 0.01, 1),
])
def test_boundary_values_play_as_python(varkel, args):
    numbers = [1, 0, 12, 0, 0, 5, 29, 30, 12, 12, 12, 1, 2, 3] * 3
    assert simulate_native(varkel, numbers, args) == simulate_twin(numbers, args)


@pytest.mark.parametrize("args, numbers", [
    # A tiny base unit climbs past the 1024 steps whose money the module works
    # out once per call, on losses and on wins below the peak.
    ((1e-5, 100, 5, 20), [0] * 1300),
    ((1e-5, 100, 5, 20), [0] * 1030 + [12] * 300 + [0] * 400),
    # On float money an int stake leaves the native range at step 11.
    ((2**48, 2.0**60, 2.0**50, 2.0**59), [0] * 12 + [12] * 40),
])
def test_deep_steps_play_as_python(varkel, args, numbers):
    seen = simulate_native(varkel, numbers, args)
    assert seen == simulate_twin(numbers, args)
    assert seen[0] in ("yes", "no")  # the session ended before the wheel ran out


# --- names looked up at the time of use -------------------------------------------

def rigged_wins(result, step, spin):
    return [3, 6.0 * step]


def all_red(result):
    return "red"


@pytest.mark.parametrize("name, value", [
    ("profit_on_step", rigged_wins),
    ("bet_amount_per_step", lambda step: 6 * step),
    ("get_color", all_red),
    ("even_bets_per_step", lambda spin: ["high", "odd", "black"]),
])
@pytest.mark.parametrize("at_spin", [1, 3])
def test_a_name_rebound_by_the_host_during_a_session_is_honoured(varkel, name, value, at_spin):
    numbers = [0, 1, 0, 13, 0, 29, 12, 2, 0, 0, 0, 7, 0, 0, 0, 0] * 4
    args = (1, 100, 10, 40)

    def run(simulate):
        wheel = ScriptedWheel(numbers, on_spin=lambda n: setattr(varkel, name, value) if n == at_spin else None)
        with replaced(varkel, Tabrinth=wheel.module, **{name: getattr(varkel, name)}):
            return outcome(simulate, wheel, *args)

    expected = run(lambda *a: twins.simulator(varkel, *a))
    assert run(varkel.Varkel_Simulator) == expected
    assert expected != simulate_native(varkel, numbers, args)  # the new binding made a difference


def test_a_wheel_replaced_during_a_session_is_used_from_the_next_spin(varkel):
    second = ScriptedWheel([12] * 10)
    first = ScriptedWheel([0] * 10, on_spin=lambda n: setattr(varkel, "Tabrinth", second.module) if n == 2 else None)
    with replaced(varkel, Tabrinth=first.module):
        assert varkel.Varkel_Simulator(1, 100, 10, 40) == "yes"
    assert (first.calls, second.calls) == (2, 5)  # 91, then 100, 103, ..., 112


def test_a_spin_function_replaced_on_the_host_module_is_used_from_the_next_spin(varkel):
    wheel = ScriptedWheel([0] * 10)
    winning = ScriptedWheel([12] * 10)
    wheel.on_spin = lambda n: setattr(wheel.module, "spin_wheel", winning.spin_wheel) if n == 2 else None
    with replaced(varkel, Tabrinth=wheel.module):
        assert varkel.Varkel_Simulator(1, 100, 10, 40) == "yes"
    assert (wheel.calls, winning.calls) == (2, 5)


@pytest.mark.parametrize("key", ["spin_wheel", "".join(["spin", "_", "wheel"])], ids=["interned", "own string"])
def test_a_spin_function_written_into_the_host_module_s_dict_is_used_from_the_next_spin(varkel, key):
    """The host keeps state in its module's globals at every spin, under keys
    of other lengths and of the same length."""
    wheel = ScriptedWheel([0] * 10)
    winning = ScriptedWheel([12] * 10)

    def on_spin(n):
        namespace = vars(wheel.module)
        namespace["last"] = namespace["spin_count"] = n
        if n == 2:
            namespace[key] = winning.spin_wheel

    wheel.on_spin = on_spin
    with replaced(varkel, Tabrinth=wheel.module):
        assert varkel.Varkel_Simulator(1, 100, 10, 40) == "yes"
    assert (wheel.calls, winning.calls) == (2, 5)


def test_any_object_serves_as_the_host_module(varkel):
    class Host:
        calls = 0

        @property
        def spin_wheel(self):
            Host.calls += 1
            return lambda: 12

    with replaced(varkel, Tabrinth=Host()):
        assert varkel.Varkel_Simulator(1, 100, 10, 40) == "yes"
    assert Host.calls == 4  # 100 -> 103 -> ... -> 112: one lookup per spin


class CallableWheel:
    def __init__(self, numbers):
        self.numbers = numbers

    def __call__(self):
        return next(self.numbers)


@pytest.mark.parametrize("make", [
    lambda numbers: numbers.__next__,
    lambda numbers: lambda: next(numbers),
    CallableWheel,
], ids=["builtin", "function", "callable object"])
def test_any_callable_serves_as_the_spin_function(varkel, make):
    numbers = iter([0, 1, 0, 0, 9, 9])
    module = types.ModuleType("wheel")
    module.spin_wheel = make(numbers)
    with replaced(varkel, Tabrinth=module):
        assert varkel.Varkel_Simulator(1, 100, 100, 12) == "no"
    assert list(numbers) == [0, 9, 9]  # three spins, as in the table of sessions


def test_a_replaced_profit_on_step_gets_the_spin_and_step(varkel):
    seen = []

    def losing(result, step, spin):
        seen.append((result, step, spin))
        return [0, 0]

    wheel = ScriptedWheel([7, 8, 9])
    with replaced(varkel, Tabrinth=wheel.module, profit_on_step=losing):
        assert varkel.Varkel_Simulator(1, 100, 10, 10) == "no"
    assert seen == [(7, 1, 1), (8, 2, 1)]


def test_an_exception_from_the_wheel_ends_the_session(varkel):
    wheel = ScriptedWheel([0, 0])
    with replaced(varkel, Tabrinth=wheel.module):
        with pytest.raises(RanOut):
            varkel.Varkel_Simulator(1, 100, 10, 500)
    assert wheel.calls == 2


def python_function_wheel(numbers, on_spin=None):
    """A host module whose spin function is a plain Python function, which the
    module calls as Python code would; `on_spin(n)` runs inside the n-th spin."""
    numbers = iter(numbers)
    spins = 0

    def spin_wheel():
        nonlocal spins
        spins += 1
        if on_spin is not None:
            on_spin(spins)
        return next(numbers)

    module = types.ModuleType("function_wheel")
    module.spin_wheel = spin_wheel
    return module, lambda: spins


@pytest.mark.parametrize("estimate", [False, True])
def test_an_exception_from_a_python_function_wheel_reaches_the_caller_as_itself(varkel, estimate):
    error = RanOut(3)

    def fail(n):
        if n == 3:
            raise error

    module, spins = python_function_wheel([0] * 10, on_spin=fail)
    with replaced(varkel, Tabrinth=module), pytest.raises(RanOut) as caught:
        if estimate:
            varkel.Varkel_Percentage(1, 100, 10, 500, "user", True)
        else:
            varkel.Varkel_Simulator(1, 100, 10, 500)
    assert caught.value is error and spins() == 3


@pytest.mark.parametrize("name, value", [
    ("bet_amount_per_step", lambda step: 6 * step),
    ("profit_on_step", rigged_wins),
])
@pytest.mark.parametrize("restored_at", [None, 700])
def test_a_name_rebound_by_a_python_function_wheel_mid_estimate_is_honoured(varkel, name, value, restored_at):
    """The name changes in a later session of the estimate, after earlier
    sessions met the same steps with the module's own rules, and may come back."""
    own = getattr(varkel, name)

    def rebind(n):
        if n == 300:
            setattr(varkel, name, value)
        if n == restored_at:
            setattr(varkel, name, own)

    def estimate(simulator, on_spin):
        draws = random.Random(5)
        module, spins = python_function_wheel(iter(lambda: draws.randrange(37), None), on_spin)
        with replaced(varkel, Tabrinth=module, Varkel_Simulator=simulator, **{name: own}):
            return varkel.Varkel_Percentage(0.5, 20, 3, 8, "user", True), spins()

    expected = estimate(lambda *args: twins.simulator(varkel, *args), rebind)
    assert estimate(varkel.Varkel_Simulator, rebind) == expected
    assert expected != estimate(varkel.Varkel_Simulator, None)  # the new binding made a difference


# --- the estimate -----------------------------------------------------------------

@pytest.mark.parametrize("args, expected", [
    ((1, 100, 0, 50), 100.0),
    ((1, 100, -1, 50), 100.0),
    ((1, 100, 10, 2), 0.0),
])
def test_estimates_decided_before_any_spin(varkel, args, expected):
    wheel = ScriptedWheel([])
    with replaced(varkel, Tabrinth=wheel.module):
        estimate = varkel.Varkel_Percentage(*args, "user", True)
    assert type(estimate) is float and estimate == expected
    assert wheel.calls == 0


@pytest.mark.parametrize("wins, expected", [(0, 0.0), (1, 0.01), (735, 7.35), (3333, 33.33), (9999, 99.99),
                                            (10000, 100.0)])
def test_the_estimate_is_the_share_of_yes_in_percent(varkel, wins, expected):
    calls = []

    def simulator(*args):
        calls.append(args)
        return "yes" if len(calls) <= wins else "nope"

    base_unit, balance = Fraction(1, 2), object()
    with replaced(varkel, Varkel_Simulator=simulator):
        estimate = varkel.Varkel_Percentage(base_unit, balance, 10, 50, "user", True)
    assert type(estimate) is float and estimate == expected
    assert len(calls) == 10000
    assert all(args[0] is base_unit and args[1] is balance and args[2:] == (10, 50) for args in calls)


@pytest.mark.parametrize("already_checked, printed", [
    (False, True), (None, True), (0, True), ("", True), ([], True),
    (True, False), (1, False), ("yes", False),
])
def test_the_estimate_prints_its_line_unless_already_checked(varkel, capsys, already_checked, printed):
    varkel.Varkel_Percentage(1, 100, 0, 50, "user", already_checked)
    assert capsys.readouterr().out == (PROBABILITY_LINE if printed else "")


def test_the_estimate_prints_to_the_current_sys_stdout(varkel, monkeypatch):
    import io
    import sys

    written = io.StringIO()
    monkeypatch.setattr(sys, "stdout", written)
    varkel.Varkel_Percentage(1, 100, 0, 50, "user", False)
    monkeypatch.setattr(sys, "stdout", None)
    varkel.Varkel_Percentage(1, 100, 0, 50, "user", False)  # print() skips a missing stdout
    assert written.getvalue() == PROBABILITY_LINE


def test_a_seeded_wheel_gives_the_same_estimate_twice(varkel):
    import Tabrinth

    estimates = []
    for _ in range(2):
        Tabrinth.seed(2024)
        estimates.append(varkel.Varkel_Percentage(1, 20, 2, 6, "user", True))
    assert estimates[0] == estimates[1]
    assert 0.0 < estimates[0] < 100.0 and round(estimates[0], 2) == estimates[0]


def test_the_estimate_is_the_same_on_python_numbers(varkel):
    import Tabrinth

    Tabrinth.seed(7)
    native = varkel.Varkel_Percentage(0.5, 20, 1.5, 4, "user", True)
    Tabrinth.seed(7)
    with replaced(varkel, profit_on_step=twins.profit_on_step):
        generic = varkel.Varkel_Percentage(0.5, 20, 1.5, 4, "user", True)
    assert native == generic


def test_a_simulator_rebound_during_an_estimate_plays_the_remaining_sessions(varkel):
    calls = []

    def rebind(n):
        if n == 3:
            varkel.Varkel_Simulator = lambda *args: calls.append(args) or "yes"

    wheel = ScriptedWheel([0] * 3, on_spin=rebind)
    with replaced(varkel, Tabrinth=wheel.module, Varkel_Simulator=varkel.Varkel_Simulator):
        # Each own session loses one spin to the floor (stake 3 on a loss
        # limit of 5); the third one's spin rebinds the name.
        estimate = varkel.Varkel_Percentage(1, 100, 10, 5, "user", True)
    assert len(calls) == 9997 and estimate == 99.97


def test_an_exception_from_a_session_ends_the_estimate(varkel):
    wheel = ScriptedWheel([12] * 25)
    with replaced(varkel, Tabrinth=wheel.module):
        with pytest.raises(RanOut):
            varkel.Varkel_Percentage(1, 100, 3, 50, "user", True)
    assert wheel.calls == 25


# --- builtins resolved through the module namespace, then the builtins ------------

PLAIN_ROUND = round


class RecordingRound:
    """A `round` that records its calls and keeps `fewer` digits fewer than
    asked: what the session computes, and in which order it rounds, show."""

    def __init__(self, fewer=1):
        self.fewer = fewer
        self.calls = []

    def __call__(self, x, n=None):
        self.calls.append((x, n))
        return PLAIN_ROUND(x, None if n is None else n - self.fewer)


@contextlib.contextmanager
def shadowed_round(where, value):
    """`round` bound to `value` in `Varkel` and in the twins (where="module"),
    or replaced in the builtins that both fall back on (where="builtins")."""
    import builtins

    import Varkel

    namespaces = [Varkel, twins] if where == "module" else [builtins]
    saved = [(ns, ns.__dict__.get("round")) for ns in namespaces]
    for ns in namespaces:
        ns.round = value
    try:
        yield
    finally:
        for ns, old in saved:
            if old is None:
                del ns.round
            else:
                ns.round = old


SHADOW_NUMBERS = [0, 12, 1, 0, 29, 13, 0, 0, 12, 2, 7, 0, 36, 1, 0, 0] * 4


@pytest.mark.parametrize("where", ["module", "builtins"])
@pytest.mark.parametrize("at_spin", [None, 1, 3])
@pytest.mark.parametrize("args", [(0.25, 20, 3, 6), (0.35, 50, 5, 12), (Fraction(7, 20), 50, 5, 12)])
def test_a_shadowed_round_changes_the_session_as_in_python(varkel, where, at_spin, args):
    def play(simulate, fewer=1):
        shadow = RecordingRound(fewer)
        wheel = ScriptedWheel(SHADOW_NUMBERS)
        with contextlib.ExitStack() as stack:
            if at_spin is None:
                stack.enter_context(shadowed_round(where, shadow))
            else:
                wheel.on_spin = lambda n: stack.enter_context(shadowed_round(where, shadow)) if n == at_spin else None
            with replaced(varkel, Tabrinth=wheel.module):
                seen = outcome(simulate, wheel, *args)
        return seen, shadow.calls

    native = play(varkel.Varkel_Simulator)
    assert native == play(lambda *a: twins.simulator(varkel, *a))
    # The same session under a `round` that only records: other amounts were rounded.
    assert native[1] and native[1] != play(varkel.Varkel_Simulator, fewer=0)[1]


def test_a_shadowed_round_rounds_the_estimate(varkel):
    shadow = RecordingRound()
    with shadowed_round("module", shadow):
        estimate = varkel.Varkel_Percentage(1, 100, 0, 50, "user", True)  # every session wins at once
    assert estimate == 100.0 and shadow.calls[-1] == (100.0, 2)


def test_a_shadowed_range_decides_how_many_sessions_an_estimate_plays(varkel):
    calls = []
    with replaced(varkel, Varkel_Simulator=lambda *args: calls.append(args) or "yes"):
        varkel.range = lambda n: PLAIN_ROUND and [None] * (n // 100)
        try:
            estimate = varkel.Varkel_Percentage(1, 100, 10, 50, "user", True)
        finally:
            del varkel.range
    assert len(calls) == 100 and estimate == 1.0  # 100 * 100 / 10000, as in Python


def test_a_shadowed_max_chooses_the_base_unit(varkel):
    chosen = []

    def lowest(estimates):
        chosen.append(list(estimates))
        return min(estimates)

    varkel.max = lowest
    try:
        found, _ = search(varkel, [0.5, 1, 2], {0.5: 40.0, 1: 55.5, 2: 50.0})
    finally:
        del varkel.max
    assert found == (0.5, 40.0) and chosen == [[40.0, 55.5, 50.0]]


# --- the base unit search ---------------------------------------------------------

class FakeEstimates:
    """Varkel_Percentage by table: base unit -> estimate; records the calls."""

    def __init__(self, table):
        self.table = table
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.table[args[0]]


def search(varkel, base_units, table, initial_balance=100, goal=10, max_loss=50):
    estimates = FakeEstimates(table)
    asked = []

    def get_base_units(*args):
        asked.append(args)
        return base_units

    host = types.SimpleNamespace(get_base_units=get_base_units)
    with replaced(varkel, Rondivo=host, Varkel_Percentage=estimates):
        found = varkel.Varkel_Optimal_Base_Unit("casino", "table", "EUR", initial_balance, goal, max_loss, "user")
    assert asked == [("casino", "table", "EUR")]
    return found, estimates.calls


@pytest.mark.parametrize("base_units, table, expected", [
    ([0.5, 1, 2], {0.5: 40.0, 1: 55.5, 2: 50.0}, (1, 55.5)),
    ([0.5, 1, 2], {0.5: 55.5, 1: 55.5, 2: 50.0}, (0.5, 55.5)),           # a tie goes to the first
    ([20, 1, 2], {1: 0.0, 2: 0.0}, (20, 0.0)),                         # inadmissible 0.0 comes first
    ([60, 200, 11], {}, (60, 0.0)),                                    # none admissible
    ([10, 50, 100], {10: 1.0, 50: 2.0, 100: 3.0}, (10, 1.0)),          # only 10 <= goal
])
def test_the_search_picks_the_first_best_estimate(varkel, base_units, table, expected):
    found, calls = search(varkel, base_units, table)
    assert found == expected and type(found) is tuple
    assert [args[0] for args, _ in calls] == [b for b in base_units if b in table and b <= 10]
    assert all(args[1:] == (100, 10, 50, "user", True) and kwargs == {} for args, kwargs in calls)


@pytest.mark.parametrize("base_unit, limits", [
    (10, (100, 10, 50)),   # equal to the goal
    (10, (10, 20, 50)),    # equal to the bankroll
    (10, (100, 20, 10)),   # equal to the loss limit
])
def test_a_base_unit_equal_to_a_limit_is_admissible(varkel, base_unit, limits):
    found, calls = search(varkel, [base_unit], {base_unit: 12.5}, *limits)
    assert found == (base_unit, 12.5) and len(calls) == 1


def test_the_search_returns_the_host_s_element_and_the_estimate_itself(varkel):
    chip, estimate = Decimal("0.50"), 7.35
    base_units = (chip, Decimal("1.00"))
    found, _ = search(varkel, base_units, {chip: estimate, Decimal("1.00"): 7.0})
    assert found[0] is chip and found[1] is estimate


def test_no_base_units_is_a_value_error(varkel):
    with pytest.raises(ValueError, match="max"):
        search(varkel, [], {})


def test_the_search_prints_one_line(varkel, capsys):
    search(varkel, [0.5, 1], {0.5: 1.0, 1: 2.0})
    assert capsys.readouterr().out == BASE_UNIT_LINE


def test_the_search_with_the_stand_in_host(varkel, capsys):
    import Tabrinth
    import virtual_table

    with replaced(virtual_table.TABLE, chips={"EUR": [0.5, 1, 200]}):
        Tabrinth.seed(11)
        expected = [varkel.Varkel_Percentage(chip, 20, 2, 6, "user", True) for chip in (0.5, 1)]
        Tabrinth.seed(11)
        found = varkel.Varkel_Optimal_Base_Unit("casino", "table", "EUR", 20, 2, 6, "user")
    best = max(expected)
    assert found == ([0.5, 1][expected.index(best)], best)
    assert capsys.readouterr().out == BASE_UNIT_LINE
