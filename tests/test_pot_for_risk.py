"""The least pot a risk of ruin needs (the engine's pot_for_risk): the pot
against the seasons at it and a cent below; the chance of ruin never rising
with the pot; the normal formula's pot on the same line; the refusals; the
search's need named before it starts; progress, threads and the lock."""

import json
import math
import re

import pytest

from cli_run import cli
from ticker import Enough, progress_shares, ran_beside, stop_at_once
from varkel_odds import ArgumentTypeError, ArgumentValueError, Session, SolveLimitError, _engine, pot_for_risk

LIMITS = {"max_operations": 1e11, "max_states": 1e11, "max_memory": 4e9, "threads": None, "progress": None}


def pot_for(session, risk, sessions, pot_goal=None, **options):
    return _engine.pot_for_risk(session, risk=risk, sessions=sessions, pot_goal=pot_goal, **{**LIMITS, **options})


def season_at(session, pot, sessions, pot_goal):
    return session.season(pot=pot, sessions=sessions, pot_goal=pot_goal)


# (session, risk, sessions, pot goal): a pot goal off the grid of the pot's
# places (0.5 at base unit 0.5) cuts the runs of equal chance in two.
SEARCHES = [
    (Session(0.5, 100, 20, 50), 0.05, 30, None),
    (Session(1, 100, 20, 50, mode="conservative"), 0.1, 50, None),
    (Session(1, 100, 10, 30, max_bet_per_chance=2, wheel="double-zero"), 0.2, 20, None),
    (Session(0.5, 100, 20, 50), 0.3, None, 1500.25),
    (Session(0.5, 100, 20, 50), 0.05, 60, 1200.25),
    # A risk the first pot that holds a bankroll already meets.
    (Session(1, 100, 0, 50), 0.5, 10, None),
]


@pytest.mark.parametrize(("session", "risk", "sessions", "pot_goal"), SEARCHES)
def test_the_pot_is_the_least_whose_season_meets_the_risk(session, risk, sessions, pot_goal):
    found = pot_for(session, risk, sessions, pot_goal)
    at = season_at(session, found.pot, sessions, pot_goal)
    below = season_at(session, round(found.pot - 0.01, 2), sessions, pot_goal)
    # The season at the pot is the one a season of that pot gives, to the
    # bit; a cent below, the chance of ruin passes the risk.
    assert tuple(found.season) == (
        at.p_ruin, at.p_ahead, at.p_pot_goal, at.expected_pot, at.expected_sessions, at.pot_distribution,
        at.ruin_by_session, at.error_bound, at.normal_p_ruin)
    assert at.p_ruin <= risk < below.p_ruin
    assert (found.p_ruin_below, found.below_error_bound) == (below.p_ruin, below.error_bound)
    assert found.pot == round(found.pot, 2) and found.steps >= 1


def test_the_chance_of_ruin_does_not_grow_with_the_pot():
    # Pots a few cents apart across many places of the ruin line and the
    # pot goal's (whose line is off the pot's grid).
    session = Session(1, 100, 20, 50)
    seasons = [season_at(session, pot / 100, 20, 450.5) for pot in range(9950, 45000, 737)]
    for lower, higher in zip(seasons, seasons[1:]):
        assert higher.p_ruin <= lower.p_ruin + lower.error_bound + higher.error_bound
    assert seasons[0].p_ruin == 1.0 and seasons[-1].p_ruin < 0.05


@pytest.mark.parametrize(("session", "risk", "sessions", "pot_goal"), SEARCHES[:2] + SEARCHES[3:4])
def test_the_normal_pot_is_the_least_the_formula_on_the_same_line_names(session, risk, sessions, pot_goal):
    normal = pot_for(session, risk, sessions, pot_goal).normal_pot
    assert season_at(session, normal, sessions, pot_goal).normal_p_ruin <= risk
    assert season_at(session, round(normal - 0.01, 2), sessions, pot_goal).normal_p_ruin > risk


def test_no_normal_pot_below_a_pot_goal_the_formula_never_meets():
    # The trip formula knows no pot goal: over 365 sessions it needs some
    # 3,661 for 5%, where a season that stops at 3,500 needs less.
    found = pot_for(Session(0.5, 100, 20, 50), 0.05, 365, 3500)
    assert found.pot < 3500 and found.normal_pot is None


@pytest.mark.parametrize(("change", "error", "argument", "message"), [
    ({"risk": 0}, ArgumentValueError, "risk", "risk must lie strictly between 0 and 1, not 0"),
    ({"risk": 1}, ArgumentValueError, "risk", "risk must lie strictly between 0 and 1, not 1"),
    ({"risk": math.nan}, ArgumentValueError, "risk", "risk must lie strictly between 0 and 1, not nan"),
    ({"risk": "5%"}, ArgumentTypeError, "risk", "risk must be an int or a float, not str"),
    ({"sessions": 0}, ArgumentValueError, "sessions", "sessions must be at least 1, not 0"),
    ({"sessions": 1_000_001}, ArgumentValueError, "sessions",
     "sessions must be at most 1000000 in a season, not 1000001"),
    ({"sessions": None}, ArgumentValueError, "sessions", "sessions must be a count when there is no pot goal"),
    ({"pot_goal": 100}, ArgumentValueError, "pot_goal",
     "pot_goal must be above one bankroll, 100.00, for a pot below it to fund a session, not 100.00"),
    ({"sessions": None, "pot_goal": 800}, ArgumentValueError, "risk",
     "risk is met by no pot below the pot goal 800.00: the least chance of ruin among them, at 799.99, is 0.2698"),
    ({"max_operations": -1}, ArgumentValueError, "max_operations", "max_operations must be at least 0, not -1"),
])
def test_bad_arguments_are_refused_by_name(change, error, argument, message):
    arguments = {"risk": 0.05, "sessions": 30, "pot_goal": None, **change}
    with pytest.raises(error, match=re.escape(message)) as refused:
        pot_for(Session(0.5, 100, 20, 50), **arguments)
    assert refused.value.argument == argument


def test_a_session_in_progress_is_refused():
    with pytest.raises(ArgumentValueError, match="state must be None: every session of a season starts") as refused:
        pot_for(Session(0.5, 100, 20, 50, state=(90, 100, 5)), 0.05, 30)
    assert refused.value.argument == "state"


@pytest.mark.parametrize("limit", ["max_operations", "max_memory"])
def test_the_whole_search_is_refused_before_it_starts_and_a_retry_at_needed_goes_through(limit):
    session = Session(0.5, 100, 20, 50)
    with pytest.raises(SolveLimitError) as refused:
        pot_for(session, 0.05, 100, **{limit: 1e5})
    error = refused.value
    assert error.needed > error.allowed == 1e5 and not error.at_least
    assert str(error).startswith("the search would take up to" if limit == "max_operations"
                                 else "the search could hold up to")
    assert pot_for(session, 0.05, 100, **{limit: error.needed}) == pot_for(session, 0.05, 100)


@pytest.mark.parametrize("sums", ["direct", "transformed"])
def test_every_thread_count_finds_the_same_bits(sums):
    use = getattr(_engine, "_use_season_sums", None)
    if use is None:
        pytest.skip("the engine was built without the test hooks")
    use(sums)
    try:
        found = [tuple(pot_for(Session(0.1, 100, 20, 50), 0.05, 60, threads=n)) for n in (1, 2, 3)]
    finally:
        use("chosen")
    assert found[0] == found[1] == found[2]


# Long enough to be released and watched: some tenths of a second (Ctrl-C
# is held against a longer one in test_long_work.py).
MEDIUM = {"risk": 0.05, "sessions": 365}


def test_a_python_thread_keeps_running_during_a_search():
    ran, seen = ran_beside(lambda: pot_for(Session(0.5, 100, 20, 50), threads=1, **MEDIUM))
    assert ran, seen


@pytest.mark.parametrize("threads", [1, 2])
def test_progress_rises_to_one_on_the_calling_thread_and_stops_the_search_when_it_raises(threads):
    def search(progress):
        return pot_for(Session(0.5, 100, 20, 50), threads=threads, progress=progress, **MEDIUM)

    assert len(progress_shares(search)) > 2
    with pytest.raises(Enough):
        search(stop_at_once)


def test_the_session_the_module_function_and_the_command_line_ask_the_same_search():
    session = Session(0.5, 100, 20, 50)
    pot = session.pot_for(0.05, 30)
    assert pot == pot_for_risk(0.5, 100, 20, 50, risk=0.05, sessions=30)
    engine = pot_for(session, 0.05, 30)
    assert (pot.pot, pot.p_ruin_below, pot.normal_pot) == (engine.pot, engine.p_ruin_below, engine.normal_pot)
    assert pot.season == session.season(pot=pot.pot, sessions=30)  # its season, every figure
    done = cli("pot", 0.5, 100, 20, 50, "--risk", "5%", "--sessions", 30)
    assert done.returncode == 0, done.stderr
    rows = [line.split() for line in done.stdout.splitlines()]
    assert ["the", "least", "pot", f"{pot.pot:.2f}"] in rows
    assert ["the", "normal", "formula,", "on", "the", "same", "line:", "its", "pot", f"{pot.normal_pot:.2f}"] in rows
    assert json.loads(cli("pot", 0.5, 100, 20, 50, "--risk", "0.05", "--sessions", 30, "--json").stdout)["pot"]["pot"] \
        == pot.pot


@pytest.mark.parametrize(("risk", "message"), [
    ("5", "--risk must lie strictly between 0 and 1"),
    ("0%", "--risk must lie strictly between 0 and 1"),
    ("five", "--risk: not a number: 'five'"),
])
def test_the_command_line_reads_a_risk_as_a_share_or_in_percent(risk, message):
    done = cli("pot", 0.5, 100, 20, 50, "--risk", risk, "--sessions", 30)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith(f"varkel-odds: error: {message}"), done.stderr
