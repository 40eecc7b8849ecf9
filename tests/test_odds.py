"""The exact session odds (varkel_odds): against a Fraction twin, against
sampled sessions (the host's estimate and the package's own), identities
that hold for every session, the map against a solve per cell, bad input
to the API and the command line, the ranking and the command line."""

import dataclasses
import json
import math
import subprocess
import sys
from fractions import Fraction

import pytest

import odds_twin
import varkel_odds.cli
from varkel_odds import (SolveLimitError, estimate_half_width, goal_map, rank_base_units, session_odds,
                         simulate_odds)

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
    for name in ("final_balances", "max_balances"):
        pairs = [(float(balance), float(p)) for balance, p in exact[name] if p]
        assert [b for b, _ in getattr(odds, name)] == [b for b, _ in pairs], name
        assert [p for _, p in getattr(odds, name)] == pytest.approx([p for _, p in pairs], abs=1e-12), name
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
    assert not hasattr(odds, "__dict__")  # slotted
    text = repr(odds)
    assert "p_goal=0.510665" in text and "base_unit=0.5" in text and "balances, 50.00 to 170.00" in text
    assert "max_balances=<141 balances, 100.00 to 170.00>" in text
    assert [b for b, _ in odds.final_balances] == sorted(b for b, _ in odds.final_balances)
    assert odds.iterations == 40 and odds.error_bound >= odds.neglected + odds.residual  # a pass a block
    assert repr(rank_base_units([0.5, 1], 100, 20, 50)).startswith("Ranking(best=Candidate(1: p_goal=0.512784")


# The arguments each API function gets in the table below, before its change.
GOOD = {
    session_odds: {"base_unit": 0.5, "initial_balance": 100, "goal": 20, "max_loss": 50},
    simulate_odds: {"base_unit": 0.5, "initial_balance": 100, "goal": 20, "max_loss": 50, "sessions": 10},
    rank_base_units: {"base_units": [0.5, 1], "initial_balance": 100, "goal": 20, "max_loss": 50},
    goal_map: {"base_unit": 0.5, "initial_balance": 100, "goals": [5, 10], "losses": [10, 20]},
}

# Bad input, to the API as (function, arguments changed) with the exception
# it raises, and to the command line as its arguments with the exit status;
# each with the start of its message.
BAD_INPUT = [
    ((session_odds, {"base_unit": 0}), ValueError, "base_unit must be a positive number"),
    ((session_odds, {"base_unit": -0.5}), ValueError, "base_unit must be a positive number"),
    ((session_odds, {"base_unit": math.nan}), ValueError, "base_unit must be a finite number"),
    ((session_odds, {"goal": math.inf}), ValueError, "goal must be a finite number"),
    ((session_odds, {"initial_balance": -math.inf}), ValueError, "initial_balance must be a finite number"),
    ((session_odds, {"max_loss": 10**20}), ValueError, "max_loss must be at most 1e12 in magnitude"),
    ((session_odds, {"initial_balance": -2**63}), ValueError, "initial_balance must be at most 1e12 in magnitude"),
    ((session_odds, {"goal": -10**13}), ValueError, "goal must be at most 1e12 in magnitude"),
    ((session_odds, {"mode": "aggressive"}), ValueError, "mode must be 'plain' or 'conservative', not 'aggressive'"),
    ((session_odds, {"wheel": "american"}), ValueError, "wheel must be 'single-zero' or 'double-zero'"),
    ((session_odds, {"max_bet_per_chance": math.nan}), ValueError, "max_bet_per_chance must be a finite number"),
    ((session_odds, {"max_bet_per_chance": -1}), ValueError, "max_bet_per_chance must be a positive number"),
    ((session_odds, {"max_bet_per_chance": 0}), ValueError, "max_bet_per_chance must be a positive number"),
    ((session_odds, {"base_unit": True}), TypeError, "base_unit must be an int or a float, not bool"),
    ((session_odds, {"goal": "20"}), TypeError, "goal must be an int or a float, not str"),
    ((session_odds, {"mdoe": "conservative"}), TypeError, "session_odds() got an unexpected keyword argument 'mdoe'"),
    ((session_odds, {"max_states": 0}), ValueError, "max_states must be at least 1"),
    ((session_odds, {"max_states": 1000}), SolveLimitError,
     "the solve would visit up to 9.529e+04 states, more than max_states=1000 allows; raise max_states"),
    ((session_odds, {"max_memory": 1e4}), SolveLimitError,
     "the solve would hold up to 7.602e+04 bytes, more than max_memory=1e+04 allows; raise max_memory"),
    ((session_odds, {"max_states": math.inf}), ValueError, "max_states must be a finite number"),
    ((session_odds, {"threads": 0}), ValueError, "threads must be at least 1"),
    ((session_odds, {"progress": 1}), TypeError, "progress must be callable or None, not int"),
    ((session_odds, {"base_unit": 1e-9}), SolveLimitError, "base_unit is too small for this goal and loss limit"),
    ((session_odds, {"base_unit": 0.333, "goal": 10**5}), SolveLimitError,
     "the solve would visit up to 1.671e+18 states, more than max_states=1e+11 allows"),
    ((simulate_odds, {"max_bet_per_chance": -1}), ValueError, "max_bet_per_chance must be a positive number"),
    ((simulate_odds, {"confidence_level": 1}), ValueError, "confidence_level must be between 0 and 1"),
    ((simulate_odds, {"sessions": 0}), ValueError, "sessions must be at least 1"),
    ((rank_base_units, {"base_units": []}), ValueError, "base_units must not be empty"),
    ((rank_base_units, {"base_units": "0.5"}), TypeError, "base_units must be a sequence of numbers, not str"),
    ((rank_base_units, {"base_units": [0.5, "a"]}), TypeError,
     "base_units: chip 'a' must be an int or a float, not str"),
    ((rank_base_units, {"base_units": [0.5, True]}), TypeError,
     "base_units: chip True must be an int or a float, not bool"),
    ((rank_base_units, {"base_units": [0.5, math.nan]}), ValueError, "base_units: chip nan must be a finite number"),
    ((rank_base_units, {"base_units": [0.5, -1]}), ValueError, "base_units: chip -1 must be a positive number"),
    # No chip rated: the options are refused all the same.
    ((rank_base_units, {"base_units": [500], "mode": "bold"}), ValueError, "mode must be 'plain' or 'conservative'"),
    ((rank_base_units, {"base_units": [500], "mdoe": "plain"}), TypeError,
     "rank_base_units() got an unexpected keyword argument 'mdoe'"),
    ((rank_base_units, {"base_units": [500], "goal": "20"}), TypeError, "goal must be an int or a float, not str"),
    ((goal_map, {"goals": []}), ValueError, "goals must not be empty"),
    ((goal_map, {"losses": [10, "x"]}), TypeError, "losses: item 'x' must be an int or a float, not str"),
    ((goal_map, {"losses": [10], "wheel": "american"}), ValueError, "wheel must be 'single-zero' or 'double-zero'"),
    ("0 100 20 50", 2, "BASE must be a positive number"),
    ("x 100 20 50", 2, "argument BASE: not a number: 'x'"),
    ("0.5 100 20", 2, "the following arguments are required: MAX_LOSS"),
    ("0.5 100 nan 50", 2, "argument GOAL: not a finite number: 'nan'"),
    ("0.5 100 1e13 50", 2, "GOAL must be at most 1e12 in magnitude"),
    ("0.5 100 20 50 --mode bold", 2, "argument --mode: invalid choice: 'bold'"),
    ("0.5 100 20 50 --max-bet -1", 2, "--max-bet must be a positive number"),
    ("0.5 100 20 50 --chips 0.5,nan", 2, "argument --chips: not a finite number: 'nan'"),
    ("0.5 100 20 50 --chips 0.5,,1", 2, "argument --chips: an empty item in '0.5,,1'"),
    ("0.5 100 20 50 --chips 0.5,0", 2, "--chips: chip 0 must be a positive number"),
    ("0.5 100 20 50 --map 5:1:1 10 map.png", 2, "--map: not a rising range: '5:1:1'"),
    ("0.5 100 20 50 --map 5 10, map.png", 2, "--map: an empty item in '10,'"),
    ("1e-9 100 20 50", 1, "BASE is too small for this goal and loss limit"),
    ("0.5 100 20 50 --map 1e13 10 map.png", 2, "--map: goal must be at most 1e12 in magnitude"),
    ("0.5 100 20 50 --plot no-such-folder/ends.png", 1, "--plot: no folder for 'no-such-folder/ends.png'"),
]


@pytest.mark.parametrize(("call", "outcome", "message"), BAD_INPUT)
def test_bad_input_is_refused_by_name(call, outcome, message, capsys):
    if isinstance(call, str):
        assert varkel_odds.cli.main(call.split()) == outcome
        out, err = capsys.readouterr()
        assert err.startswith(f"varkel-odds: error: {message}") and err.count("\n") == 1, err
        assert out == ""
    else:
        function, change = call
        with pytest.raises(outcome) as refused:
            function(**{**GOOD[function], **change})
        assert str(refused.value).startswith(message)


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
    wider = simulate_odds(*arguments, **options, sessions=40_000, seed=7, confidence_level=0.99)
    assert wider.interval[0] < low and high < wider.interval[1]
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


# (base unit, initial balance, goals, losses, options): goals at and below
# the start, goals with cents and out of order, lines that the double sums
# decide (0.19 + 0.01), Conservative mode, the table's limit, two zeros.
MAP_CASES = [
    (0.5, 100, [10, -1, 0, 0.004, 0.5, 1, 2.5, 7.77, 20], [0.5, 1.5, 5, 12.34, 30], {}),
    (0.5, 100, list(range(1, 101, 3)), [10, 50, 100], {}),
    (1, 100, [0, 1, 3, 4, 8], [3, 6, 10], {"mode": "conservative"}),
    (0.25, 10, [0.1, 0.5, 1.5, 2], [0.75, 1, 2.5], {"mode": "conservative", "max_bet_per_chance": 1}),
    (1, 100, [2, 5, 9], [6, 12], {"wheel": "double-zero", "max_bet_per_chance": 2}),
    (0.02, 0.19, [0.005, 0.01, 0.02, 0.15], [0.12, 0.42], {}),
    (0.03, 0.54, [0.01, 0.1, 0.3], [0.12, 0.2], {}),
]


@pytest.mark.parametrize(("base_unit", "initial", "goals", "losses", "options"), MAP_CASES)
def test_the_map_equals_a_solve_per_cell(base_unit, initial, goals, losses, options):
    calls = []
    grid = goal_map(base_unit, initial, goals, losses, progress=lambda *call: calls.append(call), **options)
    assert (grid.goals, grid.losses) == (tuple(goals), tuple(losses))
    for row, loss in enumerate(losses):
        for column, goal in enumerate(goals):
            cell = session_odds(base_unit, initial, goal, loss, **options)
            assert grid.p_goal[row][column] == pytest.approx(cell.p_goal, abs=1e-12), (goal, loss)
    assert calls == [(done, len(losses)) for done in range(1, len(losses) + 1)]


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
        expected = [list(pair) for pair in value] if field.name.endswith("_balances") else value
        assert document[field.name] == expected, field.name


def broken_solve(error):
    def solve(*args, **kwargs):
        raise error
    return solve


@pytest.mark.parametrize(("patch", "status", "message"), [
    ({"session_odds": broken_solve(KeyboardInterrupt())}, 130, "varkel-odds: interrupted"),
    ({"session_odds": broken_solve(RuntimeError("did not converge"))}, 1, "varkel-odds: error: did not converge"),
    ({"session_odds": broken_solve(MemoryError())}, 1, "varkel-odds: error: "),
])
def test_cli_failures_are_status_1_and_ctrl_c_130(monkeypatch, capsys, patch, status, message):
    for name, value in patch.items():
        monkeypatch.setattr(varkel_odds.cli, name, value)
    assert varkel_odds.cli.main(["0.5", "100", "20", "50"]) == status
    out, err = capsys.readouterr()
    assert out == "" and err == message + "\n"


@pytest.mark.parametrize("option", [["--plot", "ends.png"], ["--map", "5,10", "10", "map.png"]])
def test_cli_without_matplotlib_fails_before_any_solve(monkeypatch, capsys, tmp_path, option):
    for name in ("matplotlib", "matplotlib.figure"):
        monkeypatch.setitem(sys.modules, name, None)
    monkeypatch.delitem(sys.modules, "varkel_odds.plots", raising=False)
    monkeypatch.setattr(varkel_odds.cli, "session_odds", broken_solve(AssertionError("solved")))
    monkeypatch.chdir(tmp_path)
    assert varkel_odds.cli.main(["0.5", "100", "20", "50", *option]) == 1
    out, err = capsys.readouterr()
    assert out == ""
    assert err == "varkel-odds: error: --plot and --map need the package matplotlib (pip install matplotlib)\n"


def test_cli_help_describes_every_argument():
    parser = varkel_odds.cli._parser()
    assert all(action.help for action in parser._actions)
    text = parser.format_help()
    assert "INITIAL + GOAL" in text and text.count("needs matplotlib") == 2
    assert "example:\n  varkel-odds 0.5 100 20 50" in text


def test_cli_draws_the_plot_and_the_map(tmp_path):
    done = cli(1, 100, 10, 30, "--plot", "ends.png", "--map", "5,10,20", "10:30:10", "map.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for name in ("ends.png", "map.png"):
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_cli_draws_a_bar_for_a_long_solve_only():
    long = cli(0.01, 100, 20, 50, "--threads", 1)  # some seconds
    short = cli(0.5, 100, 20, 50)
    assert long.returncode == 0 and short.returncode == 0, long.stderr + short.stderr
    assert "solving:" in long.stderr and "%|" in long.stderr
    assert short.stderr == ""


def test_cli_max_states_refuses_before_solving():
    done = cli(0.01, 100, 10, 50, "--max-states", "1e6")
    assert done.returncode == 1
    assert done.stderr.startswith("varkel-odds: error: the solve would visit up to 5.054e+09 states, more than --max-states 1e+06")
    assert done.stderr.endswith("raise --max-states to solve it\n")


# (arguments, options, state): sessions in progress, each to be solved from
# its state; the peak is the best balance so far.
STATE_CASES = [
    ((1, 100, 10, 20), {}, (95, 100, 3)),
    ((1, 100, 10, 20), {}, (104, 106, 2)),
    ((1, 100, 10, 20), {}, (106, 106, 1)),   # at a peak above the start: a block's entry
    ((1, 100, 10, 20), {}, (84, 100, 5)),    # the next stake no longer fits: it ends there
    ((0.5, 20.37, 2, 3), {}, (19.87, 20.37, 2)),
    ((1, 100, 5, 12), {"max_bet_per_chance": 2}, (98, 100, 2)),
    ((1, 100, 4, 8), {"mode": "conservative"}, (97, 102, 3)),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}, (9.5, 10.25, 2)),
    ((1, 100, 5, 10), {"mode": "conservative", "wheel": "double-zero"}, (99, 103, 1)),
]


@pytest.mark.parametrize(("arguments", "options", "state"), STATE_CASES)
def test_odds_from_a_state_match_the_fraction_twin(arguments, options, state):
    exact = odds_twin.solve(*arguments, **options, state=state)
    odds = session_odds(*arguments, **options, state=state)
    for name in ("p_goal", "p_loss_limit", "p_table_limit"):
        assert abs(getattr(odds, name) - float(exact[name])) <= max(odds.error_bound, 1e-15), name
    for name in ("expected_spins", "expected_staked"):
        assert getattr(odds, name) == pytest.approx(float(exact[name]), rel=1e-12, abs=1e-15), name
    for mine, theirs in (("final_balances", "final_balances"), ("max_balances", "max_balances")):
        pairs = [(float(b), float(p)) for b, p in exact[theirs] if p]
        assert [b for b, _ in getattr(odds, mine)] == [b for b, _ in pairs], mine
        assert [p for _, p in getattr(odds, mine)] == pytest.approx([p for _, p in pairs], abs=1e-12), mine


@pytest.mark.parametrize("options", [{}, {"mode": "conservative"}, {"max_bet_per_chance": 3}])
def test_odds_from_the_starting_state_are_those_of_the_start(options):
    start = session_odds(0.5, 100, 20, 50, **options)
    again = session_odds(0.5, 100, 20, 50, **options, state=(100, 100, 1))
    assert dataclasses.replace(again, state=None) == start  # the same bits


# The states that cannot occur are refused as in session_length (test_length).
STATE_TYPES = [
    ((99, 100, 2.0), TypeError, "state's step must be an int, not float"),
    (("99", 100, 2), TypeError, "state's balance must be an int or a float, not str"),
    ((99, 100), TypeError, "state must be a (balance, peak, step) tuple, not tuple"),
    (5, TypeError, "state must be a (balance, peak, step) tuple, not int"),
]


@pytest.mark.parametrize(("state", "error", "message"), STATE_TYPES)
def test_a_state_of_the_wrong_shape_is_refused_naming_what_is_wrong(state, error, message):
    with pytest.raises(error) as refused:
        session_odds(1, 100, 20, 50, state=state)
    assert message in str(refused.value)


def test_cli_from_a_session_in_progress():
    done = cli(0.5, 100, 20, 50, "--from", 85, 100, 7, "--json")
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    odds = session_odds(0.5, 100, 20, 50, state=(85, 100, 7))
    assert document["p_goal"] == odds.p_goal and document["state"] == [85, 100, 7]
    assert document["expected_loss"] == pytest.approx(odds.expected_staked / 37, rel=1e-9)  # from 85, not 100
    bad = cli(0.5, 100, 20, 50, "--from", 85, 100, 7.5)
    assert bad.returncode == 2 and "--from: the step must be a whole number" in bad.stderr


@pytest.mark.parametrize(("arguments", "error", "message"), [
    ((2.0,), ValueError, "p must be a chance from 0 to 1, not 2.0"),
    ((-0.1,), ValueError, "p must be a chance from 0 to 1"),
    ((float("nan"),), ValueError, "p must be a finite number"),
    (("0.5",), TypeError, "p must be an int or a float, not str"),
    ((0.5, 0), ValueError, "sessions must be at least 1, not 0"),
    ((0.5, 2.5), TypeError, "sessions must be an int, not float"),
])
def test_estimate_half_width_checks_its_arguments(arguments, error, message):
    p, *sessions = arguments
    with pytest.raises(error, match=message):
        estimate_half_width(p, **({"sessions": sessions[0]} if sessions else {}))
    assert estimate_half_width(0.5, sessions=10_000) == pytest.approx(0.0098)
