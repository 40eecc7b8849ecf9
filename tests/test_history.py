"""Sessions played held against the exact odds (the engine's history): the
total against a plain convolution of the exact final balances, both ways
the engine sums; the goals against the binomial; the spins of sessions
played here on the strategy's own functions, read back and counted; the
refusals, each naming the item; progress, threads and the lock."""

import json
import math
import random
import re
import subprocess
import sys

import pytest
import Varkel

from cli_run import cli
from ticker import Enough, progress_shares, ran_beside, stop_at_once
from varkel_odds import ArgumentTypeError, ArgumentValueError, Session, SolveLimitError, _engine

LIMITS = {"max_operations": 1e11, "max_states": 1e11, "max_memory": 4e9, "threads": None, "progress": None}


def history(session, results, **options):
    return _engine.history(session, results=results, **{**LIMITS, **options})


def drawn_finals(session, count, seed):
    """Final balances drawn from the exact distribution, as sessions played
    would give them."""
    ends = session.odds().final_balances
    return random.Random(seed).choices([b for b, _ in ends], [p for _, p in ends], k=count)


def plain_total(session, sessions):
    """The total of `sessions` sessions' changes, in cents: the exact ends
    convolved that many times over a dict, each place's sum by math.fsum."""
    bankroll = round(session.initial_balance * 100)
    ends = [(round(b * 100) - bankroll, p) for b, p in session.odds().final_balances]
    total = {0: 1.0}
    for _ in range(sessions):
        terms = {}
        for at, mass in total.items():
            for change, p in ends:
                terms.setdefault(at + change, []).append(mass * p)
        total = {at: math.fsum(masses) for at, masses in terms.items()}
    return total


@pytest.fixture(params=["direct", "transformed"])
def sums(request):
    """Each way the engine makes its sums, in a test build."""
    use = getattr(_engine, "_use_season_sums", None)
    if use is None:
        yield "chosen"
        return
    use(request.param)
    yield request.param
    use("chosen")


@pytest.mark.parametrize(("session", "count", "seed"), [
    (Session(1, 100, 10, 30), 5, 1),
    (Session(1, 100, 10, 30, mode="conservative"), 6, 2),
    (Session(0.5, 100, 10, 30, max_bet_per_chance=3, wheel="double-zero"), 4, 3),
])
def test_the_total_is_held_against_the_exact_distribution_of_as_many_sessions(sums, session, count, seed):
    finals = drawn_finals(session, count, seed)
    got = history(session, finals)
    total = {at / 100: p for at, p in plain_total(session, count).items()}
    change = math.fsum(b - session.initial_balance for b in finals)
    at_most = math.fsum(p for at, p in total.items() if at <= change + 1e-9)
    at_least = math.fsum(p for at, p in total.items() if at >= change - 1e-9)
    level = math.fsum(p for at, p in total.items() if abs(at - change) < 1e-9)
    # The plain reference's own rounding: a few units of each place's sum a session.
    bound = got.error_bound + 1e-15 * (count + 1)
    assert got.sessions == count and got.total_change == pytest.approx(change, abs=1e-9)
    assert got.p_total_at_most == pytest.approx(at_most, abs=bound)
    assert got.p_total_at_least == pytest.approx(at_least, abs=bound)
    assert got.percentile == pytest.approx(100 * (at_most - level / 2), abs=100 * bound)
    assert 0 < got.error_bound < 1e-9
    assert (got.spins, got.spin_counts, got.expected_spin_counts, got.p_spins) == (None,) * 4


@pytest.mark.parametrize(("count", "seed"), [(1, 4), (7, 5), (40, 6)])
def test_the_goals_are_held_against_the_binomial_on_the_exact_chance_of_the_goal(count, seed):
    session = Session(1, 100, 10, 30)
    finals = drawn_finals(session, count, seed)
    odds = session.odds()
    goals = sum(b >= 110 for b in finals)
    p = odds.p_goal
    wanted = math.fsum(math.comb(count, k) * p**k * (1 - p) ** (count - k) for k in range(goals + 1))
    got = history(session, finals)
    assert got.goals == goals
    assert got.p_goals_at_most == pytest.approx(wanted, abs=got.error_bound + 1e-15 * count)


def played(base_unit, initial_balance, goal, max_loss, mode, rng):
    """One session on spins from `rng`, played by the strategy's own rules
    and functions as the live session plays them: its balances before every
    spin and the final one, and its spins by the chances they won."""
    balance = peak = round(initial_balance, 2)
    step, spin = 1, 1
    balances, won = [balance], [0, 0, 0, 0]
    while True:
        stake = round(Varkel.bet_amount_per_step(step) * base_unit, 2)
        if not (balance >= initial_balance - max_loss + stake and balance < initial_balance + goal):
            return balances, won
        wins, payout = Varkel.profit_on_step(rng.randrange(37), step, spin)
        balance = round(round(balance - stake, 2) + round(base_unit * payout, 2), 2)
        won[wins] += 1
        if wins >= 2 and balance >= peak:
            peak, step = balance, 1
        elif wins >= 2 and mode == "conservative":
            proposed = Varkel.step_after_conservative(peak - balance, base_unit)
            if Varkel.bet_amount_per_step(proposed) < Varkel.bet_amount_per_step(step):
                step = proposed
        elif wins < 2:
            step += 1
        spin += 1
        balances.append(balance)


def wheel_counts(spin):
    """Of the 37 pockets, how many win 0, 1, 2, 3 of spin `spin`'s chances."""
    counts = [0, 0, 0, 0]
    for pocket in range(37):
        counts[Varkel.profit_on_step(pocket, 1, spin)[0]] += 1
    return counts


@pytest.mark.parametrize("mode", ["plain", "conservative"])
def test_spins_are_read_back_from_sessions_played_spin_by_spin(mode):
    arguments = (0.5, 100, 20, 50)
    rng = random.Random(2024)
    sessions = [played(*arguments, mode, rng) for _ in range(30)]
    paths = [balances for balances, _ in sessions]
    got = history(Session(*arguments, mode=mode), paths)
    counts = [sum(won[w] for _, won in sessions) for w in range(4)]
    expected = [math.fsum(wheel_counts(spin)[w] / 37 for path in paths for spin in range(1, len(path)))
                for w in range(4)]
    statistic = sum((o - e) ** 2 / e for o, e in zip(counts, expected))
    p = math.erfc(math.sqrt(statistic / 2)) + math.sqrt(2 * statistic / math.pi) * math.exp(-statistic / 2)
    assert got.spins == sum(len(path) - 1 for path in paths) == sum(counts)
    assert list(got.spin_counts) == counts
    assert list(got.expected_spin_counts) == pytest.approx(expected, rel=1e-12)
    assert got.p_spins == pytest.approx(p, rel=1e-9)
    # The same sessions by their final balances: the same totals and goals.
    by_finals = history(Session(*arguments, mode=mode), [path[-1] for path in paths])
    assert tuple(by_finals)[:8] == tuple(got)[:8]


def test_a_session_that_plays_no_spin_gives_no_fit():
    got = history(Session(1, 100, 0, 50), [[100], [100.0]])
    assert (got.sessions, got.total_change, got.spins, got.spin_counts) == (2, 0.0, 0, (0, 0, 0, 0))
    assert got.p_total_at_most == got.p_total_at_least == 1.0 and got.p_spins is None


# Sessions of (0.5, 100, 20, 50): one played to its goal, and one of three
# lost spins that plays on.
_RNG = random.Random(1)
WON = next(path for path in (played(0.5, 100, 20, 50, "plain", _RNG)[0] for _ in range(100)) if path[-1] >= 120)
ON = [100, 98.5, 95.5, 91.0]


@pytest.mark.parametrize(("results", "error", "message"), [
    ([], ArgumentValueError, "results must hold at least one session, not an empty list"),
    ("120", ArgumentTypeError, "results must be a list of final balances, or of sessions each a list of its "
                               "balances spin by spin, not str"),
    ([120.0, 99.99], ArgumentValueError, "results[1] must be a balance a session of these settings ends at: from "
                                         "50.00 to 102.00 or from 120.00 to 170.00, every 0.50"),
    ([120.0, 110.0], ArgumentValueError, "results[1] must be a balance a session of these settings ends at"),
    ([120.0, math.nan], ArgumentValueError, "results[1] must be a finite number, not nan"),
    ([120.005], ArgumentValueError, "results[0] must be a whole number of cents, not 120.005"),
    ([120.0, [100]], ArgumentTypeError, "results[1] must be an int or a float, a final balance as the first item "
                                        "is, not list"),
    ([True], ArgumentTypeError, "results[0] must be a final balance (an int or a float) or a session's balances "
                                "(a list), not bool"),
    ([WON, 120.0], ArgumentTypeError, "results[1] must be a list of a session's balances, as the first item is"),
    ([WON, []], ArgumentValueError, "results[1] must hold the session's balances, its bankroll at least"),
    ([WON, [99, 97.5]], ArgumentValueError, "results[1][0] must be the bankroll, 100.00, where every session "
                                            "starts, not 99.00"),
    ([WON, WON, ON[:2] + [98.0]], ArgumentValueError,
     "results[2][2] is a change of -0.50 from 98.50 that no spin at step 2 makes: staking 3.00 there, a spin "
     "changes the balance by -3.00, -1.00, +1.00 or +3.00"),
    ([WON + [WON[-1] - 1.5]], ArgumentValueError,
     f"results[0][{len(WON)}] follows the session's end: at {WON[-1]:.2f} and step 1 its best balance reached the "
     "goal line 120.00, and no spin follows"),
    ([ON], ArgumentValueError, "results[0][3] ends the session where it plays on: at 91.00 and step 4 a spin "
                               "follows"),
])
def test_bad_results_are_refused_naming_the_item(results, error, message):
    with pytest.raises(error, match=re.escape(message)) as refused:
        history(Session(0.5, 100, 20, 50), results)
    assert refused.value.argument == "results"


def test_a_session_in_progress_is_refused():
    with pytest.raises(ArgumentValueError, match="state must be None") as refused:
        history(Session(0.5, 100, 20, 50, state=(90, 100, 5)), [120.0])
    assert refused.value.argument == "state"


def test_the_total_is_refused_before_its_pass_and_a_retry_at_needed_goes_through():
    session = Session(0.5, 100, 20, 50)
    finals = drawn_finals(session, 300, 7)
    with pytest.raises(SolveLimitError) as refused:
        history(session, finals, max_operations=1e5)
    error = refused.value
    assert error.limit == "operations" and error.needed > error.allowed == 1e5
    assert str(error).startswith("the total's distribution would take up to")
    assert history(session, finals, max_operations=error.needed) == history(session, finals)


def test_every_thread_count_gives_the_same_bits():
    session = Session(0.1, 100, 20, 50)
    finals = drawn_finals(session, 200, 8)
    assert history(session, finals, threads=1) == history(session, finals, threads=2) == \
        history(session, finals, threads=3)


def test_a_python_thread_keeps_running_and_progress_rises_to_one_or_stops_the_work():
    session = Session(0.5, 100, 20, 50)
    finals = drawn_finals(session, 1000, 9)
    ran, seen = ran_beside(lambda: history(session, finals, threads=1))
    assert ran, seen
    assert len(progress_shares(lambda progress: history(session, finals, progress=progress))) > 2
    with pytest.raises(Enough):
        history(session, finals, progress=stop_at_once)


def test_the_command_line_reads_a_history_from_the_hosts_export(tmp_path, monkeypatch):
    import storage

    monkeypatch.setenv(storage.DATA_DIR_VARIABLE, str(tmp_path / "host"))
    rng = random.Random(7)
    paths = [played(0.5, 100, 20, 50, "plain", rng)[0] for _ in range(6)]
    for path in paths:
        storage.save_balance(list(range(len(path))))
        storage.save_balance(path)
        storage.save_data(["2026-12-18", "casino", "Varkel", 0.5, 100, 20, path[-1], "Won", "0:01"])
    storage.save_data(["2026-12-18", "casino", "Varkel", 1, 100, 20, 120, "Won", "0:01"])  # other settings
    storage.save_balance([0, 1])
    storage.save_balance([100, 120])
    finals, spins = tmp_path / "finals.csv", tmp_path / "spins.csv"
    assert storage.export_results(finals, base_unit=0.5, initial_balance=100, goal=20) == 6
    assert storage.export_results(spins, spin_by_spin=True, base_unit=0.5) == 6
    session = Session(0.5, 100, 20, 50)
    for file, results in ((finals, [path[-1] for path in paths]), (spins, paths)):
        done = cli("history", 0.5, 100, 20, 50, "--results", file, "--json")
        assert done.returncode == 0, done.stderr
        document = json.loads(done.stdout)["history"]
        expected = session.history(results)
        assert (document["total_change"], document["p_total_at_most"], document["spins"]) == \
            (expected.total_change, expected.p_total_at_most, expected.spins)
    text = cli("history", 0.5, 100, 20, 50, "--results", spins).stdout
    assert "won 0 / 1 / 2 / 3 chances" in text and "a fit this far off the wheel or farther (chi-square)" in text


@pytest.mark.parametrize(("text", "message"), [
    ("100\n# a note\n\n97,x\n", "--results: line 4: not a number: 'x'"),
    ("62\n\n110\n", "--results: line 3 must be a balance a session of these settings ends at"),
    ("100,98.5,97\n100,98.5\n", "--results: line 1, balance 3 is a change of -1.50 from 98.50"),
    ("# none yet\n", "--results must hold at least one session, not an empty list"),
])
def test_the_command_line_names_the_line_of_a_bad_result(text, message):
    done = subprocess.run([sys.executable, "-m", "varkel_odds", "history", "0.5", "100", "20", "50", "--results", "-"],
                          input=text, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith(f"varkel-odds: error: {message}"), done.stderr
