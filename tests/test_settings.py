"""One check of a session's settings: every bad setting refused alike by the
Session, by every public function and by the command line, with the
argument (and the item of a list, the part of a state) named as data."""

import math
import pickle

import pytest

import odds_twin
from cli_run import cli
from varkel_odds import (ArgumentError, ArgumentTypeError, ArgumentValueError, Session, SolveLimitError,
                         estimate_half_width, goal_map, rank_base_units, season_outlook, session_length, session_odds,
                         simulate_odds, steps, yardsticks)

GOOD = {"base_unit": 1, "initial_balance": 100, "goal": 10, "max_loss": 20}
DEMO = {"base_unit": 0.5, "initial_balance": 100, "goal": 20, "max_loss": 50}

# (a change to GOOD, the error, the argument, its part, the start of the reason).
BAD_SETTINGS = [
    ({"base_unit": 0}, ArgumentValueError, "base_unit", None, "must be a positive number, not 0"),
    ({"base_unit": -0.5}, ArgumentValueError, "base_unit", None, "must be a positive number, not -0.5"),
    ({"base_unit": math.nan}, ArgumentValueError, "base_unit", None, "must be a finite number, not nan"),
    ({"base_unit": True}, ArgumentTypeError, "base_unit", None, "must be an int or a float, not bool"),
    ({"initial_balance": -5}, ArgumentValueError, "initial_balance", None, "must be at least 0, not -5"),
    ({"initial_balance": -math.inf}, ArgumentValueError, "initial_balance", None, "must be a finite number"),
    ({"goal": -5}, ArgumentValueError, "goal", None, "must be at least 0, not -5"),
    ({"goal": "20"}, ArgumentTypeError, "goal", None, "must be an int or a float, not str"),
    ({"goal": 2**1100}, ArgumentValueError, "goal", None,
     "must be at most 1e12 in magnitude, not an int of 332 digits"),
    ({"max_loss": -10}, ArgumentValueError, "max_loss", None, "must be at least 0, not -10"),
    ({"max_loss": 10**20}, ArgumentValueError, "max_loss", None, "must be at most 1e12 in magnitude"),
    ({"mode": "aggressive"}, ArgumentValueError, "mode", None,
     "must be 'plain' or 'conservative', not 'aggressive'"),
    ({"mode": "conservative\x00junk"}, ArgumentValueError, "mode", None, "must be 'plain' or 'conservative'"),
    ({"mode": 1}, ArgumentTypeError, "mode", None, "must be 'plain' or 'conservative' (a str), not int"),
    ({"wheel": "american"}, ArgumentValueError, "wheel", None, "must be 'single-zero' or 'double-zero'"),
    ({"wheel": "double-zero\x00"}, ArgumentValueError, "wheel", None, "must be 'single-zero' or 'double-zero'"),
    ({"max_bet_per_chance": 0}, ArgumentValueError, "max_bet_per_chance", None, "must be a positive number"),
    ({"max_bet_per_chance": math.nan}, ArgumentValueError, "max_bet_per_chance", None, "must be a finite number"),
    ({"state": (99, 100)}, ArgumentTypeError, "state", None,
     "must be a (balance, peak, step) tuple, not a tuple of 2 items"),
    ({"state": 5}, ArgumentTypeError, "state", None, "must be a (balance, peak, step) tuple, not int"),
    ({"state": (99, 100, 2.0)}, ArgumentTypeError, "state", "step", "must be an int, not float"),
    ({"state": (99, 100, 0)}, ArgumentValueError, "state", "step", "must be at least 1, not 0"),
    ({"state": ("99", 100, 2)}, ArgumentTypeError, "state", "balance", "must be an int or a float, not str"),
    ({"state": (math.nan, 100, 1)}, ArgumentValueError, "state", "balance", "must be a finite number"),
    ({"state": (100.5, 101, 1)}, ArgumentValueError, "state", None,
     "cannot occur: the balance 100.5 is not on the session's cent grid (the initial balance 100.00 plus a "
     "whole number of 1.00)"),
    ({"state": (100, 100.001, 1)}, ArgumentValueError, "state", None,
     "cannot occur: the peak 100.001 is not a whole number of cents"),
    ({"state": (99, 99, 1)}, ArgumentValueError, "state", None,
     "cannot occur: the peak 99.00 is below the initial balance 100.00"),
    ({"state": (105, 104, 1)}, ArgumentValueError, "state", None,
     "cannot occur: the balance 105.00 is above the peak 104.00"),
    ({"state": (40, 100, 1)}, ArgumentValueError, "state", None,
     "cannot occur: the balance 40.00 is below the floor 80.00"),
    # Whichever end stopped it: the goal line, the floor, a step past every
    # stake that fits, the table's limit.
    ({"state": (100, 110, 1)}, ArgumentValueError, "state", None, "is one the session has already stopped at"),
    ({"state": (90, 100, 9)}, ArgumentValueError, "state", None, "is one the session has already stopped at"),
    ({"state": (99, 100, 10**30)}, ArgumentValueError, "state", None, "is one the session has already stopped at"),
    ({"state": (97, 100, 3), "max_bet_per_chance": 2}, ArgumentValueError, "state", None,
     "is one the session has already stopped at: the table's limit refuses the stake of step 3"),
    # A step the step rule does not give at that balance: at its best a
    # session is at step 1; below it, in plain mode, at step 2 or above,
    # and no further below than the stakes of the steps before lost.
    ({**DEMO, "state": (100, 100, 7)}, ArgumentValueError, "state", None,
     "cannot occur: the balance is the best so far, and there a session is at step 1"),
    ({**DEMO, "state": (119.5, 119.5, 2)}, ArgumentValueError, "state", None,
     "cannot occur: the balance is the best so far, and there a session is at step 1"),
    ({**DEMO, "state": (99.5, 100, 1)}, ArgumentValueError, "state", None,
     "cannot occur: below its best balance a session in plain mode is at step 2 or above"),
    ({**DEMO, "state": (60, 100, 3)}, ArgumentValueError, "state", None,
     "cannot occur: in plain mode a session at step 3 is at most 4.50 below its best balance"),
    ({**DEMO, "mode": "conservative", "state": (98, 100, 1)}, ArgumentValueError, "state", None,
     "cannot occur: 2.00 below its best balance a session in conservative mode is at step 2 or above"),
]

# Every public function, asked about a session given by its settings.  The
# ranking and the map take no state (test_a_ranking_and_a_map_are_asked_before_play).
FUNCTIONS = {
    "Session": lambda **s: Session(**s),
    "session_odds": lambda **s: session_odds(**s),
    "session_length": lambda **s: session_length(**s),
    "simulate_odds": lambda **s: simulate_odds(**s, sessions=10),
    "yardsticks": lambda **s: yardsticks(**s),
    "steps": lambda **s: steps(**s),
    "season_outlook": lambda **s: season_outlook(**s, pot=300, sessions=3),
    "rank_base_units": lambda base_unit, **s: rank_base_units([0.5, base_unit], **s),
    "goal_map": lambda base_unit, initial_balance, goal, max_loss, **s: goal_map(
        base_unit, initial_balance, [5, goal], [max_loss], **s),
}
# Where the ranking and the map place a setting that they take as a list.
AS_ITEMS = {"rank_base_units": {"base_unit": ("base_units", 1)},
            "goal_map": {"goal": ("goals", 1), "max_loss": ("losses", 0)}}


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize(("change", "error", "argument", "part", "reason"), BAD_SETTINGS)
def test_every_function_refuses_a_bad_setting_alike(function, change, error, argument, part, reason):
    if "state" in change and function in ("rank_base_units", "goal_map"):
        pytest.skip("asked before a session starts")
    with pytest.raises(error) as refused:
        FUNCTIONS[function](**{**GOOD, **change})
    e = refused.value
    assert isinstance(e, ArgumentError) and isinstance(e, ValueError if error is ArgumentValueError else TypeError)
    name, index = AS_ITEMS.get(function, {}).get(argument, (argument, None))
    assert (e.argument, e.index, e.part) == (name, index, part)
    assert e.reason.startswith(reason), e.reason
    where = name if index is None else f"{name}[{index}]"
    assert str(e) == f"{where}{'' if part is None else f''''s {part}'''} {e.reason}"
    assert str(pickle.loads(pickle.dumps(e))) == str(e)


# Small sessions whose every state the twin reaches it lists: with a base
# unit whose rounding leaves the balance where it was (at 0.005 one chance
# won pays back the stake of step 1), in Conservative mode, under a table's
# limit.  The check refuses none of them.
REACHED = [
    ((0.5, 100, 3, 5), {}),
    ((0.005, 0.2, 0.05, 0.05), {}),
    ((1, 100, 4, 8), {"mode": "conservative"}),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}),
]


@pytest.mark.parametrize(("arguments", "options"), REACHED)
def test_every_state_a_session_reaches_is_taken(arguments, options):
    session = Session(*arguments, **options)
    states = odds_twin.live_states(*arguments, **options)
    assert len(states) > 10
    for state in states:
        assert session.at(*state).state == state


# The same settings on the command line: the options' own names, exit 2, an
# empty standard output, one line on standard error.
CLI_FLAGS = {"mode": "--mode", "wheel": "--wheel", "max_bet_per_chance": "--max-bet"}


def cli_arguments(settings):
    argv = ["odds"] + [settings[name] for name in ("base_unit", "initial_balance", "goal", "max_loss")]
    for name, flag in CLI_FLAGS.items():
        if name in settings:
            argv += [flag, settings[name]]
    if "state" in settings:
        argv += ["--from", *settings["state"]]
    return [str(a) for a in argv]


CLI_NAMES = {"base_unit": "BASE", "initial_balance": "INITIAL", "goal": "GOAL", "max_loss": "MAX_LOSS",
             "mode": "--mode", "wheel": "--wheel", "max_bet_per_chance": "--max-bet", "state": "--from"}


@pytest.mark.parametrize(("change", "error", "argument", "part", "reason"), [
    case for case in BAD_SETTINGS
    # What a command line cannot say: a bool, a number as text, a NUL, a
    # state of another shape.
    if not any(isinstance(v, (bool, str)) and k not in CLI_FLAGS for k, v in case[0].items())
    and not any("\x00" in str(v) or isinstance(v, int) and k in ("mode", "wheel") for k, v in case[0].items())
    and not (isinstance(case[0].get("state"), tuple) and (len(case[0]["state"]) != 3 or
                                                           isinstance(case[0]["state"][0], str)))
    and not isinstance(case[0].get("state", ()), int)
])
def test_the_command_line_refuses_a_bad_setting_by_its_own_name(change, error, argument, part, reason):
    settings = {**GOOD, **change}
    done = cli(*cli_arguments(settings))
    assert done.returncode == 2 and done.stdout == "", done.stderr
    assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr
    name = CLI_NAMES[argument]
    # The command line writes numbers in ASCII digits only: nan and inf are no numbers there.
    if any(isinstance(v, float) and not math.isfinite(v) for v in [*change.values(), *change.get("state", ())]):
        assert done.stderr.startswith(f"varkel-odds: error: {name}") and ": not a number: " in done.stderr, \
            done.stderr
        return
    told = f"{name}: the {part} {reason}" if part else f"{name} {reason}"
    assert done.stderr.startswith(f"varkel-odds: error: {told}"), done.stderr


@pytest.mark.parametrize(("function", "arguments", "argument", "index"), [
    (rank_base_units, ([2**70, 0.5], 100, 20, 50), "base_units", 0),
    (rank_base_units, ([0.5, 2**70], 100, 20, 50), "base_units", 1),  # whatever its place
    (rank_base_units, ([0.5, "a"], 100, 20, 50), "base_units", 1),
    (goal_map, (0.5, 100, [5, -1e300], [50]), "goals", 1),
    (goal_map, (0.5, 100, [5], [10, 1e300]), "losses", 1),
    (session_length, (0.5, 100, 20, 50), "quantiles", 1),
])
def test_every_item_of_a_list_is_checked_as_the_single_value(function, arguments, argument, index):
    options = {"quantiles": [0.5, 2**1100]} if function is session_length else {}
    with pytest.raises(ArgumentError) as refused:
        function(*arguments, **options)
    assert (refused.value.argument, refused.value.index) == (argument, index)


@pytest.mark.parametrize(("call", "error", "argument"), [
    (lambda: rank_base_units([], 100, 20, 50), ArgumentValueError, "base_units"),
    (lambda: rank_base_units("0.5", 100, 20, 50), ArgumentTypeError, "base_units"),
    (lambda: goal_map(0.5, 100, [], [10]), ArgumentValueError, "goals"),
    (lambda: simulate_odds(0.5, 100, 20, 50, confidence_level=2**1100), ArgumentValueError, "confidence_level"),
    (lambda: simulate_odds(0.5, 100, 20, 50, confidence_level=1), ArgumentValueError, "confidence_level"),
    (lambda: simulate_odds(0.5, 100, 20, 50, sessions=0), ArgumentValueError, "sessions"),
    (lambda: simulate_odds(0.5, 100, 20, 50, seed=-1), ArgumentValueError, "seed"),
    (lambda: session_length(0.5, 100, 20, 50, max_state_spins=-1), ArgumentValueError, "max_state_spins"),
    (lambda: session_odds(0.5, 100, 20, 50, max_states=0), ArgumentValueError, "max_states"),
    (lambda: session_odds(0.5, 100, 20, 50, max_memory=math.inf), ArgumentValueError, "max_memory"),
    (lambda: session_odds(0.5, 100, 20, 50, threads=0), ArgumentValueError, "threads"),
    (lambda: session_odds(0.5, 100, 20, 50, progress=1), ArgumentTypeError, "progress"),
    (lambda: estimate_half_width(2.0), ArgumentValueError, "p"),
    (lambda: estimate_half_width(0.5, sessions=0), ArgumentValueError, "sessions"),
    (lambda: estimate_half_width(0.5, sessions=2**1100), ArgumentValueError, "sessions"),
    # Every function refuses what the others refuse, the lists before any solve runs.
    (lambda: session_length(0.5, 100, 20, 50, max_states=None), ArgumentTypeError, "max_states"),
    (lambda: rank_base_units([0.5, 1], 100, 20, 50, progress=5), ArgumentTypeError, "progress"),
    (lambda: goal_map(0.5, 100, [5, 10], [50], progress=5), ArgumentTypeError, "progress"),
    (lambda: goal_map(0.5, 100, [5, 10], [50], threads=0), ArgumentValueError, "threads"),
])
def test_the_options_of_a_question_are_checked_by_the_same_rules(call, error, argument):
    with pytest.raises(error) as refused:
        call()
    assert refused.value.argument == argument


@pytest.mark.parametrize("function", [session_odds, session_length, simulate_odds, yardsticks, goal_map,
                                      rank_base_units])
def test_a_misspelt_option_is_refused_by_name(function):
    arguments = {goal_map: (0.5, 100, [5], [10]), rank_base_units: ([0.5], 100, 20, 50)}.get(
        function, (0.5, 100, 20, 50))
    with pytest.raises(TypeError, match=f"^{function.__name__}\\(\\) got an unexpected keyword argument 'mdoe'"):
        function(*arguments, mdoe="plain")


@pytest.mark.parametrize("function", [rank_base_units, goal_map])
def test_a_ranking_and_a_map_are_asked_before_play(function):
    arguments = ([0.5, 1], 100, 20, 50) if function is rank_base_units else (0.5, 100, [5, 10], [50])
    with pytest.raises(ArgumentValueError, match="is asked before a session starts") as refused:
        function(*arguments, state=(95, 100, 2))
    assert refused.value.argument == "state"


@pytest.mark.parametrize(("options", "needed_from"), [
    ({"state": (95, 100, 4), "max_memory": 1e4}, "memory"),
    ({"state": (95, 100, 4), "max_states": 1000}, "states"),
    ({"mode": "conservative", "max_states": 1000}, "states"),
    ({"mode": "conservative", "state": (95, 100, 2), "max_memory": 1e4}, "memory"),
])
def test_a_retry_at_the_figure_a_limit_names_goes_through(options, needed_from):
    with pytest.raises(SolveLimitError) as refused:
        session_odds(0.5, 100, 20, 50, **options)
    e = refused.value
    assert e.limit == needed_from and e.needed > e.allowed
    option = {"states": "max_states", "memory": "max_memory"}[e.limit]
    named = float(str(e).split(f"raise {option} to ")[1].split()[0])
    assert named >= e.needed
    retry = {**options, option: named}
    assert session_odds(0.5, 100, 20, 50, **retry).p_goal > 0
    assert session_odds(0.5, 100, 20, 50, **{**options, option: e.needed}).p_goal > 0
