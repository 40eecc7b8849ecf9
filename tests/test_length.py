"""How long a session lasts (varkel_odds.session_length): the exact pass
against a spin-by-spin twin and the exact solve, sampled figures against
the simulator, states of a session in progress, long work without the
interpreter's lock, and the command line."""

import dataclasses
import json
import math
import signal
import threading

import pytest

import length_twin
import odds_twin
from cli_run import cli
from varkel_odds import Quantile, SessionLength, session_length, session_odds, simulate_odds

LEVELS = (0.1, 0.5, 0.9, 0.99, 0.999)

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
    ((1, 100, 10, 20), {"state": (97, 103, 2)}),
    ((1, 100, 10, 20), {"mode": "conservative", "state": (98.0, 104, 4)}),
]


@pytest.mark.parametrize(("arguments", "options"), TWIN_CASES)
def test_the_exact_pass_matches_the_spin_by_spin_twin(arguments, options):
    chances, _left = length_twin.spin_counts(*arguments, **options)
    mean, variance, quantiles = length_twin.figures(chances, LEVELS)
    length = session_length(*arguments, quantiles=LEVELS, **options)
    assert length.exact
    assert [q.spins for q in length.quantiles] == quantiles
    assert all(q.low == q.spins == q.high for q in length.quantiles)
    assert length.mean == pytest.approx(float(mean), rel=1e-13)
    assert length.std == pytest.approx(math.sqrt(variance), rel=1e-11)
    # The ranges are bounds: the exact figures lie inside them (what the
    # twin leaves, under 1e-30, changes nothing a double can hold).
    assert length.mean_range[0] <= mean <= length.mean_range[1]
    assert length.std_range[0] ** 2 <= variance <= length.std_range[1] ** 2
    survival = [1 - sum(chances[: t + 1]) for t in range(len(chances))]
    common = min(len(survival), len(length.survival))
    assert length.survival[:common] == pytest.approx([float(s) for s in survival[:common]], abs=1e-15)


@pytest.mark.parametrize(("arguments", "options"), [case for case in TWIN_CASES if "state" not in case[1]])
def test_the_mean_is_the_expected_spins_of_the_solve(arguments, options):
    exact = odds_twin.solve(*arguments, **options)["expected_spins"]
    length = session_length(*arguments, **options)
    assert length.mean == pytest.approx(float(exact), rel=1e-13)
    assert length.mean == pytest.approx(session_odds(*arguments, **options).expected_spins, rel=1e-12)


def test_the_demo_session_is_exact_and_agrees_with_the_solve():
    length = session_length(0.5, 100, 20, 50)
    assert length.exact and length.sessions == 0 and length.states > 0
    assert [(q.level, q.spins) for q in length.quantiles] == [(0.5, 44), (0.9, 68), (0.99, 90)]
    assert length.mean == pytest.approx(session_odds(0.5, 100, 20, 50).expected_spins, rel=1e-12)
    assert length.mean_range[1] - length.mean_range[0] < 1e-9
    assert length.spins(0.99) == 90
    assert length.hours(length.spins(0.99), 40) == pytest.approx(1.0)
    with pytest.raises(KeyError, match="no quantile 0.75 was asked for"):
        length.spins(0.75)


@pytest.mark.parametrize(("arguments", "options"), [
    ((0.5, 100, 20, 50), {}),
    ((1, 100, 10, 30), {"mode": "conservative", "max_bet_per_chance": 3, "wheel": "double-zero"}),
    ((0.5, 100, 20, 50), {"state": (90, 104.5, 5)}),
])
def test_sampled_figures_cover_the_exact_ones(arguments, options):
    exact = session_length(*arguments, quantiles=LEVELS, **options)
    sampled = session_length(*arguments, quantiles=LEVELS, max_work=0, sessions=20_000, seed=3, **options)
    assert not sampled.exact and sampled.sessions == 20_000 and sampled.states == 0
    assert sampled.mean_range[0] <= exact.mean <= sampled.mean_range[1]
    assert sampled.std_range[0] <= exact.std <= sampled.std_range[1]
    for q_exact, q_sampled in zip(exact.quantiles, sampled.quantiles, strict=True):
        assert q_sampled.low <= q_exact.spins <= q_sampled.high, q_exact.level
    assert sampled.survival[-1] == 0.0 and sampled.survival[0] <= 1.0
    assert sampled == session_length(*arguments, quantiles=LEVELS, max_work=0, sessions=20_000, seed=3, **options)


def test_sampled_sessions_are_the_simulators_own():
    # The same seed plays the same sessions as simulate_odds.
    sampled = session_length(1, 100, 10, 30, max_work=0, sessions=5000, seed=11)
    assert sampled.mean == simulate_odds(1, 100, 10, 30, sessions=5000, seed=11).mean_spins


def test_past_the_work_limit_the_figures_are_sampled():
    exact = session_length(0.5, 100, 20, 50)
    assert session_length(0.5, 100, 20, 50, max_work=exact.states * (len(exact.survival) - 1)).exact
    assert not session_length(0.5, 100, 20, 50, max_work=exact.states * 10, sessions=500).exact
    assert not session_length(0.5, 100, 20, 50, max_work=exact.states - 1, sessions=500).exact
    # Two billion states: past what the pass holds, whatever the work allowed.
    assert not session_length(0.01, 100, 10, 50, max_work=10**15, sessions=200).exact


@pytest.mark.parametrize(("change", "error", "message"), [
    ({"quantiles": (0.5, 1)}, ValueError, r"quantiles\[1\] must lie strictly between 0 and 1, not 1"),
    ({"quantiles": (0.0,)}, ValueError, r"quantiles\[0\] must lie strictly between 0 and 1, not 0.0"),
    ({"quantiles": (True,)}, TypeError, r"quantiles\[0\] must be an int or a float, not bool"),
    ({"quantiles": "0.5"}, TypeError, "quantiles must be a sequence of numbers, not str"),
    ({"max_work": -1}, ValueError, "max_work must be at least 0"),
    ({"sessions": 0}, ValueError, "sessions must be at least 1"),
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
    length = session_length(0.5, 100, 20, 50, state=(95, 104, 3))
    with pytest.raises(dataclasses.FrozenInstanceError):
        length.mean = 1.0
    assert not hasattr(length, "__dict__") and not hasattr(length.quantiles[0], "__dict__")
    text = repr(length)
    assert text.startswith("SessionLength(Session(0.5, 100, 20, 50, state=(95, 104, 3)): exact, over ")
    assert "mean=33.8256" in text and "Quantile(0.5: 33)" in text
    sampled = repr(session_length(0.5, 100, 20, 50, max_work=0, sessions=1000))
    assert "sampled over 1000 sessions" in sampled and " to " in sampled
    assert isinstance(length, SessionLength) and isinstance(length.quantiles[0], Quantile)


class Interrupted(Exception):
    pass


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="no interval timer signal here")
@pytest.mark.parametrize("options", [{"max_work": 10**13},
                                     {"max_work": 0, "sessions": 10**12, "max_sample_work": 1e18}],
                         ids=["exact", "sampled"])
def test_a_signal_stops_long_work(options):
    def interrupt(signum, frame):
        raise Interrupted

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        with pytest.raises(Interrupted):
            session_length(0.1, 100, 20, 50, **options)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_long_work_lets_other_threads_run_and_gives_the_same_bits():
    arguments, options = (0.25, 100, 20, 50), {"quantiles": LEVELS}
    results = []
    worker = threading.Thread(target=lambda: results.append(session_length(*arguments, **options)))
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
    worker.join()
    assert ticks > 1000  # this thread ran while the pass did
    assert results[0].exact and results[0] == session_length(*arguments, **options)


def test_cli_prints_the_length_with_hours_at_the_table():
    done = cli(0.5, 100, 20, 50, "--length", "--seconds-per-spin", 40)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "Session length, exact:" in lines
    assert any(line.split() == ["median", "session", "44", "spins", "0.49", "h"] for line in lines), done.stdout
    assert any(line.split() == ["99%", "session", "90", "spins", "1.00", "h"] for line in lines), done.stdout
    done = cli(0.5, 100, 20, 50, "--length", "--json")
    document = json.loads(done.stdout)["length"]
    assert document["exact"] and [q["spins"] for q in document["quantiles"]] == [44, 68, 90]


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
