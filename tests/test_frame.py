"""Import-time behaviour, the namespace, calling forms and name lookup."""

import textwrap

import pytest

from fakes import body_on_two_module_objects

IMPORTED = ["Rondivo", "time", "datetime", "Brenvolt_Roulette", "os", "Tabrinth", "pyautogui",
            "json", "Morvane", "Decimal"]
FUNCTIONS = [
    ("read_data_from_file", ["file_path"]),
    ("process_data", ["data"]),
    ("is_half_same_decimal", ["x", "y"]),
    ("count_decimals", ["num"]),
    ("nearest_below", ["lst", "target"]),
    ("edit_first_multiple_of_two", ["list1", "list2"]),
    ("optimize_bet_placement", ["casino", "table", "currency", "numbers", "bet_amount", "version"]),
    ("get_color", ["result"]),
    ("get_range", ["result"]),
    ("get_parity", ["result"]),
    ("even_bets_per_step", ["spin"]),
    ("bet_amount_per_step", ["step"]),
    ("profit_on_step", ["result", "step", "spin"]),
    ("step_after_conservative", ["delta", "base_unit"]),
    ("Varkel_Strategy", ["casino", "table", "currency", "base_unit", "initial_balance", "goal",
                         "max_loss", "number", "to_addr", "version", "liveStats"]),
    ("Varkel_Simulator", ["base_unit", "initial_balance", "goal", "max_loss"]),
    ("Varkel_Percentage", ["base_unit", "initial_balance", "goal", "max_loss", "username",
                           "already_checked"]),
    ("Varkel_Optimal_Base_Unit", ["casino", "table", "currency", "initial_balance", "goal",
                                  "max_loss", "username"]),
]
ONE_ARGUMENT = {name for name, params in FUNCTIONS if len(params) == 1 and name != "step_after_conservative"}


def test_namespace_holds_the_imports_then_the_functions_and_nothing_else(varkel):
    own = [name for name in vars(varkel) if not name.startswith("__")]
    assert own == IMPORTED + [name for name, _ in FUNCTIONS]
    assert {name for name in vars(varkel) if name.startswith("__")} == {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_imported_names_are_the_modules_and_classes(varkel):
    import datetime
    import decimal
    import json
    import os
    import time

    import Rondivo
    import pyautogui

    assert varkel.time is time and varkel.os is os and varkel.json is json
    assert varkel.datetime is datetime.datetime
    assert varkel.Decimal is decimal.Decimal
    assert varkel.Rondivo is Rondivo and varkel.pyautogui is pyautogui


def test_spec_values_are_stored(varkel):
    spec = varkel.__spec__
    assert varkel.__file__ == spec.origin
    assert varkel.__loader__ is spec.loader
    assert varkel.__package__ == spec.parent == ""
    assert not hasattr(varkel, "__path__")


@pytest.mark.parametrize("name", [name for name, _ in FUNCTIONS])
def test_functions_are_builtins_named_after_themselves(varkel, name):
    function = getattr(varkel, name)
    assert type(function).__name__ == "builtin_function_or_method"
    assert function.__name__ == name
    assert function.__module__ == "Varkel"


def count_message(name, n, k):
    return f"{name}() takes exactly {n} positional argument{'' if n == 1 else 's'} ({k} given)"


ARGUMENT_ERRORS = [
    # too many positionals, with and without keywords
    ("Varkel_Simulator", (1, 100, 50, 20, 5), {}, count_message("Varkel_Simulator", 4, 5)),
    ("Varkel_Simulator", (1, 100, 50, 20, 5), {"goal": 1}, count_message("Varkel_Simulator", 4, 5)),
    # too few, no keywords: k is the number given
    ("Varkel_Simulator", (1, 100, 50), {}, count_message("Varkel_Simulator", 4, 3)),
    ("Varkel_Simulator", (), {}, count_message("Varkel_Simulator", 4, 0)),
    # with keywords: k is the position of the first missing parameter
    ("Varkel_Simulator", (1, 100), {"goal": 50}, count_message("Varkel_Simulator", 4, 3)),
    ("Varkel_Simulator", (), {"max_loss": 5}, count_message("Varkel_Simulator", 4, 0)),
    ("is_half_same_decimal", (1,), {"z": 1}, count_message("is_half_same_decimal", 2, 1)),
    # a missing parameter is found before a surplus keyword is looked at
    ("profit_on_step", (12, 1), {"step": 1}, count_message("profit_on_step", 3, 2)),
    ("profit_on_step", (12, 1, 1), {"wins": 1}, "profit_on_step() got an unexpected keyword argument 'wins'"),
    ("profit_on_step", (12, 1, 1), {"step": 1},
     "profit_on_step() got multiple values for keyword argument 'step'"),
    # keywords are checked in call order
    ("profit_on_step", (12, 1), {"spin": 1, "bogus": 2, "step": 3},
     "profit_on_step() got an unexpected keyword argument 'bogus'"),
    ("profit_on_step", (12, 1), {"spin": 1, "step": 3, "bogus": 2},
     "profit_on_step() got multiple values for keyword argument 'step'"),
]


@pytest.mark.parametrize("name, args, kwargs, message", ARGUMENT_ERRORS)
def test_argument_errors(varkel, name, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        getattr(varkel, name)(*args, **kwargs)
    assert str(raised.value) == message


def test_every_keyword_function_takes_its_parameters_by_name(varkel, monkeypatch):
    assert varkel.profit_on_step(spin=1, step=1, result=12) == [3, 6.0]
    assert varkel.step_after_conservative(base_unit=1, delta=10) == 10


@pytest.mark.parametrize("name", sorted(ONE_ARGUMENT))
def test_one_argument_functions_use_the_interpreters_errors(varkel, name):
    function = getattr(varkel, name)
    with pytest.raises(TypeError, match=rf"^(Varkel\.)?{name}\(\) takes exactly one argument \(2 given\)$"):
        function(5, 6)
    with pytest.raises(TypeError, match=rf"^(Varkel\.)?{name}\(\) takes no keyword arguments$"):
        function(result=5)


def test_a_missing_global_name_is_a_name_error(varkel, monkeypatch):
    monkeypatch.delattr(varkel, "get_color")
    with pytest.raises(NameError, match=r"^name 'get_color' is not defined$"):
        varkel.profit_on_step(12, 1, 1)


def test_replaced_functions_are_called_at_call_time(varkel, monkeypatch):
    calls = []

    def fake_bets(spin):
        calls.append(spin)
        return ["black", "high", "odd"]

    monkeypatch.setattr(varkel, "even_bets_per_step", fake_bets)
    # 12 is red, even and low: it wins none of the fake chances.
    assert varkel.profit_on_step(12, 1, 7) == [0, 0]
    assert calls == [7, 7, 7]
    monkeypatch.setattr(varkel, "bet_amount_per_step", lambda step: 30)
    assert varkel.profit_on_step(29, 1, 7) == [3, 60.0]


def test_an_exception_from_a_replaced_function_reaches_the_caller_unchanged(varkel, monkeypatch):
    failure = RuntimeError("click failed")

    def broken(result):
        raise failure

    monkeypatch.setattr(varkel, "get_parity", broken)
    with pytest.raises(RuntimeError) as raised:
        varkel.profit_on_step(12, 1, 1)
    assert raised.value is failure


# Records the imports that the module's own body asks for: those one level
# below the import of Varkel.
RECORD_IMPORTS = """
import builtins, sys
seen = []
depth = 0
real_import = builtins.__import__
def recording_import(name, *args, **kwargs):
    global depth
    if depth == 1:
        seen.append(name)
    depth += 1
    try:
        return real_import(name, *args, **kwargs)
    finally:
        depth -= 1
builtins.__import__ = recording_import
"""


def test_import_runs_the_table_in_order_and_a_second_import_reuses_the_module(run_python):
    done = run_python(RECORD_IMPORTS + textwrap.dedent("""
        import Varkel
        first = Varkel
        print(seen)
        seen.clear()
        del sys.modules["Varkel"]
        import Varkel
        print(Varkel is first, seen)
    """))
    lines = done.stdout.splitlines()
    assert lines[0] == str(["Rondivo", "time", "datetime", "Brenvolt_Roulette", "os", "Tabrinth",
                            "pyautogui", "json", "Morvane", "decimal"])
    assert lines[1] == "True []"


def test_a_failed_import_leaves_no_module_and_a_retry_runs_the_body_again(run_python):
    done = run_python(RECORD_IMPORTS + textwrap.dedent("""
        sys.modules["Morvane"] = None
        try:
            import Varkel
        except ImportError as error:
            print("failed:", error)
        print("Varkel" in sys.modules)
        del sys.modules["Morvane"]
        seen.clear()
        import Varkel
        print(seen, callable(Varkel.get_color))
    """))
    lines = done.stdout.splitlines()
    assert lines[0].startswith("failed: import of Morvane halted")
    assert lines[1] == "False"
    assert lines[2].startswith("['Rondivo', 'time', 'datetime'") and lines[2].endswith("'decimal'] True")


def test_running_the_body_on_a_second_module_object_is_refused(run_python):
    done = run_python(body_on_two_module_objects("Varkel") + "print(_imp.create_dynamic(spec) is first)\n")
    assert done.stdout.splitlines() == [
        "Module 'Varkel' has already been imported. Re-initialisation is not supported.", "True"]


# An isolated interpreter is turned away by the interpreter itself; a legacy
# one reaches the module's own check.
@pytest.mark.parametrize("isolated, message", [
    (True, "ImportError'>: module Varkel does not support loading in subinterpreters"),
    (False, "ImportError'>: Interpreter change detected - this module can only be loaded into one "
            "interpreter per process."),
])
def test_a_second_interpreter_cannot_import_the_module(run_python, isolated, message):
    done = run_python(textwrap.dedent(f"""
        import Varkel
        import _xxsubinterpreters as interpreters
        interpreter = interpreters.create(isolated={isolated})
        try:
            interpreters.run_string(interpreter, "import Varkel")
        except Exception as error:
            print(type(error).__name__, error)
        else:
            print("imported")
    """))
    assert done.stdout.strip() == "RunFailedError <class '" + message
