"""Repeated calls of every function, error paths included, must not leave
anything behind: neither Python allocations (tracemalloc) nor references
held on the arguments or on what the calls return.

Each case is called many times after a warm-up; the traced memory after the
run, once garbage is collected, must be what it was before, and so must the
reference counts of the arguments, of their items and of a sample result.
A leak of one small object per call shows as megabytes here.
"""

import gc
import io
import itertools
import json
import os
import sys
import tracemalloc
import types
from decimal import Decimal

import pytest

from fakes import FailingFile, NullOutput, Planted

# The calls of each pure function, shared among its cases.  The sanitizer run
# checks the same paths with fewer calls: every call costs many times more
# there, and a leaked object per call still shows.
SANITIZED = bool(os.environ.get("VARKEL_SANITIZED"))
PURE_CALLS = 6_000 if SANITIZED else 100_000
MIN_CALLS = 1_000 if SANITIZED else 5_000
# Traced bytes a run may gain without a leak: internal caches settling.
SLACK = 16 * 1024


class BadEquality:
    def __eq__(self, other):
        raise Planted("eq")

    __hash__ = object.__hash__


class BadText:
    def __str__(self):
        raise Planted("str")


class Table:
    """The host's Rondivo as a script: a few chips, a cycling wheel."""

    def __init__(self, results=(12, 0, 29, 1), chips=(0.01, 0.05, 0.1, 0.5, 1, 5), limits=None, fail=None):
        self.results = itertools.cycle(results)
        self.chips = list(chips)
        self.limits = limits or [1, 1, 1, 1, 1, 1, 500]
        self.fail = fail  # name of the operation that raises

    def _maybe_fail(self, name):
        # A new exception each time: one raised again keeps growing its traceback.
        if name == self.fail:
            raise Planted(name)

    def get_base_units(self, casino, table, currency):
        self._maybe_fail("get_base_units")
        return list(self.chips)

    def find_best_combination(self, casino, table, currency, amount, version):
        self._maybe_fail("find_best_combination")
        return {1: int(amount), 0.01: round(amount % 1 * 100)}

    def max_bets(self, casino, table):
        return self.limits

    def is_light(self, casino, table):
        return False

    def can_I_bet(self, casino, table, option):
        return True

    def bet_time_closed(self, casino, table, option):
        return True

    def result_check(self, casino, table, flag):
        self._maybe_fail("result_check")
        return next(self.results)

    def click_at_base_unit(self, *args):
        self._maybe_fail("click_at_base_unit")

    def format_time(self, seconds):
        return "0 s"

    def _nothing(self, *args, **kwargs):
        pass

    mute = speak_message = click_at = click_at_double = save_balance = save_data = send_email = _nothing
    click_on_red = click_on_black = click_on_even = click_on_odd = _nothing
    click_on_first_half = click_on_second_half = _nothing


class Wheel:
    def __init__(self, numbers=(12, 0, 29, 1, 36, 5), fail=False):
        self.numbers = itertools.cycle(numbers)
        self.fail = fail

    def spin_wheel(self):
        if self.fail:
            raise Planted("wheel")
        return next(self.numbers)


class Clock:
    def time(self):
        return 1000.0

    def sleep(self, seconds):
        pass


class Graphs:
    class LiveGraph:
        def __init__(self, *args):
            pass

        def update_graph(self, *args):
            pass

        def keep_alive(self):
            pass

        def run(self):
            pass


class Screen:
    def size(self):
        return (1920, 1080)


class KeptFile(io.StringIO):
    """What emptying the settings file opens: the file itself stays as it is."""


@pytest.fixture
def host(varkel, monkeypatch):
    """Stand-ins for everything a session touches; `host.table` is Rondivo."""
    table = Table()
    monkeypatch.setattr(varkel, "Rondivo", table)
    monkeypatch.setattr(varkel, "Tabrinth", Wheel())
    monkeypatch.setattr(varkel, "time", Clock())
    monkeypatch.setattr(varkel, "Morvane", Graphs())
    monkeypatch.setattr(varkel, "pyautogui", Screen())
    monkeypatch.setattr(sys, "stdout", NullOutput())
    return table


def repeat(function, args, kwargs, error, n):
    if error is None:
        for _ in range(n):
            function(*args, **kwargs)
    else:
        for _ in range(n):
            try:
                function(*args, **kwargs)
            except error:
                pass


def parts(value, depth=2):
    """The value and the objects it holds directly (and theirs, to `depth`)."""
    found = [value]
    if depth > 0:
        if isinstance(value, dict):
            for item in itertools.chain(value.keys(), value.values()):
                found += parts(item, depth - 1)
        elif isinstance(value, (list, tuple)):
            for item in value:
                found += parts(item, depth - 1)
    return found


def assert_no_leak(function, args=(), kwargs=None, error=None, n=PURE_CALLS):
    kwargs = kwargs or {}
    # One call first: it must behave as the case says.
    if error is None:
        sample = function(*args, **kwargs)
    else:
        with pytest.raises(error):
            function(*args, **kwargs)
        sample = None
    watched = [o for value in (*args, *kwargs.values(), sample) for o in parts(value)]
    warm_up = max(n // 10, 1)
    repeat(function, args, kwargs, error, warm_up)
    gc.collect()
    counts = [sys.getrefcount(o) for o in watched]
    tracemalloc.start()
    try:
        repeat(function, args, kwargs, error, warm_up)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        repeat(function, args, kwargs, error, n)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < SLACK, f"{grown} bytes more after {n} calls"
    assert [sys.getrefcount(o) for o in watched] == counts
    if sample is not None:
        # A new result belongs to the caller alone (here: the local name and the argument).
        fresh = function(*args, **kwargs)
        if isinstance(fresh, (list, tuple, dict, float, Decimal)) and not any(fresh is o for o in watched):
            assert sys.getrefcount(fresh) == 2


# --- pure functions: each about 10**5 times per case ---------------------------------------

D = Decimal
PURE = [
    ("get_color", (5,), None), ("get_color", (D(5),), None), ("get_color", (12.0,), None),
    ("get_color", ("5",), None), ("get_color", (10**20,), None), ("get_color", (BadEquality(),), Planted),
    ("get_range", (D(8),), None), ("get_range", (37.5,), None), ("get_range", (BadEquality(),), Planted),
    ("get_parity", (D(30),), None), ("get_parity", (0,), None), ("get_parity", (BadEquality(),), Planted),
    ("even_bets_per_step", (1,), None), ("even_bets_per_step", (2.0,), None),
    ("even_bets_per_step", (D(4),), None), ("even_bets_per_step", ("x",), TypeError),
    ("bet_amount_per_step", (7,), None), ("bet_amount_per_step", (2.5,), None),
    ("bet_amount_per_step", (10**30,), None), ("bet_amount_per_step", (D("1.5"),), None),
    ("bet_amount_per_step", (None,), TypeError),
    ("profit_on_step", (12, 1, 1), None), ("profit_on_step", (12.0, 2.5, 4), None),
    ("profit_on_step", (D(29), 10**20, 2), None), ("profit_on_step", (1, 3, 10**30), None),
    ("profit_on_step", (12, "x", 1), TypeError), ("profit_on_step", (BadEquality(), 1, 1), Planted),
    ("step_after_conservative", (10, 1), None), ("step_after_conservative", (10.5, 0.5), None),
    ("step_after_conservative", (D("7.5"), D("0.5")), None), ("step_after_conservative", (10**9, 3), None),
    ("step_after_conservative", (1, 0), ValueError), ("step_after_conservative", (float("inf"), 1), ValueError),
    ("step_after_conservative", ("x", 1), TypeError),
    ("count_decimals", (0.000015,), None), ("count_decimals", (D("1.50"),), None),
    ("count_decimals", (7,), None), ("count_decimals", ("1.2.30",), None),
    ("count_decimals", (BadText(),), Planted),
    ("is_half_same_decimal", (0.5, 0.5), None), ("is_half_same_decimal", (3, 0.5), None),
    ("is_half_same_decimal", (D("1.2"), D("0.5")), None), ("is_half_same_decimal", ("a", 1), TypeError),
    ("nearest_below", ([5, 2.5, D(1), 10**20], 3), None), ("nearest_below", ([], 3), None),
    ("nearest_below", ([1, "x"], 2), TypeError),
    ("edit_first_multiple_of_two", ([5.5, 5.5, 5.5, 1.5], [0, 0, 0, 2]), None),
    ("edit_first_multiple_of_two", ([5.5], [0]), None), ("edit_first_multiple_of_two", (5, [0]), TypeError),
    ("edit_first_multiple_of_two", ([5.5, 5.5], [BadEquality(), 0]), Planted),
    ("process_data", ({"option_menu_mode": "Conservative"},), None), ("process_data", ({},), None),
    ("process_data", ([],), AttributeError),
]


@pytest.mark.parametrize("name, args, error", PURE, ids=[f"{c[0]}-{i}" for i, c in enumerate(PURE)])
def test_pure_functions_leave_nothing_behind(varkel, name, args, error):
    cases = sum(1 for case in PURE if case[0] == name)
    assert_no_leak(getattr(varkel, name), args, error=error, n=max(PURE_CALLS // cases, MIN_CALLS))


ARGUMENT_ERRORS = [
    ("get_color", (1, 2), {}), ("get_color", (), {"result": 1}),
    ("profit_on_step", (12, 1, 1, 1), {}), ("profit_on_step", (12, 1), {"step": 1}),
    ("profit_on_step", (12, 1, 1), {"wins": 1}), ("profit_on_step", (12, 1, 1), {"step": 1}),
    ("Varkel_Strategy", (), {}), ("Varkel_Simulator", (1, 100), {"goal": 1}),
]


@pytest.mark.parametrize("name, args, kwargs", ARGUMENT_ERRORS)
def test_argument_errors_leave_nothing_behind(varkel, name, args, kwargs):
    assert_no_leak(getattr(varkel, name), args, kwargs, TypeError, n=PURE_CALLS // len(ARGUMENT_ERRORS))


def test_a_name_deleted_from_the_module_leaves_nothing_behind(varkel, monkeypatch):
    monkeypatch.delattr(varkel, "get_color")
    assert_no_leak(varkel.profit_on_step, (12, 1, 1), error=NameError, n=MIN_CALLS)


# --- functions that call the host or the file system: fewer calls ---------------------------

def scaled(n):
    return max(n // 30, 2) if SANITIZED else n


@pytest.mark.parametrize("content, error", [
    ('{"option_menu_mode": "Conservative", "other": [1.5, 2]}', None),
    ("", None),
    ("{not json", json.JSONDecodeError),
    (None, FileNotFoundError),
])
def test_reading_the_settings_file_leaves_nothing_behind(varkel, tmp_path, content, error):
    path = tmp_path / "form_data.txt"
    if content is not None:
        path.write_text(content)
    assert_no_leak(varkel.read_data_from_file, (str(path),), error=error, n=scaled(3000))


def test_a_file_failing_to_read_and_to_close_leaves_nothing_behind(varkel, monkeypatch):
    monkeypatch.setattr(varkel, "os", types.SimpleNamespace(stat=lambda path: types.SimpleNamespace(st_size=5)))
    file = FailingFile(lambda: Planted("read"), lambda: Planted("close"))
    monkeypatch.setattr(varkel, "open", lambda path, mode: file, raising=False)
    assert_no_leak(varkel.read_data_from_file, ("form_data.txt",), error=Planted, n=scaled(5000))


@pytest.mark.parametrize("args, fail, error", [
    (("c", "t", "USD", 3, 3.81, "v"), None, None),  # a plan with the double button
    (("c", "t", "USD", 3, 15, "v"), None, None),  # "Old way"
    (("c", "t", "USD", 0, 15, "v"), None, ZeroDivisionError),
    (("c", "t", "USD", 3, 15, "v"), "find_best_combination", Planted),
    (("c", "t", "USD", 3, 15, "v"), "get_base_units", Planted),
])
def test_bet_placement_leaves_nothing_behind(varkel, host, args, fail, error):
    host.fail = fail
    assert_no_leak(varkel.optimize_bet_placement, args, error=error, n=scaled(5000))


def test_bet_placement_without_its_host_leaves_nothing_behind(varkel, host, monkeypatch):
    monkeypatch.delattr(varkel, "Rondivo")
    assert_no_leak(varkel.optimize_bet_placement, ("c", "t", "USD", 3, 15, "v"), error=NameError,
                   n=scaled(5000))


SESSION = dict(casino="Stake_us", table="T", currency="USD", base_unit=0.5, initial_balance=20, goal=2,
               max_loss=5, number="Conservative", to_addr="a@b.example", version="v", liveStats=True)


@pytest.mark.parametrize("changes, fail, error", [
    ({}, None, None),
    ({"number": 0}, None, None),  # the mode from the settings file
    ({"liveStats": False, "base_unit": 1, "number": "Plain"}, None, None),
    ({"base_unit": 0}, None, ValueError),
    ({}, "click_at_base_unit", Planted),
    ({}, "result_check", Planted),
])
def test_live_sessions_leave_nothing_behind(varkel, host, monkeypatch, tmp_path, changes, fail, error):
    settings = tmp_path / "Brenvolt_Roulette" / "form_data.txt"
    settings.parent.mkdir()
    settings.write_text('{"option_menu_mode": "Conservative"}')
    monkeypatch.setenv("APPDATA", str(tmp_path))
    real_open = open

    def keeping_open(path, mode="r", *args):
        # The session empties the settings file after reading it; here it stays for the next one.
        return KeptFile() if mode == "w" else real_open(path, mode, *args)

    monkeypatch.setattr(varkel, "open", keeping_open, raising=False)
    host.fail = fail
    assert_no_leak(varkel.Varkel_Strategy, kwargs={**SESSION, **changes}, error=error, n=scaled(400))


@pytest.mark.parametrize("delete, error", [("pyautogui", NameError), ("Morvane", NameError)])
def test_live_sessions_missing_a_name_leave_nothing_behind(varkel, host, monkeypatch, delete, error):
    monkeypatch.delattr(varkel, delete)
    assert_no_leak(varkel.Varkel_Strategy, kwargs=SESSION, error=error, n=scaled(2000))


def test_a_table_with_too_few_limits_leaves_nothing_behind(varkel, host):
    host.limits = [1, 2]
    assert_no_leak(varkel.Varkel_Strategy, kwargs=SESSION, error=IndexError, n=scaled(2000))


@pytest.mark.parametrize("args, error", [
    ((0.5, 20, 3, 6), None), ((1, 20.5, 3.25, 6.0), None),
    ((True, 20, 3, 6), None),  # not a plain int: the session runs on Python objects
    ((0, 20, 3, 6), ValueError), ((1, "x", 3, 6), TypeError),
    ((D("0.5"), 20, 3, 6), TypeError),  # a Decimal times the float payout
])
def test_simulated_sessions_leave_nothing_behind(varkel, host, args, error):
    assert_no_leak(varkel.Varkel_Simulator, args, error=error, n=scaled(5000))


def test_a_failing_or_missing_wheel_leaves_nothing_behind(varkel, host, monkeypatch):
    monkeypatch.setattr(varkel, "Tabrinth", Wheel(fail=True))
    assert_no_leak(varkel.Varkel_Simulator, (0.5, 20, 3, 6), error=Planted, n=scaled(5000))
    monkeypatch.delattr(varkel, "Tabrinth")
    assert_no_leak(varkel.Varkel_Simulator, (0.5, 20, 3, 6), error=NameError, n=scaled(5000))


@pytest.mark.parametrize("args, error", [
    ((1, 20, 0, 6, "user", True), None),  # every session ends at once
    ((1, 20, 2, 3, "user", False), None),  # a few spins each
    ((0.5, 20, 2, 3, "user", 1), None),
    ((0, 20, 2, 3, "user", True), ValueError),
])
def test_estimates_leave_nothing_behind(varkel, host, args, error):
    assert_no_leak(varkel.Varkel_Percentage, args, error=error, n=scaled(20))


def test_a_failing_wheel_ends_an_estimate_without_a_leak(varkel, host, monkeypatch):
    monkeypatch.setattr(varkel, "Tabrinth", Wheel(fail=True))
    assert_no_leak(varkel.Varkel_Percentage, (1, 20, 2, 3, "user", True), error=Planted, n=scaled(2000))


@pytest.mark.parametrize("chips, fail, error", [
    ((1, 2, 100), None, None),
    ((100, 200), None, None),  # none admissible: no estimate runs
    ((), None, ValueError),
    ((1, 2), "get_base_units", Planted),
])
def test_the_base_unit_search_leaves_nothing_behind(varkel, host, chips, fail, error):
    host.chips, host.fail = list(chips), fail
    assert_no_leak(varkel.Varkel_Optimal_Base_Unit, ("c", "t", "USD", 20, 2, 3, "user"), error=error,
                   n=scaled(10))


@pytest.mark.parametrize("page_name, target, code, message", [
    ("index.html", "<b>one</b>", "\n", None),  # a rewrite that keeps the page as it was
    ("index.html", "zzz", "\n", "not found"),
    ("index.html", 5, "\n", "requires string"),
    ("index.html", "<b>one</b>", 5, "must be str"),
    ("missing.html", "one", "\n", "No such file"),
])
def test_the_installer_leaves_nothing_behind(installer, tmp_path, monkeypatch, page_name, target, code, message):
    page = tmp_path / "index.html"
    page.write_text("<select>\n<b>one</b>\n</select>\n")
    before = page.read_bytes()
    args = (str(tmp_path / page_name), code, target)
    output = io.StringIO()
    monkeypatch.setattr(sys, "stdout", output)
    installer.add_code_after_line(*args)
    if message is None:
        assert output.getvalue() == ""
    else:
        assert message in output.getvalue()
    monkeypatch.setattr(sys, "stdout", NullOutput())
    assert_no_leak(installer.add_code_after_line, args, n=scaled(1000))
    assert page.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["index.html"]
