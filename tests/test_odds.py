"""The exact session odds (varkel_odds): against a Fraction twin, against
sampled sessions (the host's estimate and the package's own), identities
that hold for every session, the map against a solve per cell, the
ranking, and the session asked every question."""

import dataclasses
import math
from fractions import Fraction

import pytest

import odds_twin
from cli_run import cli
from varkel_odds import (Session, goal_map, player, rank_base_units, session_length, session_odds, simulate_odds,
                         yardsticks)
from varkel_odds.ranking import dominating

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


@pytest.mark.parametrize("goal", [0, 0.004])  # 0.004 rounds to a goal of 0.0
def test_a_goal_already_reached_plays_no_spin(goal):
    odds = session_odds(1, 100, goal, 50)
    assert (odds.p_goal, odds.expected_spins, odds.states) == (1.0, 0.0, 0)
    assert odds.final_balances == ((100.0, 1.0),)


@pytest.mark.parametrize(("base_unit", "max_loss"), [(1, 2.99), (0.5, 1), (1, 0)])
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
    # The endings below the goal line split at table_stop_from: the table's
    # from there up (step 6 at 0.5 stakes 9.00 above the floor 50), the floor's below.
    assert (odds.table_stop_from, free.table_stop_from) == (59.0, None)
    table = math.fsum(p for b, p in odds.final_balances if odds.table_stop_from <= b < 120)
    assert table == pytest.approx(odds.p_table_limit, abs=1e-12)


# (settings, goal line, floor, notes): amounts whose sums in floating point
# are not the decimal ones, where the simulator's own tests draw the lines
# (1.1 + 0.1 is above 1.2; 15.96 - 8.01 above 7.95, so every stake of 0.25
# chips leaves at least 7.96); and a floor below zero.
LINE_CASES = [
    ((0.01, 0.1, 0.2, 0.1), 0.31, 0.0, ["goal line 0.31: 0.1 + 0.2 is compared in floating point, as the host's "
                                        "simulator compares it"]),
    ((0.01, 1.1, 0.1, 0.5), 1.21, 0.6, ["goal line 1.21: 1.1 + 0.1 is compared in floating point, as the host's "
                                        "simulator compares it"]),
    ((0.25, 15.96, 4.52, 8.01), 20.48, 7.96, ["floor 7.96: 15.96 - 8.01 is compared in floating point, as the "
                                              "host's simulator compares it"]),
    ((0.5, 50, 20, 100), 70.0, -50.0, ["the floor is below zero: the session may stake money beyond the bankroll"]),
]


@pytest.mark.parametrize(("arguments", "note"), [
    ((0.5, 100, 20, 1), "the first stake, 1.50, does not fit above the floor 99.00: no spin is played"),
    ((2, 100, 20, 5), "the first stake, 6.00, does not fit above the floor 95.00: no spin is played"),
])
def test_a_session_whose_first_stake_never_fits_says_so(arguments, note):
    session = Session(*arguments)
    assert session.line_notes() == [note]
    assert session.odds().p_loss_limit == 1.0 and session.odds().expected_spins == 0
    assert note in cli("odds", *arguments).stdout
    assert Session(0.5, 100, 20, 50).line_notes() == []  # where it fits, no word


@pytest.mark.parametrize(("arguments", "goal_line", "floor", "notes"), LINE_CASES)
def test_the_lines_are_the_engines_as_printed_and_as_solved(arguments, goal_line, floor, notes):
    session = Session(*arguments)
    assert (session.goal_line, session.floor, session.line_notes()) == (goal_line, floor, notes)
    odds = session.odds()
    ends = [balance for balance, _ in odds.final_balances]
    assert min(ends) == floor  # no stake leaves less, and some leave that
    goals = [balance for balance in ends if balance >= goal_line]
    assert math.fsum(p for balance, p in odds.final_balances if balance >= goal_line) == pytest.approx(odds.p_goal)
    if arguments[0] == 0.01:  # one-cent gains: some session ends right at the line
        assert min(goals) == goal_line
    table = " ".join(player.odds_table(odds, 0.0).split())
    assert f"reach the goal line {goal_line:.2f} " in table and f"would pass the floor {floor:.2f} " in table
    assert all(note in table for note in notes)


@pytest.mark.parametrize(("balance", "step", "why"), [
    (120, 1, "goal"), (100, 1, None), (54.5, 3, None), (54, 3, "loss_limit"),
    (100, 6, "table_limit"),  # 3.00 a chance, over the limit of 2
    (52, 6, "loss_limit"),    # the floor's test comes first
])
def test_a_session_says_why_its_loop_stops(balance, step, why):
    assert Session(0.5, 100, 20, 50, max_bet_per_chance=2).stop_at(balance, step) == why


def test_expected_money_is_summed_from_the_start():
    # A bankroll of 1e12 beside a session that moves some 100: summed as
    # balances, the probabilities' last bits (they sum to 1 within 3e-11)
    # would swamp the change.
    odds = session_odds(0.5, 1e12, 0.5, 106.87, mode="conservative", wheel="double-zero")
    assert odds.expected_loss == pytest.approx(odds.expected_staked * 2 / 38, rel=1e-9)
    assert round(odds.expected_loss, 2) == 1.93
    assert odds.expected_final_balance == 1e12 + odds.expected_change


def test_results_are_frozen_and_read_well():
    odds = session_odds(0.5, 100, 20, 50)
    with pytest.raises(dataclasses.FrozenInstanceError):
        odds.p_goal = 1.0
    assert not hasattr(odds, "__dict__")  # slotted
    text = repr(odds)
    assert text.startswith("SessionOdds(Session(0.5, 100, 20, 50): p_goal=0.510665")
    assert "final balances: 206 balances from 50.00 to 170.00" in text
    assert "best balances: 141 balances from 100.00 to 170.00" in text
    assert "block passes" not in text  # one pass a block: nothing to tell
    assert "in 228 block passes" in repr(session_odds(0.5, 100, 20, 50, mode="conservative"))
    assert [b for b, _ in odds.final_balances] == sorted(b for b, _ in odds.final_balances)
    assert odds.iterations == 40 and odds.error_bound >= odds.neglected + odds.residual  # a pass a block
    assert repr(rank_base_units([0.5, 1], 100, 20, 50)).startswith("Ranking(best=Candidate(1: p_goal=0.512784")


def test_every_question_is_a_method_of_the_session_and_a_function_of_its_numbers():
    options = {"mode": "conservative", "max_bet_per_chance": 3, "wheel": "double-zero"}
    session = Session(0.5, 100, 20, 50, **options)
    assert session.odds() == session_odds(0.5, 100, 20, 50, **options)
    assert session.odds().session is session
    assert session.simulate(sessions=50) == simulate_odds(0.5, 100, 20, 50, sessions=50, **options)
    assert session.length() == session_length(0.5, 100, 20, 50, **options)
    assert session.yardsticks() == yardsticks(0.5, 100, 20, 50, **options)
    assert session.rank([0.5, 1]) == rank_base_units([0.5, 1], 100, 20, 50, **options)
    assert session.map([5, 10], [20]) == goal_map(0.5, 100, [5, 10], [20], **options)
    assert session.map([5, 10], [20]).session == Session(0.5, 100, 10, 20, **options)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'max_loss'"):
        session_odds(0.5, 100, 20)
    with pytest.raises(TypeError, match=r"^session_odds\(\) got an unexpected keyword argument 'quantiles'"):
        session_odds(0.5, 100, 20, 50, quantiles=[0.5])  # the length's, not the odds'


@pytest.mark.parametrize(("ask", "method"), [
    (lambda s: session_odds(s), lambda s: s.odds()),
    (lambda s: session_length(s, quantiles=[0.5]), lambda s: s.length(quantiles=[0.5])),
    (lambda s: yardsticks(s), lambda s: s.yardsticks()),
    (lambda s: simulate_odds(s, sessions=20), lambda s: s.simulate(sessions=20)),
    (lambda s: rank_base_units([0.5, 1], s), lambda s: s.rank([0.5, 1])),
    (lambda s: goal_map(s, [5, 10], [20]), lambda s: s.map([5, 10], [20])),
])
def test_a_session_where_a_number_goes_is_still_asked_for_a_release_with_a_warning(ask, method):
    session = Session(0.5, 100, 20, 50, mode="conservative")
    with pytest.warns(DeprecationWarning, match=r"takes the session's four numbers: a Session is asked through its "
                                                r"method, session\.\w+\(\.\.\.\)"):
        answer = ask(session)
    assert answer == method(session)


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


def test_ranking_carries_each_chips_cost_and_marks_the_dominated():
    chips = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25]
    ranking = rank_base_units(chips, 200, 50, 200, mode="conservative")
    for candidate in ranking.candidates:
        odds = session_odds(candidate.base_unit, 200, 50, 200, mode="conservative")
        assert (candidate.p_goal, candidate.expected_loss, candidate.expected_staked, candidate.expected_spins) == \
            (odds.p_goal, odds.expected_loss, odds.expected_staked, odds.expected_spins)
        assert candidate.loss_share == odds.expected_loss / odds.expected_staked
    by_chip = {c.base_unit: c for c in ranking.candidates}
    # 2 has the best chance (63.21%) at 21.60 a session; 5 nearly as good (63.10%) at 13.50: neither
    # dominates the other.  Each dominated chip names the cheapest chip that beats it on both.
    assert {chip: c.dominated_by for chip, c in by_chip.items()} == \
        {0.1: 25, 0.2: 25, 0.5: 10, 1: 5, 2: None, 5: None, 10: None, 25: None}
    assert round(by_chip[2].expected_loss, 2) == 21.60 and round(by_chip[5].expected_loss, 2) == 13.50
    assert "dominated by 5" in repr(by_chip[1]) and "expected_loss=30.4" in repr(by_chip[1])


# Each: (chance, its error, loss, its error) per chip, None for a chip not
# rated; the index of the chip that dominates each.
DOMINANCE = [
    ([(0.6, 0, 10, 0), (0.5, 0, 12, 0)], [None, 0]),
    ([(0.6, 0, 10, 0), (0.6, 0, 12, 0), (0.5, 0, 10, 0)], [None, 0, 0]),  # tied on one, beaten on the other
    ([(0.6, 0, 10, 0), (0.6, 0, 10, 0)], [None, None]),                  # tied on both
    ([(0.6, 1e-3, 10, 0), (0.5995, 1e-3, 11, 0)], [None, 0]),            # chances within their errors: tied
    ([(0.6, 0, 10, 0.5), (0.5, 0, 10.4, 0)], [None, 0]),                 # losses within their errors: tied
    ([(0.6, 1e-3, 10, 0.5), (0.5995, 0, 10.4, 0)], [None, None]),        # both within their errors
    ([(0.6, 0, 10, 0), (0.7, 0, 12, 0)], [None, None]),                  # each better on one
    ([(0.5, 0, 12, 0), (0.6, 0, 11, 0), (0.55, 0, 10, 0)], [2, None, None]),  # the cheapest that beats it
    ([None, (0.5, 0, 12, 0), (0.6, 0, 10, 0)], [None, 2, None]),
]


@pytest.mark.parametrize(("figures", "expected"), DOMINANCE)
def test_a_chip_is_dominated_by_one_at_least_as_good_on_both_and_better_on_one(figures, expected):
    assert dominating(figures) == expected


@pytest.mark.parametrize(("chips", "best_index"), [
    ([17, 18], 0),          # equal chances (no stake fits): the first wins, as in the host's search
    ([300, 400], 0),        # none rated: the first, at 0.0
    ([300, 1], 1),
])
def test_ranking_picks_as_the_host_search_does(chips, best_index):
    assert rank_base_units(chips, 100, 20, 50).best_index == best_index


# (base unit, initial balance, goals, losses, options): goals at and below
# the start, goals with cents and out of order, lines that the double sums
# decide (0.19 + 0.01), Conservative mode, the table's limit, two zeros.
MAP_CASES = [
    (0.5, 100, [10, 0, 0.004, 0.5, 1, 2.5, 7.77, 20], [0.5, 1.5, 5, 12.34, 30], {}),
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
            # The loss by the spins' expected losses, the cell's by its final balances.
            assert abs(grid.expected_loss[row][column] - cell.expected_loss) <= grid.loss_error_bound, (goal, loss)
    assert 0 < grid.loss_error_bound < 1e-7
    assert calls == sorted(calls) and calls[-1] == (1.0,)  # shares of the whole, rising


# (arguments, options, state): sessions in progress, each to be solved from
# its state; the peak is the best balance so far.
STATE_CASES = [
    ((1, 100, 10, 20), {}, (95, 100, 3)),
    ((1, 100, 10, 20), {}, (104, 106, 2)),
    ((1, 100, 10, 20), {}, (106, 106, 1)),   # at a peak above the start: a block's entry
    ((0.5, 20.37, 2, 3), {}, (20.37, 20.87, 2)),
    ((1, 100, 5, 12), {"max_bet_per_chance": 2}, (98, 100, 2)),
    ((1, 100, 4, 8), {"mode": "conservative"}, (99, 102, 2)),
    ((0.25, 10, 1.5, 2.5), {"mode": "conservative", "max_bet_per_chance": 1}, (9.5, 10.25, 2)),
    ((1, 100, 5, 10), {"mode": "conservative", "wheel": "double-zero"}, (102, 103, 1)),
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
    assert dataclasses.replace(again, session=start.session) == start  # the same bits
