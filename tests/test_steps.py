"""The progression in a player's words: each step's stakes against the
strategy's own progression, rounded as the live session rounds them, and a
stake per chance standing for its step, in the API and on the command line."""

import pytest

from cli_run import cli
from length_twin import cents_at_or_above
from varkel_odds import ArgumentValueError, Session, steps


def progression_of(varkel, base_unit, initial, goal, max_loss, max_bet=None):
    """The steps a session plays, from the strategy's own stakes: each step
    while some balance below the goal line pays its stake above the floor
    and the table takes it; then why the next is refused.  The floor is the
    least balance those stakes leave, by the loop's test in floating point."""
    initial, goal, max_loss = round(initial, 2), round(goal, 2), round(max_loss, 2)
    floor = initial - max_loss
    goal_line = cents_at_or_above(initial + goal)
    found, step = [], 1
    while True:
        units = varkel.bet_amount_per_step(step)
        stake = round(units * base_unit, 2)
        plays_from = cents_at_or_above(floor + stake)
        if max_bet is not None and round(units * base_unit / 3) > max_bet and plays_from < goal_line:
            refused = "table limit"
            break
        if plays_from >= goal_line:
            refused = "floor"
            break
        found.append((step, stake, plays_from))
        step += 1
    least_left = min((plays_from - round(stake * 100) for _, stake, plays_from in found),
                     default=cents_at_or_above(floor))
    rows = [(step, round(stake / 3, 2), stake, plays_from / 100, (plays_from - least_left) / 100)
            for step, stake, plays_from in found]
    return rows, refused


# Each: the session's settings and options; sub-cent base units whose
# stakes round unevenly, the table's limit, Conservative mode and two zeros
# (whose steps are the same).
CASES = [
    ((0.5, 100, 20, 50), {}),
    ((0.004, 1, 0.5, 0.3), {}),
    ((0.07, 12.34, 3.21, 4.56), {"mode": "conservative"}),
    ((1, 100, 10, 30), {"max_bet_per_chance": 4}),
    ((0.5, 100, 20, 50), {"max_bet_per_chance": 0.3, "wheel": "double-zero"}),
]


@pytest.mark.parametrize(("settings", "options"), CASES)
def test_each_steps_stakes_are_the_progressions_own(varkel, settings, options):
    progression = steps(*settings, **options)
    rows, refused = progression_of(varkel, *settings, options.get("max_bet_per_chance"))
    assert [(s.step, s.stake_per_chance, s.stake, s.plays_from, s.above_floor) for s in progression.steps] == rows
    assert progression.next_refused_by == refused
    session = Session(*settings, **options)
    assert progression.session == session
    assert all(round(s.plays_from - s.above_floor, 2) == session.floor for s in progression.steps)
    initial = settings[1]
    assert session.at(initial, initial, 1).steps().steps == progression.steps  # in progress, the same steps


def test_a_stake_per_chance_stands_for_the_one_step_that_places_it():
    session = Session(0.5, 100, 20, 50)
    assert session.at(85, 100, stake=3.5) == session.at(85, 100, 7)
    assert session.at(85, 100, stake=3.499) == session.at(85, 100, 7)  # money, rounded as round(x, 2)
    assert session.at(85, 100, stake=3.5).odds() == session.at(85, 100, 7).odds()
    with pytest.raises(TypeError, match="takes the step or stake="):
        session.at(85, 100, 7, stake=3.5)


@pytest.mark.parametrize(("session", "stake", "reason"), [
    (Session(0.5, 100, 20, 50), 3.3, "3.30 a chance is the stake of no step"),
    (Session(0.5, 100, 20, 50), 0, "must be a positive number, not 0"),
    # Below a cent a chance, two steps can place the same rounded stake.
    (Session(0.004, 1, 0.5, 0.3), 0.01, "0.01 a chance is the stake of steps 2 and 3: give the step instead"),
])
def test_a_stake_that_names_no_step_or_several_is_refused(session, stake, reason):
    with pytest.raises(ArgumentValueError) as refused:
        session.at(session.initial_balance - 0.1, session.initial_balance, stake=stake)
    assert (refused.value.argument, refused.value.part, refused.value.reason) == ("state", "stake", reason)


def test_the_command_line_lists_the_steps_and_takes_a_stake_for_the_step():
    by_stake = cli(0.5, 100, 20, 50, "--from", 85, 100, "stake=3.5", "--steps")
    by_step = cli(0.5, 100, 20, 50, "--from", 85, 100, 7, "--steps")
    assert by_stake.returncode == 0, by_stake.stderr
    solve_time = "  states solved"
    assert [line for line in by_stake.stdout.splitlines() if not line.startswith(solve_time)] == \
        [line for line in by_step.stdout.splitlines() if not line.startswith(solve_time)]
    lines = by_stake.stdout.splitlines()
    head = lines.index("  step  a chance  stake  plays from  above floor")
    assert lines[head + 1] == "     1      0.50   1.50       51.50         1.50"
    assert lines[head + 7] == "     7      3.50  10.50       60.50        10.50  the next spin"
    assert lines[head + 47] == ("  step 47: no balance below the goal line 120.00 pays its stake above the floor "
                                "50.00")
