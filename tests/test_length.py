"""How long a session lasts (varkel_odds.session_length): the quantiles and
the survival of the pass spin by spin, and the mean and deviation of the
solve, against a spin-by-spin twin; sampled quantiles against the simulator
and their limit; the same bits on any number of threads; long work without
the interpreter's lock, its progress and Ctrl-C; and the command line."""

import dataclasses
import json
import math
import time
from fractions import Fraction

import pytest

import length_twin
import odds_twin
from cli_run import cli
from ticker import ctrl_c_after, progress_shares, ran_beside
from varkel_odds import (Quantile, SessionLength, SolveLimitError, session_length, session_odds,
                         simulate_odds)

# With a level so small that 1 - level rounds to 1: the least t must still
# be the one whose chance of at most t spins reaches it.
LEVELS = (1e-17, 0.1, 0.5, 0.9, 0.99, 0.999)

# (arguments, options): small sessions the twin counts spin by spin.
TWIN_CASES = [
    ((1, 100, 3, 6), {}),
    ((1, 100, 10, 20), {}),
    ((0.333, 10, 1, 2), {}),
    ((0.5, 20.37, 2, 3), {}),
    ((0.02, 1.08, 0.15, 0.12), {}),  # the floor decided by a double sum
    ((1, 100, 5, 12), {"max_bet_per_chance": 2}),
    ((1, 100, 3, 6), {"wheel": "double-zero"}),
    ((1, 100, 4, 8), {"mode": "conservative"}),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}),
    ((1, 100, 10, 20), {"state": (97, 103, 3)}),
    ((1, 100, 10, 20), {"mode": "conservative", "state": (98.0, 104, 4)}),
]


@pytest.mark.parametrize(("arguments", "options"), TWIN_CASES)
def test_the_figures_match_the_spin_by_spin_twin(arguments, options):
    chances, _left = length_twin.spin_counts(*arguments, **options)
    mean, variance, quantiles = length_twin.figures(chances, LEVELS)
    length = session_length(*arguments, quantiles=LEVELS, **options)
    assert length.exact and all(q.exact for q in length.quantiles)
    assert [q.spins for q in length.quantiles] == quantiles
    assert all(q.low == q.spins == q.high for q in length.quantiles)
    # Conservative mode's residual leaves a few digits less than the rounding.
    assert length.mean == pytest.approx(float(mean), rel=1e-13 if "mode" not in options else 1e-11)
    assert length.std == pytest.approx(math.sqrt(variance), rel=1e-11)
    # The ranges are bounds: the exact figures lie inside them (what the
    # twin leaves, under 1e-30, changes nothing a double can hold).
    assert length.mean_range[0] <= mean <= length.mean_range[1]
    assert length.std_range[0] ** 2 <= variance <= length.std_range[1] ** 2
    # The survival the pass followed, to its last spin (past the twin's last,
    # every session has ended); a tail after it.
    exact = length.survival_exact
    survival = [float(1 - sum(chances[: t + 1])) for t in range(exact)]
    assert exact > 0 and length.survival[exact - 1] <= 1 - max(LEVELS)
    assert length.survival[:exact] == pytest.approx(survival, abs=1e-15)
    assert length.tail == ("none" if length.survival[exact - 1] == 0 else "solved")
    # The solved tail holds what the exact mean leaves for it.
    assert math.fsum(length.survival) == pytest.approx(length.mean, rel=1e-6)


@pytest.mark.parametrize(("arguments", "options"), [case for case in TWIN_CASES if "state" not in case[1]])
def test_the_mean_is_the_expected_spins_of_the_solve_within_its_bound(arguments, options):
    exact = odds_twin.solve(*arguments, **options)["expected_spins"]
    odds = session_odds(*arguments, **options)
    length = session_length(*arguments, **options)
    assert length.mean == odds.expected_spins
    assert abs(Fraction(odds.expected_spins) - exact) <= Fraction(odds.spins_error_bound)
    assert length.mean_range[0] <= exact <= length.mean_range[1]


def test_the_demo_session_is_exact_and_agrees_with_the_solve():
    length = session_length(0.5, 100, 20, 50)
    assert length.exact and length.sessions == 0 and length.states > 0 and length.state_spins > 0
    assert [(q.level, q.spins) for q in length.quantiles] == [(0.5, 44), (0.9, 68), (0.99, 90)]
    assert length.mean == session_odds(0.5, 100, 20, 50).expected_spins
    assert length.mean_range[1] - length.mean_range[0] < 1e-9
    assert length.std_range[1] - length.std_range[0] < 1e-6
    assert length.spins(0.99) == 90
    assert length.hours(40, length.spins(0.99)) == pytest.approx(1.0)
    assert length.hours(40) == pytest.approx(length.mean * 40 / 3600)  # the mean session
    for pace in (0, -40, float("nan")):
        with pytest.raises(ValueError, match="seconds_per_spin must be"):
            length.hours(pace)
    with pytest.raises(KeyError, match="no quantile 0.75 was asked for"):
        length.spins(0.75)


@pytest.mark.parametrize(("arguments", "options"), [
    ((0.5, 100, 20, 50), {}),
    ((1, 100, 10, 30), {"mode": "conservative", "max_bet_per_chance": 3, "wheel": "double-zero"}),
    ((0.5, 100, 20, 50), {"state": (90, 104.5, 5)}),
])
def test_sampled_quantiles_cover_the_exact_ones_and_the_mean_stays_exact(arguments, options):
    exact = session_length(*arguments, quantiles=LEVELS[1:], **options)
    sampled = session_length(*arguments, quantiles=LEVELS[1:], max_state_spins=0, sessions=20_000, seed=3, **options)
    assert not sampled.exact and sampled.sessions == 20_000 and sampled.states == 0
    assert not any(q.exact for q in sampled.quantiles)
    assert (sampled.mean, sampled.mean_range, sampled.std, sampled.std_range) == \
        (exact.mean, exact.mean_range, exact.std, exact.std_range)
    for q_exact, q_sampled in zip(exact.quantiles, sampled.quantiles, strict=True):
        assert q_sampled.low <= q_exact.spins <= q_sampled.high, q_exact.level
    assert sampled.survival_exact == 0 and sampled.tail == "sampled" and sampled.survival[-1] == 0.0
    assert sampled == session_length(*arguments, quantiles=LEVELS[1:], max_state_spins=0, sessions=20_000, seed=3,
                                     **options)


def test_sampled_sessions_are_the_simulators_own():
    # The same seed plays the same sessions as simulate_odds: the sampled
    # survival sums to their mean.
    sampled = session_length(1, 100, 10, 30, max_state_spins=0, sessions=5000, seed=11)
    assert math.fsum(sampled.survival) == pytest.approx(simulate_odds(1, 100, 10, 30, sessions=5000,
                                                                      seed=11).mean_spins, rel=1e-12)


def test_past_the_work_limit_the_quantiles_are_sampled():
    exact = session_length(0.5, 100, 20, 50)
    assert session_length(0.5, 100, 20, 50, max_state_spins=float(exact.state_spins)).exact
    assert session_length(0.5, 100, 20, 50, max_state_spins=exact.state_spins).exact
    # Past the limit as it goes (or by its estimate before it starts).
    halfway = session_length(0.5, 100, 20, 50, max_state_spins=exact.state_spins // 2, sessions=500)
    assert not halfway.exact and halfway.mean == exact.mean
    # Billions of state-spins by the estimate: sampled at once.
    started = time.perf_counter()
    assert not session_length(0.01, 100, 10, 50, sessions=200).exact
    assert time.perf_counter() - started < 30


def test_sampled_sessions_past_their_limit_are_refused_before_they_start():
    mean = session_odds(0.05, 100, 10, 50).expected_spins
    started = time.perf_counter()
    with pytest.raises(SolveLimitError) as refused:
        session_length(0.05, 100, 10, 50, max_state_spins=0, max_sampled_spins=1e6)
    assert time.perf_counter() - started < 5
    e = refused.value
    assert e.limit == "sampled_spins" and e.allowed == 1e6 and e.needed == pytest.approx(100_000 * mean)
    assert str(e).startswith("sampling 100000 sessions would play about 2.59e+07 spins (259 a session, "
                             "the exact solve's mean), some ")
    assert str(e).endswith("more than max_sampled_spins=1e+06 allows; raise max_sampled_spins to 2.59e+07 to go on")
    # Raised past what it needs (the sessions' spins vary about their mean), it goes through.
    assert not session_length(0.05, 100, 10, 50, max_state_spins=0, max_sampled_spins=1.1 * e.needed).exact


@pytest.mark.parametrize(("change", "error", "message"), [
    ({"quantiles": (0.5, 1)}, ValueError, r"quantiles\[1\] must lie strictly between 0 and 1, not 1"),
    ({"quantiles": (0.0,)}, ValueError, r"quantiles\[0\] must lie strictly between 0 and 1, not 0.0"),
    ({"quantiles": (True,)}, TypeError, r"quantiles\[0\] must be an int or a float, not bool"),
    ({"quantiles": "0.5"}, TypeError, "quantiles must be a sequence of numbers, not str"),
    ({"max_state_spins": -1}, ValueError, "max_state_spins must be at least 0"),
    ({"max_sampled_spins": math.nan}, ValueError, "max_sampled_spins must be a finite number, not nan"),
    ({"sessions": 0}, ValueError, "sessions must be at least 1"),
    ({"threads": 0}, ValueError, "threads must be at least 1"),
    ({"progress": 3}, TypeError, "progress must be callable or None, not int"),
])
def test_bad_options_are_refused_by_name(change, error, message):
    arguments = {"base_unit": 1, "initial_balance": 100, "goal": 10, "max_loss": 20, **change}
    with pytest.raises(error, match=message):
        session_length(**arguments)


def test_options_are_keywords_spelt_exactly():
    with pytest.raises(TypeError, match="quantile"):
        session_length(1, 100, 10, 20, quantile=(0.5,))
    with pytest.raises(TypeError):
        session_length(1, 100, 10, 20, (0.5,))


def test_results_are_frozen_slotted_and_read_well():
    length = session_length(0.5, 100, 20, 50, state=(95, 104, 5))
    with pytest.raises(dataclasses.FrozenInstanceError):
        length.mean = 1.0
    assert not hasattr(length, "__dict__") and not hasattr(length.quantiles[0], "__dict__")
    text = repr(length)
    assert text.startswith("SessionLength(Session(0.5, 100, 20, 50, state=(95, 104, 5)): exact, over ")
    assert "mean=30.6320" in text and "Quantile(0.5: 30)" in text
    sampled = repr(session_length(0.5, 100, 20, 50, max_state_spins=0, sessions=1000))
    assert "quantiles sampled over 1000 sessions" in sampled and " to " in sampled and ", sampled)" in sampled
    assert isinstance(length, SessionLength) and isinstance(length.quantiles[0], Quantile)


def figures(length):
    return dataclasses.astuple(length)


@pytest.mark.parametrize(("arguments", "options"), [
    ((0.1, 100, 10, 30), {}),
    ((0.25, 100, 10, 30), {"mode": "conservative"}),
    ((0.1, 100, 10, 30), {"max_bet_per_chance": 2, "wheel": "double-zero", "state": (95, 101, 7)}),
])
def test_every_thread_count_gives_the_same_bits(arguments, options):
    one, two, three = (session_length(*arguments, quantiles=LEVELS, threads=n, **options) for n in (1, 2, 3))
    assert one.exact and one.state_spins > 10**6
    assert figures(one) == figures(two) == figures(three)


# Long enough to be released and watched: some tenths of a second.
MEDIUM = (0.1, 100, 10, 30)
LONG = (0.05, 100, 10, 50)  # billions of state-spins: seconds


def test_a_python_thread_keeps_running_during_the_length():
    ran, seen = ran_beside(lambda: session_length(*MEDIUM, threads=1))
    assert ran, seen


@pytest.mark.parametrize("threads", [1, 2])
def test_progress_comes_on_the_calling_thread_rising_to_one(threads):
    assert len(progress_shares(lambda progress: session_length(*MEDIUM, threads=threads, progress=progress))) > 2


@pytest.mark.parametrize(("threads", "options"), [
    (1, {}),
    (2, {}),
    (1, {"max_state_spins": 0, "sessions": 10**9, "max_sampled_spins": 1e18}),
], ids=["pass", "pass on two threads", "sampled"])
def test_ctrl_c_stops_long_work_at_once(threads, options):
    with ctrl_c_after(0.3) as fired, pytest.raises(KeyboardInterrupt):
        session_length(*LONG, threads=threads, **options)
    stopped = time.perf_counter()
    # Within a poll or two of the signal; seconds would be the fault.
    assert stopped - fired[0] < 1.0


def test_cli_prints_one_mean_and_says_which_figures_are_exact():
    done = cli("length", 0.5, 100, 20, 50, "--seconds-per-spin", 40)
    assert done.returncode == 0, done.stderr
    lines = [line.split() for line in done.stdout.splitlines()]
    assert ["Session", "length:"] in lines
    assert ["median", "session", "44", "spins", "0.49", "h", "exact"] in lines, done.stdout
    assert ["99%", "session", "90", "spins", "1.00", "h", "exact"] in lines, done.stdout
    assert ["mean", "44.5", "spins", "0.49", "h", "exact"] in lines, done.stdout
    assert ["std", "deviation", "18.1", "spins", "exact"] in lines, done.stdout
    done = cli("length", 0.5, 100, 20, 50, "--json")
    document = json.loads(done.stdout)["length"]
    assert document["exact"] and [q["spins"] for q in document["quantiles"]] == [44, 68, 90]
    # Sampled quantiles are said to be, the mean still the solve's.
    done = cli("length", 0.02, 100, 10, 50)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "Session length (quantiles sampled over 100,000 sessions, with 95% ranges):" in lines
    assert sum(line.split()[-1] == "exact" for line in lines if line.startswith("  ")) >= 2
    assert [line.split()[:2] for line in lines if line.split()[:1] == ["mean"]] == [["mean", "605.3"]]
    assert all("sampled (" in line for line in lines if "session " in line)


def test_the_picture_is_drawn_on_a_figure_of_its_own(run_python, tmp_path):
    done = run_python(
        "import sys\n"
        "from varkel_odds import session_length\n"
        "from varkel_odds.plots import plot_session_length\n"
        "figure = plot_session_length(session_length(1, 100, 10, 20), seconds_per_spin=30)\n"
        "figure.savefig('length.png')\n"
        "print('matplotlib.pyplot' in sys.modules)\n")
    assert done.stdout.split() == ["False"]
    assert (tmp_path / "length.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
