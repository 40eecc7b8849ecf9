"""Reliability: hostile input for every function, and the installer's page
when its rewrite fails half way.

The property tests call each function with arbitrary values, with objects
whose operators raise or answer nonsense, and against a host whose every
operation may raise or answer nonsense.  Whatever happens, only Python
exceptions may come out: no crash, no SystemError, no hang; an exception
planted by the test reaches the caller as the very same object.

Every loop a call may run is bounded by the test's own objects: a run holds a
finite script of host answers and a finite budget of operator calls, after
which each raises.  The functions that wait for as long as the host says
(the light, the settings file) are bounded that way, not by the module.
"""

import contextlib
import faulthandler
import io
import itertools
import math
import operator
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import types
from decimal import Decimal
from pathlib import Path

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from fakes import FailingFile, NullOutput, Planted

SANITIZED = bool(os.environ.get("VARKEL_SANITIZED"))
# A call that takes longer than this hangs: the whole run stops with a dump
# of every thread's stack.
TIMEOUT = 300 if SANITIZED else 60


def examples(normal):
    return max(normal // 2, 5) if SANITIZED else normal


def hostile_settings(normal):
    return settings(max_examples=examples(normal), deadline=None,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                           HealthCheck.function_scoped_fixture, HealthCheck.filter_too_much])


# --- the run: a script of host answers and a budget of operator calls ----------------------------

RUN = None  # the run of the current example


class Run:
    page = None  # the installer's page, where a hostile path leads
    # Host operations after the drawn script: proper answers, up to this many.
    proper_answers = 400

    def __init__(self, moves, operator_budget):
        self.moves = list(moves)  # ("answer", index) | ("odd", value) | ("raise", None)
        self.operator_budget = operator_budget
        self.raised = []

    def plant(self, what):
        error = Planted(f"{what} #{len(self.raised)}")
        self.raised.append(error)
        raise error

    def next_move(self, what):
        if self.moves:
            return self.moves.pop(0)
        if self.proper_answers <= 0:
            self.plant(f"{what}: script over")
        self.proper_answers -= 1
        return ("answer", 0)

    def spend_operator(self, what):
        if self.operator_budget <= 0:
            self.plant(f"{what}: budget spent")
        self.operator_budget -= 1


def plant(what):
    if RUN is None:
        raise Planted(what)
    RUN.plant(what)


# --- hostile objects -------------------------------------------------------------------------------

SANE, RAISE, SELF = "sane", "raise", "self"

SANE_ANSWERS = {
    "__eq__": lambda: False, "__ne__": lambda: True, "__lt__": lambda: False, "__le__": lambda: True,
    "__gt__": lambda: False, "__ge__": lambda: True, "__str__": lambda: "1.5", "__round__": lambda: 1.5,
    "__index__": lambda: 3, "__int__": lambda: 3, "__float__": lambda: 1.5, "__bool__": lambda: True,
    "__len__": lambda: 2, "__iter__": lambda: iter([1, 2]), "__next__": lambda: 1,
    "__mul__": lambda: 1.5, "__rmul__": lambda: 1.5, "__sub__": lambda: 1.5, "__rsub__": lambda: 1.5,
    "__add__": lambda: 1.5, "__radd__": lambda: 1.5, "__truediv__": lambda: 1.5, "__rtruediv__": lambda: 1.5,
    "__mod__": lambda: 0, "__rmod__": lambda: 0, "__abs__": lambda: 1.5, "__neg__": lambda: -1.5,
    "__getitem__": lambda: 1, "__contains__": lambda: False,
    "__fspath__": lambda: RUN.page if RUN is not None and RUN.page else "missing.html",
}
DUNDERS = sorted(SANE_ANSWERS)


class Hostile:
    """An object whose operators follow a plan: sane, raise, or answer an odd value."""

    def __init__(self, plan):
        self._plan = plan

    def __repr__(self):
        return f"Hostile({self._plan!r})"

    __hash__ = object.__hash__


def _operator(name):
    def method(self, *args):
        if RUN is not None:
            RUN.spend_operator(name)
        action = self._plan.get(name, SANE)
        if action == RAISE:
            plant(name)
        if action == SANE:
            return SANE_ANSWERS[name]()
        if action == SELF:
            return self
        return action

    method.__name__ = name
    return method


for _name in DUNDERS:
    setattr(Hostile, _name, _operator(_name))

ODD = [None, NotImplemented, "x", "1.5", 2.5, math.nan, math.inf, -0.0, -1, 0, 10**30, True, [1, [2]], (1,),
       {}, Decimal("NaN"), Decimal("sNaN"), SELF]

FLOATS = [math.nan, math.inf, -math.inf, -0.0, 0.0, 1e308, 5e-324, 0.1, 2.675]
DECIMALS = [Decimal("NaN"), Decimal("sNaN"), Decimal("Infinity"), Decimal("-Infinity"), Decimal("-0"),
            Decimal("1.50")]
WORDS = ["red", "black", "even", "odd", "low", "high", "Old way", "Conservative", "Stake_us", "GC", "yes", ""]

numbers = st.one_of(
    st.integers(-40, 40), st.integers(), st.sampled_from([2**53, 2**63, -2**64, 10**400]),
    st.floats(), st.sampled_from(FLOATS),
    st.decimals(min_value=-1000, max_value=1000, places=2), st.sampled_from(DECIMALS), st.booleans(),
)
plain = st.one_of(numbers, st.text(max_size=4), st.sampled_from(WORDS), st.none())
plans = st.dictionaries(st.sampled_from(DUNDERS), st.sampled_from([SANE, RAISE, *ODD]), max_size=8)
hostile = st.builds(Hostile, plans)
keys = st.one_of(st.integers(0, 3), st.sampled_from(WORDS), st.floats(allow_nan=False))
values = st.recursive(
    st.one_of(plain, hostile),
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.tuples(inner, inner),
                            st.dictionaries(keys, inner, max_size=3)),
    max_leaves=6,
)
# What a host may answer besides its proper answers: loops that count through
# a host's number (chips of a combination) must stay short or fail at once.
odd_answers = st.one_of(
    st.integers(-3, 5), st.sampled_from([2**63, -2**63 - 1, 10**400]), st.floats(), st.sampled_from(FLOATS),
    st.sampled_from(DECIMALS), st.text(max_size=3), st.sampled_from(WORDS), st.none(), hostile,
    st.lists(st.one_of(st.integers(-3, 40), st.floats(), hostile, st.none()), max_size=8),
    st.dictionaries(st.one_of(st.integers(0, 5), st.floats(allow_nan=False)), st.integers(-3, 5), max_size=3),
    st.tuples(st.integers(-3, 5), st.floats()),
)
proper = st.tuples(st.just("answer"), st.integers(0, 7))
# The host's code may change the module's namespace, or the spin function of
# the wheel's module, while a call runs.
MUTABLE = ["Tabrinth", "Rondivo", "Tabrinth.spin_wheel", "bet_amount_per_step", "profit_on_step", "get_color",
           "even_bets_per_step", "Varkel_Simulator", "Varkel_Percentage", "count_decimals", "nearest_below"]
mutation = st.tuples(st.just("mutate"), st.tuples(st.sampled_from(MUTABLE), st.sampled_from(["delete", "fake",
                                                                                            "own"])))
moves = st.lists(st.one_of(proper, proper, proper, st.tuples(st.just("raise"), st.none()),
                           st.tuples(st.just("odd"), odd_answers), mutation), max_size=60)

# Arguments as the host passes them, so that calls get past their first
# steps; hostile values stand in for any of them.
money = st.one_of(st.integers(0, 60), st.floats(0, 60).map(lambda x: round(x, 2)))
chips = st.sampled_from([0.01, 0.05, 0.1, 0.25, 0.5, 1, 2, 2.5, 5, 10, 25, 100])
PROPER_ARGUMENTS = {
    "casino": st.sampled_from(["Stake_us", "Casino"]), "table": st.just("Table"),
    "currency": st.sampled_from(["USD", "GC"]), "version": st.just("v1"), "numbers": st.integers(1, 4),
    "bet_amount": money, "base_unit": chips, "initial_balance": money, "goal": money, "max_loss": money,
    "number": st.sampled_from([0, "Conservative", "Plain", 0.0, False]), "to_addr": st.just("a@b.example"),
    "liveStats": st.booleans(), "username": st.just("user"), "already_checked": st.booleans(),
    "result": st.integers(0, 37), "step": st.integers(1, 12), "spin": st.integers(1, 12), "delta": money,
    "x": money, "y": money, "num": money, "lst": st.lists(money, max_size=5), "target": money,
    "list1": st.lists(chips, max_size=6), "list2": st.lists(st.integers(0, 3), max_size=6),
    "data": st.dictionaries(st.sampled_from(["option_menu_mode", "x"]), values, max_size=2),
    "file_path": st.just("settings"),
}




# --- the hostile host ----------------------------------------------------------------------------

class Fake:
    """Any host object: attributes and calls answer from the run's script."""

    def __init__(self, name):
        self._name = name

    def __repr__(self):
        return f"<fake {self._name}>"

    def __getattr__(self, attribute):
        if attribute.startswith("__"):
            raise AttributeError(attribute)
        return answer(f"{self._name}.{attribute}", attribute=True)

    def __call__(self, *args, **kwargs):
        return answer(self._name, attribute=False)


def fake(name):
    return lambda: Fake(name)


# Proper answers of the operations, by name; factories make a fresh object.
ANSWERS = {
    "Rondivo.get_base_units": [[0.5, 1, 5, 25], [1, 2, 100], [0.01, 0.05, 0.1, 1, 5], [], [5.0, 5, 2.5], [0.5]],
    "Rondivo.find_best_combination": [{1: 1}, {5: 2, 1: 1}, {}, {0.5: 3}, {2: 0}, {0.01: 2, 0.1: 1}],
    "Rondivo.max_bets": [[0.1, 100, 0.1, 250, 0.1, 500, 5000], [1] * 7, [0] * 7],
    "Rondivo.is_light": [False, True],
    "Rondivo.can_I_bet": [True, False],
    "Rondivo.bet_time_closed": [True, False],
    "Rondivo.result_check": [12, 0, 29, 36, 5],
    "Tabrinth.spin_wheel": [12, 0, 29, 36, 5, 1],
    "Rondivo.format_time": ["1 s"],
    "time.time": [1000.0, 1e9],
    "pyautogui.size": [(1920, 1080), (0, 0)],
    "os.getenv": ["", "folder", None],
    "os.path.join": ["settings"],
    "os.stat": [fake("os.stat()")],
    "open": [fake("file")],
    "file.read": ['{"option_menu_mode": "Conservative"}', "{}", "null", "[1]", "{"],
    "file.readlines": [["<b>one</b>\n", "two\n"], [], ["one"]],
    "Morvane.LiveGraph": [fake("graph")],
    # module functions replaced by the host's own
    "get_color": ["red", "black", 0], "get_range": ["even", 0], "get_parity": ["low", 0],
    "even_bets_per_step": [["low", "even", "red"], ["high", "odd", "black"]],
    "bet_amount_per_step": [3, 6, 1.5], "profit_on_step": [[3, 6.0], [0, 0], [1, 2.0]],
    "step_after_conservative": [1, 2], "count_decimals": [0, 1, 2], "nearest_below": [1, None, 0.5],
    "is_half_same_decimal": [True, False], "edit_first_multiple_of_two": [([1], [0])],
    "optimize_bet_placement": ["Old way", ([1], [2]), ([0.5, 0], [1, 2])],
    "read_data_from_file": [{"option_menu_mode": "Conservative"}, None], "process_data": ["Conservative", None],
    "Varkel_Simulator": ["yes", "no"], "Varkel_Percentage": [50.0, 0.0],
    # builtins and imported names shadowed in the module namespace
    "max": [50.0], "min": [0.5], "sum": [3], "round": [1], "Decimal": [Decimal("1.5"), Decimal(0)],
    "json.load": [{"option_menu_mode": "Conservative"}, None], "datetime.now": [fake("datetime.now()")],
    "datetime.now().date": [fake("date")], "date.strftime": ["01/01/2026"],
}


# Attributes that are data; any other attribute is another host object.
ATTRIBUTE_ANSWERS = {"os.stat().st_size": [1, 0]}


def mutate(module, target, change):
    if target == "Tabrinth.spin_wheel":
        module, target = getattr(module, "Tabrinth", None), "spin_wheel"
        if not isinstance(module, types.ModuleType):
            return
    if change == "delete":
        vars(module).pop(target, None)
    elif change == "fake":
        setattr(module, target, Fake(target))
    elif target in RUN.originals:
        setattr(module, target, RUN.originals[target])


def answer(name, attribute):
    move, detail = RUN.next_move(name)
    if move == "mutate":
        mutate(RUN.module, *detail)
        move, detail = "answer", 0
    if move == "raise":
        plant(name)
    if move == "odd":
        return detail
    choices = (ATTRIBUTE_ANSWERS if attribute else ANSWERS).get(name)
    if choices is None:
        # A call that answers nothing useful answers None.
        return Fake(name) if attribute else None
    chosen = choices[detail % len(choices)]
    return chosen() if callable(chosen) else chosen


@contextlib.contextmanager
def running(run):
    """Makes `run` the current one, with a hang guard and a watch on unraisable errors."""
    global RUN
    unraisable = []
    saved_hook, saved_stdout = sys.unraisablehook, sys.stdout
    sys.unraisablehook = unraisable.append
    sys.stdout = NullOutput()
    RUN = run
    faulthandler.dump_traceback_later(TIMEOUT, exit=True, file=sys.__stderr__)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()
        RUN = None
        sys.unraisablehook, sys.stdout = saved_hook, saved_stdout
    assert not unraisable, [u.exc_value for u in unraisable]


def call_and_check(function, args, kwargs, run):
    """Calls; only Python exceptions may come out, a planted one as itself."""
    try:
        return function(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - whatever comes out is what is checked
        assert not isinstance(error, SystemError), repr(error)
        if isinstance(error, Planted):
            assert run.raised and error is run.raised[-1], (error, run.raised)
        return error


# --- the eighteen functions ----------------------------------------------------------------------

HOST_NAMES = ["Rondivo", "Tabrinth", "Morvane", "time", "os", "pyautogui"]
# Imported names and builtins that the host's code may shadow in the namespace.
SHADOWED = ["Decimal", "json", "datetime", "max", "min", "sum", "round"]
FUNCTIONS = {
    "read_data_from_file": ["file_path"], "process_data": ["data"], "is_half_same_decimal": ["x", "y"],
    "count_decimals": ["num"], "nearest_below": ["lst", "target"],
    "edit_first_multiple_of_two": ["list1", "list2"],
    "optimize_bet_placement": ["casino", "table", "currency", "numbers", "bet_amount", "version"],
    "get_color": ["result"], "get_range": ["result"], "get_parity": ["result"], "even_bets_per_step": ["spin"],
    "bet_amount_per_step": ["step"], "profit_on_step": ["result", "step", "spin"],
    "step_after_conservative": ["delta", "base_unit"],
    "Varkel_Strategy": ["casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
                        "number", "to_addr", "version", "liveStats"],
    "Varkel_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Varkel_Percentage": ["base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"],
    "Varkel_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal", "max_loss",
                                 "username"],
}
ONE_ARGUMENT = {"read_data_from_file", "process_data", "count_decimals", "get_color", "get_range", "get_parity",
                "even_bets_per_step", "bet_amount_per_step"}
# Each of these plays up to 10000 sessions per estimate: fewer examples.
SLOW = {"Varkel_Percentage": 40, "Varkel_Optimal_Base_Unit": 25}


def searches_for_long(delta, base_unit):
    """Whether step_after_conservative counts up one step at a time for long:
    plain Python would too (it counts from 1 while the stake falls short)."""
    if type(delta) in (int, float) and type(base_unit) in (int, float):
        return False  # searched by bisection
    try:
        return abs(delta) > 10**5 * abs(base_unit)
    except Exception:  # noqa: BLE001 - not numbers: the hostile budget bounds the search
        return False


@contextlib.contextmanager
def hostile_namespace(varkel, data):
    """The host's modules and `open` replaced by fakes; some module functions
    replaced by the host's own, some names deleted.  Puts everything back,
    also what the host's code changed during the call."""
    before = dict(vars(varkel))
    try:
        with pytest.MonkeyPatch.context() as patch:
            for name in HOST_NAMES:
                if name == "Tabrinth" and data.draw(st.booleans(), label="Tabrinth is a module"):
                    # A real module object, whose dict the estimates watch.
                    module = types.ModuleType("Tabrinth")
                    module.spin_wheel = Fake("Tabrinth.spin_wheel")
                    patch.setattr(varkel, name, module)
                else:
                    patch.setattr(varkel, name, Fake(name))
            patch.setattr(varkel, "open", Fake("open"), raising=False)
            replaceable = sorted(FUNCTIONS) + SHADOWED
            for name in data.draw(st.sets(st.sampled_from(replaceable), max_size=2), label="replaced"):
                patch.setattr(varkel, name, Fake(name), raising=False)
            deletable = sorted(FUNCTIONS) + HOST_NAMES + ["Decimal", "json", "datetime"]
            for name in data.draw(st.sets(st.sampled_from(deletable), max_size=1), label="deleted"):
                patch.delattr(varkel, name)
            yield
    finally:
        namespace = vars(varkel)
        for name in [name for name in namespace if name not in before]:
            del namespace[name]
        for name, value in before.items():
            if namespace.get(name) is not value:
                namespace[name] = value


def draw_call(data, name):
    params = FUNCTIONS[name]
    hostile_params = data.draw(st.sets(st.sampled_from(params), max_size=2), label="hostile parameters")
    args = data.draw(st.tuples(*(values if p in hostile_params else PROPER_ARGUMENTS[p] for p in params)),
                     label="arguments")
    if name in ONE_ARGUMENT or not data.draw(st.booleans(), label="by keyword"):
        return args, {}
    return [], dict(zip(params, args))


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_hostile_input_gives_python_exceptions_only(varkel, name):
    @hostile_settings(SLOW.get(name, 150))
    @given(data=st.data())
    def check(data):
        function = getattr(varkel, name)
        args, kwargs = draw_call(data, name)
        if name == "step_after_conservative":
            assume(not searches_for_long(*(args or kwargs.values())))
        run = Run(data.draw(moves, label="host script"), data.draw(st.integers(0, 200), label="budget"))
        run.module = varkel
        run.originals = {name: getattr(varkel, name) for name in MUTABLE if hasattr(varkel, name)}
        with hostile_namespace(varkel, data), running(run):
            call_and_check(function, args, kwargs, run)

    check()


# --- the installer -------------------------------------------------------------------------------

PAGE = "<select>\n<b>one</b>\n</select>\n"


class InstallerOpen(Fake):
    """The installer's `open` replaced: a descriptor is opened for real (the
    file object owns it), anything else answers from the script."""

    def __call__(self, file, *args, **kwargs):
        if type(file) is int:
            return open(file, *args, **kwargs)
        return super().__call__(file, *args, **kwargs)


# Nothing that `open` takes for a descriptor (an int, or an object with
# __index__): the process's own descriptors must stay untouched.
paths = st.one_of(st.just("page"), st.just("missing"), st.builds(Hostile, plans.map(lambda plan: {
    **plan, "__index__": RAISE})), st.floats(), st.sampled_from(DECIMALS), st.none(),
    st.lists(st.text(max_size=2), max_size=2), st.text(max_size=3))


@hostile_settings(150)
@given(data=st.data())
def test_hostile_input_to_the_installer_is_reported_or_raised_as_a_python_exception(installer, tmp_path_factory,
                                                                                    data):
    folder = tmp_path_factory.mktemp("hostile-page")
    page = folder / "index.html"
    page.write_text(PAGE)
    path = data.draw(paths, label="file_path")
    if type(path) is str and path in ("page", "missing"):
        path = str(page) if path == "page" else str(folder / "missing.html")
    code, target = data.draw(st.tuples(st.one_of(values, st.just("\n<i>new</i>\n")),
                                       st.one_of(values, st.just("one"))), label="code, target")
    run = Run(data.draw(moves, label="open script"), data.draw(st.integers(0, 200), label="budget"))
    run.page = str(page)
    output = io.StringIO()
    cwd = os.getcwd()
    os.chdir(folder)  # a relative path stays in the example's folder
    try:
        with pytest.MonkeyPatch.context() as patch:
            if data.draw(st.booleans(), label="open replaced"):
                patch.setattr(installer, "open", InstallerOpen("open"), raising=False)
            with running(run):
                sys.stdout = output
                result = call_and_check(installer.add_code_after_line, (path, code, target), {}, run)
    finally:
        os.chdir(cwd)
    assert result is None or isinstance(result, Exception) and not isinstance(result, Planted), result
    printed = output.getvalue()
    assert printed == "" or printed.startswith(("An error occurred: ", "Target line '")), printed



# --- the installer's page when the rewrite fails half way -----------------------------------------

class HalfWriter:
    """A file object that writes half of what it is given, then fails."""

    def __init__(self, file, failure):
        self._file, self._failure = file, failure

    def writelines(self, lines):
        lines = list(lines)
        self._file.writelines(lines[: len(lines) // 2])
        self._file.flush()
        raise self._failure

    def __getattr__(self, name):
        return getattr(self._file, name)


def fail_writing(failure):
    def patch(monkeypatch, installer):
        def opening(file, mode="r", *args, **kwargs):
            opened = open(file, mode, *args, **kwargs)
            return HalfWriter(opened, failure) if type(file) is int else opened

        monkeypatch.setattr(installer, "open", opening, raising=False)
    return patch


def fail_in(owner, name, failure):
    def patch(monkeypatch, installer):
        def failing(*args, **kwargs):
            raise failure

        monkeypatch.setattr(owner, name, failing)
    return patch


def fail_closing(monkeypatch, installer):
    class CloseFails:
        def __init__(self, file):
            self._file = file

        def close(self):
            self._file.close()
            raise OSError("close failed")

        def __getattr__(self, name):
            return getattr(self._file, name)

    def opening(file, mode="r", *args, **kwargs):
        opened = open(file, mode, *args, **kwargs)
        return CloseFails(opened) if type(file) is int else opened

    monkeypatch.setattr(installer, "open", opening, raising=False)


@pytest.mark.parametrize("fail, printed", [
    (fail_writing(OSError(28, "No space left on device")), "An error occurred: [Errno 28] No space left on device"),
    (fail_closing, "An error occurred: close failed"),
    (fail_in(os, "fsync", OSError(5, "Input/output error")), "An error occurred: [Errno 5] Input/output error"),
    # A folder that refuses new files, as a read-only one does.
    (fail_in(tempfile, "mkstemp", PermissionError(13, "Permission denied")),
     "An error occurred: [Errno 13] Permission denied"),
    (fail_in(shutil, "copymode", PermissionError(1, "Operation not permitted")),
     "An error occurred: [Errno 1] Operation not permitted"),
    # Not an Exception: not reported, it goes on to the caller.
    (fail_writing(KeyboardInterrupt()), None),
], ids=["write", "close", "fsync", "mkstemp", "copymode", "interrupted-write"])
def test_a_rewrite_failing_half_way_leaves_the_old_page_whole(installer, tmp_path, monkeypatch, capsys, fail,
                                                              printed):
    page = tmp_path / "index.html"
    page.write_text(PAGE)
    fail(monkeypatch, installer)
    if printed is None:
        with pytest.raises(KeyboardInterrupt):
            installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    else:
        installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    assert capsys.readouterr().out == ("" if printed is None else printed + "\n")
    assert page.read_text() == PAGE
    assert [p.name for p in tmp_path.iterdir()] == ["index.html"]


@pytest.mark.posix_modes
@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0, reason="root may write in any folder")
def test_a_folder_made_read_only_before_the_write_keeps_the_old_page(installer, tmp_path, capsys):
    folder = tmp_path / "app"
    folder.mkdir()
    page = folder / "index.html"
    page.write_text(PAGE)
    folder.chmod(0o555)
    try:
        installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    finally:
        folder.chmod(0o755)
    assert capsys.readouterr().out.startswith("An error occurred: [Errno 13] Permission denied")
    assert page.read_text() == PAGE
    assert [p.name for p in folder.iterdir()] == ["index.html"]


KILLED_WRITER = textwrap.dedent("""
    import importlib.util, sys, time
    spec = importlib.util.spec_from_file_location("Add_strategy_Varkel", sys.argv[1])
    installer = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(installer)

    class Stalling:
        # Writes half of the page, says so and waits to be killed.
        def __init__(self, file):
            self._file = file

        def writelines(self, lines):
            lines = list(lines)
            self._file.writelines(lines[: len(lines) // 2])
            self._file.flush()
            print("half written", flush=True)
            time.sleep(600)

        def __getattr__(self, name):
            return getattr(self._file, name)

    if sys.argv[3] == "stall":
        def opening(file, mode="r", *args, **kwargs):
            opened = open(file, mode, *args, **kwargs)
            return Stalling(opened) if type(file) is int else opened

        installer.open = opening
    print("ready", flush=True)
    installer.add_code_after_line(sys.argv[2], "\\n<i>new</i>\\n", "one")
""")


def big_page(lines):
    body = "".join(f"<p>{i:08d}</p>\n" for i in range(lines))
    return "<select>\n" + body + "<b>one</b>\n" + body + "</select>\n"


def start_writer(installer, page, mode):
    process = subprocess.Popen([sys.executable, "-c", KILLED_WRITER, installer.__file__, str(page), mode],
                               stdout=subprocess.PIPE, text=True)
    return process


def wait_for(process, line):
    for printed in process.stdout:
        if printed == line:
            return
    raise AssertionError(f"the writer ended before printing {line!r}")


def kill(process):
    process.kill()
    process.wait(timeout=60)
    process.stdout.close()


def test_a_process_killed_in_the_middle_of_the_write_leaves_the_old_page(installer, tmp_path):
    page = tmp_path / "index.html"
    old = big_page(20_000)
    page.write_text(old)
    writer = start_writer(installer, page, "stall")
    try:
        wait_for(writer, "half written\n")
    finally:
        kill(writer)
    assert page.read_text() == old
    # What the killed process wrote stays in a file of its own beside the page.
    leftovers = [p for p in tmp_path.iterdir() if p.name != "index.html"]
    assert len(leftovers) == 1 and leftovers[0].name.startswith("index.html.")
    assert 0 < leftovers[0].stat().st_size < len(old)


@pytest.mark.parametrize("delay", [0.0, 0.02, 0.05, 0.1, 0.2])
def test_a_process_killed_at_any_moment_leaves_the_old_or_the_new_page(installer, tmp_path, delay):
    page = tmp_path / "index.html"
    old = big_page(100_000)
    new = old.replace("<b>one</b>\n", "<b>one</b>\n<i>new</i>\n", 1)
    page.write_text(old)
    writer = start_writer(installer, page, "plain")
    try:
        wait_for(writer, "ready\n")
        time.sleep(delay)
    finally:
        kill(writer)
    assert page.read_text() in (old, new)


# --- regressions of faults found here -------------------------------------------------------------

@pytest.mark.parametrize("made, message", [
    ((5,), "need more than 1 value to unpack"),
    (None, "cannot unpack non-iterable NoneType object"),
    ((None, "x", "y"), "too many values to unpack (expected 2)"),
])
def test_a_temporary_file_maker_answering_no_pair_is_reported(installer, tmp_path, monkeypatch, capsys, made,
                                                               message):
    page = tmp_path / "index.html"
    page.write_text(PAGE)
    monkeypatch.setattr(tempfile, "mkstemp", lambda *args, **kwargs: made)
    installer.add_code_after_line(str(page), "\n<i>new</i>\n", "one")
    assert capsys.readouterr().out == f"An error occurred: {message}\n"
    assert page.read_text() == PAGE
    assert [p.name for p in tmp_path.iterdir()] == ["index.html"]


# A file whose work fails and whose close fails as well: the close's failure
# takes over with the first as its context, exactly as a with-statement
# chains them, which never makes the chain a cycle.
class Failure(Exception):
    pass


# Each scenario makes the file's two failures: what its work raises, and
# what its close raises.
def close_raises_the_same():
    first = Failure("read")
    return first, first


def close_raises_one_from_the_chain():
    earlier, first = Failure("earlier"), Failure("read")
    try:
        try:
            raise earlier
        except Failure:
            raise first
    except Failure:
        pass
    return first, earlier


def close_raises_its_own():
    return Failure("read"), Failure("close")


def chain(error):
    names = []
    while error is not None and len(names) < 5:
        names.append(str(error))
        error = error.__context__
    return names


def read_settings(varkel, installer, monkeypatch, file):
    monkeypatch.setattr(varkel, "os", types.SimpleNamespace(stat=lambda path: types.SimpleNamespace(st_size=5)))
    monkeypatch.setattr(varkel, "open", lambda path, mode: file, raising=False)
    with pytest.raises(Failure) as raised:
        varkel.read_data_from_file("form_data.txt")
    return raised.value


def read_page(varkel, installer, monkeypatch, file):
    monkeypatch.setattr(installer, "open", lambda path, mode: file, raising=False)
    output = io.StringIO()
    monkeypatch.setattr(sys, "stdout", output)
    installer.add_code_after_line("index.html", "x", "y")
    # The installer reports what came out; the chain is the one the file's objects hold.
    return file.closing if output.getvalue() == f"An error occurred: {file.closing}\n" else None


@pytest.mark.parametrize("scenario", [close_raises_the_same, close_raises_one_from_the_chain, close_raises_its_own])
@pytest.mark.parametrize("use", [read_settings, read_page])
def test_a_failing_close_is_chained_as_a_with_statement_chains_it(varkel, installer, monkeypatch, use, scenario):
    expected_file = FailingFile(*scenario())
    with pytest.raises(Failure) as expected:
        with contextlib.closing(expected_file):
            expected_file.read()
    error = use(varkel, installer, monkeypatch, FailingFile(*scenario()))
    assert error is not None
    assert chain(error) == chain(expected.value)


# --- no hang the user cannot end ------------------------------------------------------------------

def endless_estimate(varkel, monkeypatch):
    # A stake of a billionth rounds to nothing, and a wheel written in C runs
    # no Python code in which Ctrl+C could be noticed.
    wheel = types.ModuleType("wheel")
    wheel.spin_wheel = itertools.repeat(0).__next__
    monkeypatch.setattr(varkel, "Tabrinth", wheel)
    return lambda: varkel.Varkel_Percentage(1e-9, 100, 10, 50, "user", True)


def endless_light(varkel, monkeypatch):
    nothing = lambda *args: None  # noqa: E731
    table = types.SimpleNamespace(max_bets=lambda casino, table: [1] * 7, is_light=operator.is_not,
                                  mute=nothing, speak_message=nothing)
    for chance in ("red", "black", "even", "odd", "first_half", "second_half"):
        setattr(table, "click_on_" + chance, nothing)
    monkeypatch.setattr(varkel, "Rondivo", table)
    monkeypatch.setattr(varkel, "time", types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None))
    monkeypatch.setattr(varkel, "pyautogui", types.SimpleNamespace(size=lambda: (1, 1)))
    return lambda: varkel.Varkel_Strategy("c", "t", "USD", 1, 100, 10, 50, "Plain", "a@b.example", "v", False)


class Interrupted(Exception):
    pass


@pytest.mark.posix_signals
@pytest.mark.parametrize("endless", [endless_estimate, endless_light], ids=["estimate", "light"])
def test_a_signal_ends_a_call_that_runs_no_python_code(varkel, monkeypatch, endless):
    # The signal arrives as Ctrl+C does: without the interpreter's lock, which
    # the call holds all along.
    def interrupt(signum, frame):
        raise Interrupted

    call = endless(varkel, monkeypatch)
    previous = signal.signal(signal.SIGALRM, interrupt)
    faulthandler.dump_traceback_later(TIMEOUT, exit=True, file=sys.__stderr__)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        with pytest.raises(Interrupted):
            call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        faulthandler.cancel_dump_traceback_later()


def test_a_reentrant_comparison_ends_in_recursion_error(varkel):
    class Deep:
        def __eq__(self, other):
            return varkel.get_color(self)

        __hash__ = object.__hash__

    with pytest.raises(RecursionError):
        varkel.get_color(Deep())


def test_the_sanitized_build_is_the_one_under_test(varkel, built_installer):
    if not SANITIZED:
        pytest.skip("not the sanitizer run")
    with open("/proc/self/maps") as maps:
        assert "libasan" in maps.read()
    for origin in (varkel.__file__, built_installer):
        assert b"__asan_init" in Path(origin).read_bytes(), origin
