"""A season from one pot (varkel_odds.season_outlook): against a plain
reference that convolves the session's final balances session by session,
both ways the engine sums (term by term and through the transform); Wald's
identity; a pot below one bankroll; arguments refused by name; its limits;
the same bits on any number of threads and row forms; progress; the normal
formula on the exact chance's line, as its docstring states it; and the
command line."""

import dataclasses
import json
import math
import re
from statistics import NormalDist

import pytest

from cli_run import cli
from ticker import progress_shares, ran_beside
from varkel_odds import (ArgumentTypeError, ArgumentValueError, SeasonOutlook, Session, SolveLimitError, _engine,
                         season_outlook, session_odds)


def reference(session, pot, sessions, pot_goal=None):
    """The season by repeated convolution over a dict of pots in cents, each
    place's sum by math.fsum: where the pot ends, the chance of ruin by
    each session and the sessions played.  Without a count of sessions it
    goes on until what is in play is below 1e-17."""
    bankroll = round(round(session.initial_balance, 2) * 100)
    ends = [(round(balance * 100) - bankroll, p) for balance, p in session.odds().final_balances]
    start = round(round(pot, 2) * 100)
    goal = math.inf if pot_goal is None else round(round(pot_goal, 2) * 100)
    live = {start: 1.0} if start >= bankroll else {}
    final = {} if live else {start: 1.0}
    ruin_by, played = [], []
    while live and (len(ruin_by) < sessions if sessions is not None else math.fsum(live.values()) > 1e-17):
        played.append(math.fsum(live.values()))
        terms = {}
        for at, mass in live.items():
            for change, p in ends:
                terms.setdefault(at + change, []).append(mass * p)
        live = {}
        for at, masses in terms.items():
            mass = math.fsum(masses)
            if at < bankroll or at >= goal:
                final[at] = final.get(at, 0.0) + mass
            else:
                live[at] = mass
        ruin_by.append(math.fsum(p for at, p in final.items() if at < bankroll))
    for at, mass in live.items():
        final[at] = final.get(at, 0.0) + mass
    if sessions is not None:
        ruin_by += [ruin_by[-1] if ruin_by else (0.0 if start >= bankroll else 1.0)] * (sessions - len(ruin_by))
    return {"final": final, "ruin_by": ruin_by, "sessions": math.fsum(played)}


@pytest.fixture(params=["direct", "transformed"])
def sums(request):
    """Each way the engine makes a season's sums, in a test build (the
    engine's own choice elsewhere)."""
    use = getattr(_engine, "_use_season_sums", None)
    if use is None:
        yield "chosen"
        return
    use(request.param)
    yield request.param
    use("chosen")


# (session, pot, sessions, pot_goal): small seasons the reference follows.
SEASONS = [
    (Session(1, 100, 20, 50), 300, 10, None),
    (Session(1, 100, 20, 50), 300, 20, 450),
    (Session(1, 100, 20, 50), 180, None, 260),
    (Session(0.5, 100, 20, 50, mode="conservative"), 150, 8, None),
    (Session(1, 100, 10, 30, max_bet_per_chance=2, wheel="double-zero"), 250.5, 15, 300),
]


@pytest.mark.parametrize(("session", "pot", "sessions", "pot_goal"), SEASONS)
def test_the_season_matches_the_plain_convolution(sums, session, pot, sessions, pot_goal):
    season = session.season(pot=pot, sessions=sessions, pot_goal=pot_goal)
    twin = reference(session, pot, sessions, pot_goal)
    got = {round(at * 100): p for at, p in season.pot_distribution}
    # The reference's own rounding: a few units of each place's sum a session.
    slack = 1e-15 * (len(twin["ruin_by"]) + 1)
    bound = season.error_bound + slack
    assert math.fsum(abs(got.get(at, 0.0) - twin["final"].get(at, 0.0)) for at in got | twin["final"]) <= bound
    bankroll = round(session.initial_balance * 100)
    wanted = [(at, p) for at, p in sorted(twin["final"].items()) if p > 0]
    assert [at for at, _ in season.pot_distribution] == [at / 100 for at, _ in wanted if got.get(at, 0.0) > 0]
    assert season.p_ruin == pytest.approx(math.fsum(p for at, p in wanted if at < bankroll), abs=bound)
    goal = math.inf if pot_goal is None else pot_goal * 100
    assert season.p_pot_goal == pytest.approx(math.fsum(p for at, p in wanted if at >= goal), abs=bound)
    assert season.p_ahead == pytest.approx(math.fsum(p for at, p in wanted if at > pot * 100), abs=bound)
    assert season.expected_pot == pytest.approx(math.fsum(at / 100 * p for at, p in wanted),
                                                abs=bound * max(at for at, _ in wanted) / 100)
    assert season.expected_sessions == pytest.approx(twin["sessions"], abs=bound * len(twin["ruin_by"]))
    # Ruin by session: every session of a season with a count; without one,
    # as far as the engine followed it.
    followed = len(season.ruin_by_session)
    assert followed == sessions if sessions is not None else followed > 100
    assert max(abs(a - b) for a, b in zip(season.ruin_by_session, twin["ruin_by"])) <= bound
    assert season.ruin_by_session[-1] == season.p_ruin
    assert 0 < season.error_bound < 1e-9


@pytest.mark.parametrize(("arguments", "options", "pot", "sessions", "pot_goal"), [
    ((0.5, 100, 20, 50), {}, 500, 30, None),
    ((0.5, 100, 20, 50), {"mode": "conservative"}, 1000, None, 1300),
    ((0.1, 100, 10, 50), {"max_bet_per_chance": 3}, 400, 50, 600),
])
def test_walds_identity_holds(arguments, options, pot, sessions, pot_goal):
    # The pot's expected change is the sessions played times a session's
    # expected change: the identity ties the distribution to the sessions.
    season = season_outlook(*arguments, pot=pot, sessions=sessions, pot_goal=pot_goal, **options)
    odds = session_odds(*arguments, **options)
    change = odds.expected_final_balance - round(arguments[1], 2)
    assert season.expected_pot - pot == pytest.approx(season.expected_sessions * change, rel=1e-9, abs=1e-9)
    assert math.fsum(p for _, p in season.pot_distribution) == pytest.approx(1.0, abs=season.error_bound)


@pytest.mark.parametrize(("sessions", "pot_goal", "by_session"), [(12, None, (1.0,) * 12), (None, 150, ())])
def test_a_pot_below_one_bankroll_is_ruined_before_any_session(sessions, pot_goal, by_session):
    season = season_outlook(0.5, 100, 20, 50, pot=99.99, sessions=sessions, pot_goal=pot_goal)
    assert (season.p_ruin, season.p_ahead, season.p_pot_goal, season.expected_sessions) == (1.0, 0.0, 0.0, 0.0)
    assert season.pot_distribution == ((99.99, 1.0),) and season.expected_pot == 99.99
    assert season.ruin_by_session == by_session and season.quantile(0.5) == 99.99


def test_a_session_that_never_plays_leaves_the_pot_as_it_was():
    # Goal 0: every session stops before its first spin.
    season = season_outlook(1, 100, 0, 50, pot=250, sessions=7)
    assert season.pot_distribution == ((250.0, 1.0),) and season.expected_sessions == 7.0
    assert season.p_ruin == 0.0 and season.ruin_by_session == (0.0,) * 7
    with pytest.raises(ArgumentValueError, match="sessions must be given for these settings: a session of them "
                                                 "plays no spin") as refused:
        season_outlook(1, 100, 0, 50, pot=250, sessions=None, pot_goal=300)
    assert refused.value.argument == "sessions"


@pytest.mark.parametrize(("change", "error", "argument", "message"), [
    ({"pot": -1}, ArgumentValueError, "pot", "pot must be at least 0, not -1"),
    ({"pot": math.nan}, ArgumentValueError, "pot", "pot must be a finite number, not nan"),
    ({"pot": 1e13}, ArgumentValueError, "pot", "pot must be at most 1e12 in magnitude, not 10000000000000.0"),
    ({"pot": "500"}, ArgumentTypeError, "pot", "pot must be an int or a float, not str"),
    ({"sessions": -1}, ArgumentValueError, "sessions", "sessions must be at least 1, not -1"),
    ({"sessions": 0}, ArgumentValueError, "sessions", "sessions must be at least 1, not 0"),
    ({"sessions": 1_000_001}, ArgumentValueError, "sessions",
     "sessions must be at most 1000000 in a season, not 1000001"),
    ({"sessions": 10**40}, ArgumentValueError, "sessions",
     "sessions must be at most 2**63 - 1, not an int of 41 digits"),
    ({"sessions": math.nan}, ArgumentTypeError, "sessions", "sessions must be an int, not float"),
    ({"sessions": None}, ArgumentValueError, "sessions", "sessions must be a count when there is no pot goal"),
    ({"pot_goal": 500}, ArgumentValueError, "pot_goal", "pot_goal must be above the pot, 500.00, not 500.00"),
    ({"pot_goal": -5}, ArgumentValueError, "pot_goal", "pot_goal must be a positive number, not -5"),
    ({"pot_goal": math.inf}, ArgumentValueError, "pot_goal", "pot_goal must be a finite number, not inf"),
    ({"state": (90, 100, 5)}, ArgumentValueError, "state", "state must be None: every session of a season"),
    ({"max_operations": -1}, ArgumentValueError, "max_operations", "max_operations must be at least 0, not -1"),
    ({"threads": 0}, ArgumentValueError, "threads", "threads must be at least 1, not 0"),
])
def test_bad_arguments_are_refused_by_name(change, error, argument, message):
    arguments = {"pot": 500, "sessions": 30, **change}
    with pytest.raises(error, match=re.escape(message)) as refused:
        season_outlook(0.5, 100, 20, 50, **arguments)
    assert refused.value.argument == argument


def test_a_season_past_its_limits_is_refused_before_the_pass_and_a_retry_at_needed_goes_through():
    with pytest.raises(SolveLimitError) as refused:
        season_outlook(0.5, 100, 20, 50, pot=1000, sessions=365, max_operations=1e6)
    error = refused.value
    assert error.limit == "operations" and error.allowed == 1e6 and error.needed > 1e6
    assert "the season would take up to" in str(error) and "raise max_operations to" in str(error)
    season_outlook(0.5, 100, 20, 50, pot=1000, sessions=365, max_operations=error.needed)
    with pytest.raises(SolveLimitError) as refused:
        season_outlook(0.5, 100, 20, 50, pot=1000, sessions=365, max_memory=1e5)
    assert refused.value.limit == "memory"
    season_outlook(0.5, 100, 20, 50, pot=1000, sessions=365, max_memory=refused.value.needed)


def test_the_result_is_frozen_and_reads_well():
    season = Session(0.5, 100, 20, 50).season(pot=500, sessions=30)
    assert isinstance(season, SeasonOutlook) and not hasattr(season, "__dict__")
    with pytest.raises(dataclasses.FrozenInstanceError):
        season.p_ruin = 0.0
    text = repr(season)
    assert text.startswith("SeasonOutlook(Session(0.5, 100, 20, 50): pot=500, sessions=30: p_ruin=0.155085, ")
    assert "pots from 50.00 to " in text and "normal_p_ruin=0.1727" in text
    # The quantiles of the pot's end, read from its distribution.
    below = 0.0
    for at, p in season.pot_distribution:
        below += p
        if below >= 0.5:
            break
    assert season.quantile(0.5) == at and season.quantile(0.05) < at < season.quantile(0.95)
    with pytest.raises(ArgumentValueError, match="level must lie strictly between 0 and 1, not 1") as refused:
        season.quantile(1)
    assert refused.value.argument == "level"


@pytest.mark.parametrize(("session", "pot", "sessions", "pot_goal", "shown"), [
    (Session(0.5, 100, 20, 50), 500, 30, None, "17.27"),
    (Session(1, 100, 10, 50), 300, 50, None, "51.84"),
    (Session(0.5, 100, 20, 50, mode="conservative"), 500, 30, None, "20.52"),
    (Session(0.5, 100, 20, 50), 600, None, 900, None),
])
def test_the_normal_formula_counts_ruin_on_the_exact_chances_line(session, pot, sessions, pot_goal, shown):
    # The walk starts pot - bankroll above the line the exact chance counts
    # ruin at (the pot below one bankroll), the pot goal as far above it.
    balances = session.odds().final_balances
    m = math.fsum(b * p for b, p in balances) - session.initial_balance
    s = math.sqrt(math.fsum(p * (b - session.initial_balance - m) ** 2 for b, p in balances))
    x = pot - session.initial_balance
    phi = NormalDist().cdf
    if sessions is not None:
        n = sessions
        wanted = (phi((-x - m * n) / (s * math.sqrt(n)))
                  + math.exp(-2 * m * x / s**2) * phi((-x + m * n) / (s * math.sqrt(n))))
    else:
        a = pot_goal - session.initial_balance
        wanted = 1 - math.expm1(-2 * m * x / s**2) / math.expm1(-2 * m * a / s**2)
    season = session.season(pot=pot, sessions=sessions, pot_goal=pot_goal)
    assert season.normal_p_ruin == pytest.approx(wanted, rel=1e-9)
    if shown is not None:
        assert f"{season.normal_p_ruin:.2%}" == f"{shown}%"


@pytest.mark.parametrize("sums_of", ["direct", "transformed"])
def test_every_thread_count_gives_the_same_bits(sums_of):
    use = getattr(_engine, "_use_season_sums", None)
    if use is None:
        pytest.skip("the engine was built without the test hooks")
    use(sums_of)
    try:
        one, two, three = (season_outlook(0.1, 100, 20, 50, pot=400, sessions=60, threads=n) for n in (1, 2, 3))
    finally:
        use("chosen")
    assert dataclasses.astuple(one) == dataclasses.astuple(two) == dataclasses.astuple(three)


@pytest.mark.parametrize("form", ["scalar", "sse2"])
def test_every_row_form_sums_a_season_to_the_same_bits(form):
    use = getattr(_engine, "_use_row_form", None)
    if use is None:
        pytest.skip("the engine was built without the test hooks")
    forms = [name for name in ("scalar", "sse2", "avx2") if use(name)]
    use(forms[-1])
    widest = season_outlook(0.5, 100, 20, 50, pot=500, sessions=30)
    if form not in forms:
        pytest.skip(f"no {form} on this processor")
    use(form)
    try:
        narrower = season_outlook(0.5, 100, 20, 50, pot=500, sessions=30)
    finally:
        use(forms[-1])
    assert dataclasses.astuple(narrower) == dataclasses.astuple(widest)


# Long enough to be released and watched: some tenths of a second (Ctrl-C
# is held against a longer one in test_long_work.py).
MEDIUM = {"pot": 1000, "sessions": 365}


def test_a_python_thread_keeps_running_during_a_season():
    ran, seen = ran_beside(lambda: season_outlook(0.1, 100, 20, 50, threads=1, **MEDIUM))
    assert ran, seen


@pytest.mark.parametrize("threads", [1, 2])
def test_progress_comes_on_the_calling_thread_rising_to_one(threads):
    shares = progress_shares(lambda progress: season_outlook(0.1, 100, 20, 50, threads=threads, progress=progress,
                                                             **MEDIUM))
    assert len(shares) > 2


def test_cli_prints_the_season_beside_the_normal_formula():
    done = cli("season", 0.5, 100, 20, 50, "--pot", 500, "--sessions", 30)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "A season of 30 sessions from a pot of 500.00, 100.00 a session:" in lines
    rows = [line.split() for line in lines]
    assert ["broke:", "the", "pot", "below", "100.00", "after", "a", "session", "15.51", "%"] in rows
    assert ["the", "normal", "formula,", "on", "the", "same", "line", "17.27", "%"] in rows
    assert ["ahead:", "the", "pot", "above", "500.00", "at", "the", "end", "9.39", "%"] in rows
    document = json.loads(cli("season", 0.5, 100, 20, 50, "--pot", 500, "--sessions", "Until", "--pot-goal", 800,
                              "--json").stdout)
    season = document["season"]
    assert season["sessions"] is None and season["pot_goal"] == 800
    assert season["p_ruin"] + season["p_pot_goal"] == pytest.approx(1.0, abs=1e-9)
    assert set(season["quantiles"]) == {"0.05", "0.5", "0.95"} and season["ruin_by_session"][-1] == season["p_ruin"]


@pytest.mark.parametrize(("argv", "message"), [
    (["--pot-goal", "800"], "the following arguments are required: --pot, --sessions"),
    (["--pot", "500", "--sessions", "many"], "--sessions: a whole number or 'until', not 'many'"),
    (["--pot", "lots", "--sessions", "30"], "--pot: not a number: 'lots'"),
    (["--pot", "-5", "--sessions", "30"], "--pot must be at least 0, not -5"),
    (["--pot", "500", "--sessions", "until"], "--sessions must be a count when there is no pot goal"),
    (["--pot", "500", "--sessions", "30", "--pot-goal", "400"], "--pot-goal must be above the pot, 500.00, not 400.00"),
    (["--pot", "500", "--sessions", "30", "--from", "90", "100", "2"], "unrecognized arguments: --from 90 100 2"),
])
def test_cli_refuses_a_bad_season_in_one_line(argv, message):
    done = cli("season", 0.5, 100, 20, 50, *argv)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"varkel-odds: error: {message}") and done.stderr.count("\n") == 1


def test_a_pot_of_minus_zero_reads_zero():
    done = cli("season", 0.5, 100, 20, 50, "--pot", "-0.0", "--sessions", 3)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("A season of 3 sessions from a pot of 0.00, 100.00 a session:")
    assert "-0.00" not in done.stdout
