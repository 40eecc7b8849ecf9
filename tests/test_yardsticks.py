"""The yardsticks of a session's chance (varkel_odds.yardsticks): bold and
flat play on one even chance against a Fraction twin, flat play against the
gambler's ruin, the fair ceiling, and the command line's comparison."""

import dataclasses
import json
from fractions import Fraction

import pytest

import length_twin
from cli_run import cli
from varkel_odds import Session, SolveLimitError, Yardsticks, session_odds, yardsticks


def sticks_of(limits, options):
    """The yardsticks of (initial, goal, max_loss) with the base unit among the options."""
    rest = dict(options)
    return yardsticks(rest.pop("base_unit"), *limits, **rest)

# (limits, options): small sessions the twin solves exactly.
TWIN_CASES = [
    ((100, 20, 50), {"base_unit": 0.5}),
    ((100, 20, 50), {"base_unit": 3}),          # bold stakes that leave a remainder
    ((10, 1.5, 2.5), {"base_unit": 0.3}),
    ((20.37, 2, 3), {"base_unit": 0.07}),
    ((1.08, 0.15, 0.12), {"base_unit": 0.015}),  # stakes that round to 1 and 2 cents
    ((100, 20, 50), {"base_unit": 0.5, "max_bet_per_chance": 7}),
    ((100, 20, 50), {"base_unit": 0.5, "wheel": "double-zero"}),
    ((100, 7, 13), {"base_unit": 1.3, "max_bet_per_chance": 4.55}),
]


@pytest.mark.parametrize(("limits", "options"), TWIN_CASES)
def test_bold_and_flat_play_match_the_fraction_twin(limits, options):
    sticks = sticks_of(limits, options)
    assert sticks.bold_play == pytest.approx(float(length_twin.one_chance("bold", *limits, **options)), rel=1e-13)
    assert sticks.flat_play == pytest.approx(float(length_twin.one_chance("flat", *limits, **options)), rel=1e-12)


@pytest.mark.parametrize("options", [
    {"base_unit": 3}, {"base_unit": 7}, {"base_unit": 0.3}, {"base_unit": 0.5},
    {"base_unit": 0.3, "max_bet_per_chance": 4.5},
])
def test_bold_play_with_chips_that_do_not_divide_the_distances(options):
    # The fewest chips whose win reaches the goal line, else the most that
    # fit: 118 reaches 120 with one 3-unit chip, where the stake once capped
    # at the distance (2) fitted none.
    sticks = sticks_of((100, 20, 50), options)
    exact = length_twin.one_chance("bold", 100, 20, 50, **options)
    assert sticks.bold_play == pytest.approx(float(exact), rel=1e-13)
    assert abs(Fraction(sticks.bold_play) - exact) <= Fraction(sticks.error_bound)
    assert sticks.flat_play < sticks.bold_play <= sticks.fair_ceiling


@pytest.mark.parametrize(("limits", "options"), [
    ((222.88, 247.13, 10.64), {"base_unit": 0.01, "max_bet_per_chance": 81.18}),
    ((100, 250, 10), {"base_unit": 0.01, "max_bet_per_chance": 81.18}),
    ((100, 20, 50), {"base_unit": 0.01, "max_bet_per_chance": 1}),
])
def test_bold_play_under_a_table_limit_far_below_the_distances(limits, options):
    # Irregular moves: stakes of the limit, and what is left near either line.
    sticks = sticks_of(limits, options)
    assert 0 < sticks.bold_play <= sticks.fair_ceiling and sticks.error_bound < 1e-11
    # Iterated from both sides, it agrees with elimination where that is cheap.
    small = yardsticks(1.3, 100, 7, 13, max_bet_per_chance=4.55)
    assert small.bold_play == pytest.approx(float(length_twin.one_chance("bold", 100, 7, 13, base_unit=1.3,
                                                                         max_bet_per_chance=4.55)), rel=1e-13)


def test_a_chance_below_its_error_bound_is_reported_as_zero():
    # Flat 1-cent bets 13,700 cents from the goal: a chance near 1e-322,
    # which underflow alone could make or unmake.
    sticks = yardsticks(0.01, 100, 137, 1000)
    assert sticks.flat_play == 0.0 and 0 < sticks.error_bound < 1e-12
    assert sticks.bold_play > 0.1


def test_the_work_limit_refuses_with_its_figures():
    with pytest.raises(SolveLimitError, match=r"passed .* operations, more than max_operations=1000 allows") as refused:
        yardsticks(0.01, 100, 20, 50, max_operations=1000)
    assert refused.value.limit == "operations" and refused.value.allowed == 1000 and refused.value.at_least


@pytest.mark.parametrize(("limits", "options"), [
    ((100, 20, 50), {"base_unit": 0.1, "max_bet_per_chance": 3}),  # iteration first, elimination answers
    ((100, 20, 50), {"base_unit": 0.01, "max_bet_per_chance": 1}),
    ((100, 10, 50), {"base_unit": 0.01}),
])
def test_raising_the_work_limit_gives_the_same_answer(limits, options):
    # Each method's turns of work do not depend on the limit.
    assert sticks_of(limits, {**options, "max_operations": 3e10}) == sticks_of(limits, options)


def ruin(win, down, up):
    """The classical gambler's ruin: the chance of `up` steps before `down`."""
    r = (1 - win) / win
    return (1 - r**down) / (1 - r ** (down + up))


@pytest.mark.parametrize(("limits", "unit", "wheel", "down", "up"), [
    ((100, 20, 50), 0.25, "single-zero", 200, 80),
    ((100, 20.1, 50), 0.25, "single-zero", 200, 81),   # the last step passes the goal line
    ((100, 10, 50), 0.01, "single-zero", 5000, 1000),
    ((100, 10, 50.2), 0.3, "double-zero", 167, 34),     # the last stake that fits leaves 0.10 above the floor
])
def test_flat_play_with_whole_cent_units_is_the_gamblers_ruin(limits, unit, wheel, down, up):
    win = Fraction(18, 38 if wheel == "double-zero" else 37)
    sticks = yardsticks(unit, *limits, wheel=wheel)
    assert sticks.flat_play == pytest.approx(float(ruin(win, down, up)), rel=1e-11)


def test_the_demo_limits():
    sticks = yardsticks(0.5, 100, 20, 50)
    assert sticks.fair_ceiling == pytest.approx(50 / 70, rel=1e-15)
    assert round(sticks.bold_play, 4) == 0.6975 and round(sticks.flat_play, 4) == 0.1146
    # Varkel's chance lies below the ceiling, as every strategy's does.
    assert session_odds(0.5, 100, 20, 50).p_goal < sticks.fair_ceiling


@pytest.mark.parametrize(("limits", "options", "expected"), [
    ((100, 0, 50), {"base_unit": 1}, (1.0, 1.0, 1.0)),                    # at the goal already
    ((100, 20, 0.5), {"base_unit": 1}, (0.5 / 20.5, 0.0, 0.0)),           # no unit fits above the floor
    ((100, 20, 0), {"base_unit": 1}, (0.0, 0.0, 0.0)),                    # the floor at the start
    ((100, 20, 50), {"base_unit": 1, "max_bet_per_chance": 0.99}, (50 / 70, 0.0, 0.0)),  # table below a unit
    ((100, 20.004, 49.995), {"base_unit": 10}, (49.99 / 69.99, None, None)),  # rounded as the simulator does
    ((100, 20, 50), {"base_unit": 0.001}, (50 / 70, None, 0.0)),          # a unit that rounds to nothing
])
def test_edges_of_the_limits(limits, options, expected):
    sticks = sticks_of(limits, options)
    for name, value in zip(("fair_ceiling", "bold_play", "flat_play"), expected):
        if value is not None:
            assert getattr(sticks, name) == pytest.approx(value, rel=1e-15), name


def test_bold_play_is_bounded_by_the_ceiling_and_beats_flat_play():
    for unit in (0.5, 1, 2, 5):
        sticks = yardsticks(unit, 100, 20, 50)
        assert sticks.flat_play < sticks.bold_play <= sticks.fair_ceiling


def test_from_a_state_all_three_start_from_its_balance_with_the_same_lines():
    sticks = yardsticks(0.5, 100, 20, 50, state=(85, 100, 7))
    assert sticks.session.state == (85, 100, 7)
    assert sticks.fair_ceiling == pytest.approx((85 - 50) / (120 - 50), rel=1e-15)
    # The same lines seen from 85: a goal of 35 above it, a loss limit of 35 below.
    same = yardsticks(0.5, 85, 35, 35)
    assert (sticks.fair_ceiling, sticks.bold_play, sticks.flat_play) == (
        same.fair_ceiling, same.bold_play, same.flat_play)


def test_results_are_frozen_and_read_well():
    sticks = yardsticks(0.5, 100, 20, 50)
    with pytest.raises(dataclasses.FrozenInstanceError):
        sticks.bold_play = 1.0
    assert not hasattr(sticks, "__dict__") and isinstance(sticks, Yardsticks)
    assert sticks.session == Session(0.5, 100, 20, 50)
    assert repr(sticks) == ("Yardsticks(Session(0.5, 100, 20, 50): fair_ceiling=0.714286, bold_play=0.697497, "
                            "flat_play=0.114559, error_bound=1.4e-14)")


@pytest.mark.parametrize(("arguments", "limit", "message"), [
    ((1, 100, 10**6, 10**6), "steps", "more than 1000000 balances"),
    # A base unit the exact solve refuses is refused alike, before any work.
    ((0.01, 100, 10**9, 10**9), "steps", "climb past 1000000 steps"),
    ((1e-12, 100, 20, 50), "steps", "climb past 1000000 steps"),
])
def test_a_one_chance_session_too_large_is_refused(arguments, limit, message):
    with pytest.raises(SolveLimitError, match=message) as refused:
        yardsticks(*arguments)
    assert refused.value.limit == limit


def test_cli_compares_the_chance_with_the_systems_under_the_fair_line():
    done = cli("compare", "0.5", "100", "20", "50")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "  ceiling for any system (the fair line): 71.43%" in lines
    rows = {line.split()[0]: line.split()[1] for line in lines if line.split()[:1] in (["varkel"], ["bold"], ["flat"])}
    # Bold and flat play are the yardsticks' own figures, worked out once, beside Varkel's chance.
    sticks = yardsticks(0.5, 100, 20, 50)
    assert rows == {"varkel": "51.07%", "bold": f"{sticks.bold_play:.2%}", "flat": f"{sticks.flat_play:.2%}"}
    document = json.loads(cli("compare", "0.5", "100", "20", "50", "--json").stdout)["compare"]
    assert document["fair_ceiling"] == sticks.fair_ceiling
    assert [row["name"] for row in document["rows"]][0] == "bold"


def test_a_session_whose_rounding_pays_back_more_than_it_takes_has_no_ceiling():
    # Base 0.005 stakes 0.01 at step 1 and pays 0.01 for each chance won:
    # 54 cents back for 37 staked, on average.
    sticks = yardsticks(0.005, 10, 0.2, 0.2, mode="conservative")
    assert not sticks.subfair and yardsticks(0.5, 100, 20, 50).subfair
    assert session_odds(0.005, 10, 0.2, 0.2, mode="conservative").p_goal > sticks.fair_ceiling
    done = cli("compare", "0.005", "10", "0.2", "0.2", "--mode", "conservative")
    assert done.returncode == 0, done.stderr
    text = " ".join(done.stdout.split())
    assert "ceiling for any system" not in text and "the fair line, no ceiling: 50.00%" in text
    assert "The base unit 0.005 is not a whole number of cents" in text
    assert "The session's own edge is -6.20% of the money staked" in text
    assert "The figures follow the simulator's rounding." in text
    done = cli("compare", "0.005", "10", "0.2", "0.2", "--mode", "conservative", "--json")
    assert json.loads(done.stdout)["compare"]["subfair"] is False
