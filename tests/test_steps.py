"""The progression in a player's words: each step's stakes against the
strategy's own progression, rounded as the live session rounds them, and a
stake (on one chance, or on all three) standing for its step, in the API and on
the command line."""

import re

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


@pytest.mark.parametrize("stake", [{"each": 3.5}, {"each": 3.499}, {"total": 10.5}, {"total": 10.501}])
def test_a_stake_stands_for_the_one_step_that_places_it(stake):
    session = Session(0.5, 100, 20, 50)
    # Money, rounded as round(x, 2): 3.499 is 3.50 on one chance.
    assert session.at(85, 100, **stake) == session.at(85, 100, 7)
    assert session.at(85, 100, **stake).odds() == session.at(85, 100, 7).odds()


@pytest.mark.parametrize(("given", "message"), [
    ({"step": 7, "each": 3.5}, "takes the step, or its stake as each= or total=, one of them"),
    ({"each": 3.5, "total": 10.5}, "each= or the spin's whole stake as total=, one of them"),
    # A bare stake: of one chance or of all three, which differ threefold.
    ({"stake": 3.5}, "takes the stake as each= (on one chance) or total= (the spin's whole stake), not stake="),
])
def test_the_step_or_one_kind_of_stake(given, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        Session(0.5, 100, 20, 50).at(85, 100, **given)


@pytest.mark.parametrize(("session", "stake", "reason"), [
    (Session(0.5, 100, 20, 50), {"each": 3.3}, "3.30 a chance is the stake of no step"),
    (Session(0.5, 100, 20, 50), {"total": 3.5}, "3.50 in all is the stake of no step"),
    (Session(0.5, 100, 20, 50), {"each": 0}, "must be a positive number, not 0"),
    # Below a cent a chance, two steps can place the same rounded stake.
    (Session(0.004, 1, 0.5, 0.3), {"each": 0.01}, "0.01 a chance is the stake of steps 2 and 3: give the step instead"),
])
def test_a_stake_that_names_no_step_or_several_is_refused(session, stake, reason):
    with pytest.raises(ArgumentValueError) as refused:
        session.at(session.initial_balance - 0.1, session.initial_balance, **stake)
    part, = stake
    assert (refused.value.argument, refused.value.part, refused.value.reason) == ("state", part, reason)


@pytest.mark.parametrize("stake", ["each=3.5", "total=10.5", "Each=3.50"])
def test_the_command_line_lists_the_steps_and_takes_a_stake_for_the_step(stake):
    by_stake = cli("steps", 0.5, 100, 20, 50, "--from", 85, 100, stake)
    by_step = cli("steps", 0.5, 100, 20, 50, "--from", 85, 100, 7)
    assert by_stake.returncode == 0, by_stake.stderr
    assert by_stake.stdout == by_step.stdout
    lines = by_stake.stdout.splitlines()
    head = lines.index("  step   each  total  plays from  above floor")
    assert lines[head + 1] == "     1   0.50   1.50       51.50         1.50"
    assert lines[head + 7] == "     7   3.50  10.50       60.50        10.50  the next spin"
    assert lines[head + 47] == ("  step 47: no balance below the goal line 120.00 pays its stake above the floor "
                                "50.00")


@pytest.mark.parametrize(("third", "message"), [
    ("stake=3.5", "--from: 'stake=3.5': give the stake of the step on one chance as each=X, or the spin's whole "
                  "stake as total=X"),
    ("each=3.3", "--from: 3.30 a chance is the stake of no step; STEP is"),
    ("total=3.5", "--from: 3.50 in all is the stake of no step; STEP is"),
])
def test_the_command_line_refuses_a_stake_of_no_kind_or_of_no_step(third, message):
    done = cli("steps", 0.5, 100, 20, 50, "--from", 85, 100, third)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"varkel-odds: error: {message}"), done.stderr
