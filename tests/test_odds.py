"""The exact session odds (varkel_odds): against a Fraction twin, against
sampled sessions (the host's estimate and the package's own), identities
that hold for every session, argument errors, the ranking and the command
line."""

import dataclasses
import json
import math
import subprocess
import sys
from fractions import Fraction

import pytest

import odds_twin
from varkel_odds import SolveLimitError, rank_base_units, session_odds, simulate_odds

# (arguments, options): small settings the twin solves in moments.
TWIN_CASES = [
    ((1, 100, 3, 6), {}),
    ((1, 100, 10, 20), {}),
    ((0.333, 10, 1, 2), {}),
    ((0.5, 20.37, 2, 3), {}),  # a bankroll with cents
    # The loop's tests decide on double sums here, where whole cents would
    # answer otherwise (0.19 + 0.01 and the floor 1.08 - 0.12, say).
    ((0.02, 0.19, 0.01, 0.42), {}),
    ((0.02, 1.08, 0.15, 0.12), {}),
    ((0.03, 0.54, 0.3, 0.12), {}),
    ((1, 100, 5, 12), {"max_bet_per_chance": 2}),
    ((1, 100, 3, 6), {"wheel": "double-zero"}),
    ((1, 100, 4, 8), {"mode": "conservative"}),
    ((1, 100, 5, 10), {"mode": "conservative", "wheel": "double-zero"}),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}),
]


@pytest.mark.parametrize(("arguments", "options"), TWIN_CASES)
def test_the_solve_matches_the_fraction_twin(arguments, options):
    exact = odds_twin.solve(*arguments, **options)
    odds = session_odds(*arguments, **options)
    for name in ("p_goal", "p_loss_limit", "p_table_limit"):
        assert getattr(odds, name) == pytest.approx(float(exact[name]), abs=1e-12), name
    for name in ("expected_spins", "expected_staked"):
        assert getattr(odds, name) == pytest.approx(float(exact[name]), rel=1e-12), name
    finals = [(float(balance), float(p)) for balance, p in exact["final_balances"] if p]
    assert [b for b, _ in odds.final_balances] == [b for b, _ in finals]
    assert [p for _, p in odds.final_balances] == pytest.approx([p for _, p in finals], abs=1e-12)
    assert odds.states == exact["states"]
    assert odds.residual <= 1e-12


# (arguments, options, loss per unit staked): the house keeps 1/37 of every
# stake on a single-zero wheel and 2/38 on a double-zero one, whatever the
# stopping rule, as long as the payouts are whole cents.
IDENTITY_CASES = [
    ((0.5, 100, 20, 50), {}, Fraction(1, 37)),
    ((0.05, 100, 10, 20), {}, Fraction(1, 37)),
    ((1, 100, 10, 50), {"mode": "conservative"}, Fraction(1, 37)),
    ((2, 100, 50, 50), {"max_bet_per_chance": 10}, Fraction(1, 37)),
    ((1, 100, 20, 50), {"wheel": "double-zero"}, Fraction(2, 38)),
]


@pytest.mark.parametrize(("arguments", "options", "edge"), IDENTITY_CASES)
def test_the_ends_sum_to_one_and_the_house_keeps_its_edge(arguments, options, edge):
    odds = session_odds(*arguments, **options)
    assert odds.p_goal + odds.p_loss_limit + odds.p_table_limit == pytest.approx(1.0, abs=1e-12)
    assert math.fsum(p for _, p in odds.final_balances) == pytest.approx(1.0, abs=1e-12)
    assert odds.expected_loss == pytest.approx(odds.expected_staked * float(edge), rel=1e-9)
    assert odds.neglected < 1e-15


@pytest.mark.parametrize("goal", [0, -5, 0.004])  # 0.004 rounds to a goal of 0.0
def test_a_goal_already_reached_plays_no_spin(goal):
    odds = session_odds(1, 100, goal, 50)
    assert (odds.p_goal, odds.expected_spins, odds.states) == (1.0, 0.0, 0)
    assert odds.final_balances == ((100.0, 1.0),)


@pytest.mark.parametrize(("base_unit", "max_loss"), [(1, 2.99), (0.5, 1), (1, -3)])
def test_a_loss_limit_below_the_first_stake_plays_no_spin(base_unit, max_loss):
    odds = session_odds(base_unit, 100, 20, max_loss)
    assert (odds.p_loss_limit, odds.p_goal, odds.expected_spins) == (1.0, 0.0, 0.0)


def test_the_table_limit_stops_sessions_that_climb_past_it():
    # Stakes per chance round half to even: step 5 at 0.5 is 2.5, which
    # rounds to 2 and is allowed at a limit of 2; step 6 is refused.
    odds = session_odds(0.5, 100, 20, 50, max_bet_per_chance=2)
    free = session_odds(0.5, 100, 20, 50)
    assert 0 < odds.p_table_limit < 1
    assert odds.p_goal < free.p_goal
    assert session_odds(0.5, 100, 20, 50, max_bet_per_chance=1000).p_table_limit == 0.0


def test_results_are_frozen_and_read_well():
    odds = session_odds(0.5, 100, 20, 50)
    with pytest.raises(dataclasses.FrozenInstanceError):
        odds.p_goal = 1.0
    text = repr(odds)
    assert "p_goal=0.510665" in text and "base_unit=0.5" in text and "balances, 50.00 to 170.00" in text
    assert [b for b, _ in odds.final_balances] == sorted(b for b, _ in odds.final_balances)


BAD_ARGUMENTS = [
    ({"base_unit": 0}, ValueError, "base_unit must be a positive number"),
    ({"base_unit": -0.5}, ValueError, "base_unit must be a positive number"),
    ({"base_unit": math.nan}, ValueError, "base_unit must be a finite number"),
    ({"goal": math.inf}, ValueError, "goal must be a finite number"),
    ({"initial_balance": -math.inf}, ValueError, "initial_balance must be a finite number"),
    ({"max_loss": 10**20}, ValueError, "max_loss must be at most 1e12 in magnitude"),
    ({"initial_balance": -2**63}, ValueError, "initial_balance must be at most 1e12 in magnitude"),
    ({"goal": -10**13}, ValueError, "goal must be at most 1e12 in magnitude"),
    ({"mode": "aggressive"}, ValueError, "mode must be 'plain' or 'conservative', not 'aggressive'"),
    ({"wheel": "american"}, ValueError, "wheel must be 'single-zero' or 'double-zero'"),
    ({"max_bet_per_chance": math.nan}, ValueError, "max_bet_per_chance must be a finite number"),
    ({"base_unit": True}, TypeError, "base_unit must be an int or a float, not bool"),
    ({"goal": "20"}, TypeError, "goal must be an int or a float, not str"),
    ({"max_states": 0}, ValueError, "max_states must be at least 1"),
    ({"max_states": 1000}, SolveLimitError, "more than max_states=1000 states"),
    ({"base_unit": 1e-9}, SolveLimitError, "base_unit is too small for this goal and loss limit"),
    ({"base_unit": 0.333, "goal": 10**5}, SolveLimitError, "the balances a session can reach span 2e\\+07 steps of the stake.s grid"),
]


@pytest.mark.parametrize(("change", "error", "message"), BAD_ARGUMENTS)
def test_bad_arguments_are_refused_by_name(change, error, message):
    arguments = {"base_unit": 0.5, "initial_balance": 100, "goal": 20, "max_loss": 50, **change}
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        session_odds(**arguments)


def test_the_host_estimate_agrees_with_the_exact_chance(varkel):
    import Tabrinth

    Tabrinth.seed(12)
    for arguments in [(1, 100, 5, 10), (0.5, 20, 3, 6), (2, 100, 10, 30), (0.333, 10, 1, 2)]:
        p = session_odds(*arguments).p_goal
        runs = 3
        mean = sum(varkel.Varkel_Percentage(*arguments, "test", True) for _ in range(runs)) / runs / 100
        standard_error = math.sqrt(p * (1 - p) / (runs * 10_000))
        assert abs(mean - p) <= 4 * standard_error, (arguments, mean, p)


@pytest.mark.parametrize(("arguments", "options"), [
    ((0.5, 100, 20, 50), {"mode": "conservative"}),
    ((0.5, 100, 20, 50), {"max_bet_per_chance": 2}),
    ((1, 100, 10, 30), {"mode": "conservative", "max_bet_per_chance": 3, "wheel": "double-zero"}),
])
def test_sampled_sessions_agree_with_the_exact_chances(arguments, options):
    odds = session_odds(*arguments, **options)
    sampled = simulate_odds(*arguments, **options, sessions=40_000, seed=7)
    for name in ("p_goal", "p_loss_limit", "p_table_limit"):
        p = getattr(odds, name)
        assert abs(getattr(sampled, name) - p) <= 4 * math.sqrt(p * (1 - p) / sampled.sessions) + 1e-12, name
    low, high = sampled.interval
    assert low <= sampled.p_goal <= high
    assert sampled.mean_spins == pytest.approx(odds.expected_spins, rel=0.05)
    assert simulate_odds(*arguments, **options, sessions=1000, seed=7) == \
        simulate_odds(*arguments, **options, sessions=1000, seed=7)


def test_ranking_marks_chips_an_estimate_cannot_tell_apart():
    ranking = rank_base_units([0.5, 1, 2, 5, 25, 200], 100, 20, 50)
    by_chip = {c.base_unit: c for c in ranking.candidates}
    assert ranking.best.base_unit == 1
    assert by_chip[0.5].p_goal == session_odds(0.5, 100, 20, 50).p_goal
    assert by_chip[0.5].overlaps_best and not by_chip[1].overlaps_best
    assert by_chip[1].half_width == pytest.approx(1.96 * math.sqrt(by_chip[1].p_goal * (1 - by_chip[1].p_goal) / 10_000))
    assert not by_chip[25].admissible and by_chip[25].p_goal is None  # above the goal
    assert not by_chip[200].admissible


@pytest.mark.parametrize(("chips", "best_index"), [
    ([1, 1], 0),            # equal chances: the first wins, as in the host's search
    ([300, 400], 0),        # none rated: the first, at 0.0
    ([300, 1], 1),
])
def test_ranking_picks_as_the_host_search_does(chips, best_index):
    assert rank_base_units(chips, 100, 20, 50).best_index == best_index


def test_ranking_needs_a_chip():
    with pytest.raises(ValueError, match="base_units must not be empty"):
        rank_base_units([], 100, 20, 50)


def cli(*argv, cwd=None):
    return subprocess.run([sys.executable, "-m", "varkel_odds", *map(str, argv)],
                          capture_output=True, text=True, timeout=120, cwd=cwd)


def test_cli_prints_the_table_and_the_ranking():
    done = cli(0.5, 100, 20, 50, "--chips", "0.5,1,2,500")
    assert done.returncode == 0, done.stderr
    assert "reach the goal" in done.stdout and "51.0665 %" in done.stdout
    assert "(2.70% of the money staked)" in done.stdout
    assert "estimates overlap the best's" in done.stdout and "not rated" in done.stdout


def test_cli_json_round_trips():
    done = cli(0.5, 100, 20, 50, "--mode", "conservative", "--max-bet", 4, "--json")
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    odds = session_odds(0.5, 100, 20, 50, mode="conservative", max_bet_per_chance=4)
    for field in dataclasses.fields(odds):
        value = getattr(odds, field.name)
        expected = [list(pair) for pair in value] if field.name == "final_balances" else value
        assert document[field.name] == expected, field.name


@pytest.mark.parametrize("argv", [
    (0, 100, 20, 50),
    ("x", 100, 20, 50),
    (0.5, 100, 20),
    (0.5, 100, 20, 50, "--mode", "bold"),
    (0.5, 100, "nan", 50),
    (0.5, 100, 20, 50, "--map", "5:1:1", "10", "map.png"),
])
def test_cli_errors_are_one_line_and_status_2(argv):
    done = cli(*argv)
    assert done.returncode == 2
    assert done.stderr.startswith("varkel-odds: error: ") and done.stderr.count("\n") == 1, done.stderr
    assert done.stdout == ""


def test_cli_draws_the_plot_and_the_map(tmp_path):
    done = cli(1, 100, 10, 30, "--plot", "ends.png", "--map", "5,10,20", "10:30:10", "map.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for name in ("ends.png", "map.png"):
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_engine_stub_names_its_functions_and_parameters():
    import ast
    import inspect
    from pathlib import Path

    import varkel_odds
    from varkel_odds import _engine

    stub = Path(__file__).resolve().parent.parent / "odds" / "varkel_odds" / "_engine.pyi"
    declared = {node.name: [a.arg for a in node.args.args]
                for node in ast.parse(stub.read_text(encoding="utf-8")).body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in ast.parse(stub.read_text(encoding="utf-8")).body
               if isinstance(node, ast.ClassDef)}
    public = {name for name in dir(_engine) if not name.startswith("_")}
    assert set(declared) | classes == public
    assert issubclass(varkel_odds.SolveLimitError, ValueError)
    for name, params in declared.items():
        assert list(inspect.signature(getattr(_engine, name)).parameters) == params, name
    assert (Path(varkel_odds.__file__).parent / "py.typed").is_file()
    assert all(hasattr(varkel_odds, name) for name in varkel_odds.__all__)
