"""Plain-Python twins for how long a session lasts and for the yardsticks.

`spin_counts` follows the session spin by spin over the moves of
`odds_twin` (the simulator's own Python lines), counting exactly: after t
spins each state holds a whole number of the pockets**t equally likely spin
sequences.  `one_chance` solves a session on one even chance with
`Fraction`, from the rules as a player states them.
"""

from fractions import Fraction
from math import ceil

import odds_twin
import twins


def _settings(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance):
    return {"base_unit": base_unit, "initial": round(initial_balance, 2), "goal": round(goal, 2),
            "max_loss": round(max_loss, 2), "mode": mode, "max_bet_per_chance": max_bet_per_chance}


def spin_counts(base_unit, initial_balance, goal, max_loss, *, mode="plain", max_bet_per_chance=None,
                wheel="single-zero", state=None, tail=Fraction(1, 10**30), state_limit=20_000):
    """P(spins == t) as exact fractions, t = 0, 1, ..., until less than
    `tail` is left; returns (the list, what is left)."""
    settings = _settings(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance)
    pockets = odds_twin.POCKETS[wheel]
    # A spin's outcome depends only on how many of the three chances win.
    by_wins = {}
    for pocket in pockets:
        wins = twins.profit_on_step(0 if pocket == "00" else pocket, 1, 1)[0]
        representative, count = by_wins.get(wins, (pocket, 0))
        by_wins[wins] = (representative, count + 1)
    if state is None:
        state = (settings["initial"], settings["initial"], 1)
    scale = 1  # len(pockets) ** t
    live = {state: 1}
    chances = []
    while True:
        ended = sum(n for s, n in live.items() if odds_twin._stops(s, settings) is not None)
        chances.append(Fraction(ended, scale))
        live = {s: n for s, n in live.items() if odds_twin._stops(s, settings) is None}
        left = Fraction(sum(live.values()), scale)
        if left < tail:
            return chances, left
        assert len(live) <= state_limit, "too large for the twin"
        after = {}
        for s, n in live.items():
            for pocket, count in by_wins.values():
                target, _stake = odds_twin._spin(s, pocket, settings)
                after[target] = after.get(target, 0) + n * count
        live = after
        scale *= len(pockets)


def figures(chances, levels):
    """Mean, standard deviation and quantiles of the counts (the tail left
    out: it is far below a double's precision)."""
    mean = sum(t * p for t, p in enumerate(chances))
    second = sum(t * t * p for t, p in enumerate(chances))
    quantiles = []
    for level in levels:
        level = Fraction(level)
        total = Fraction(0)
        for t, p in enumerate(chances):
            total += p
            if total >= level:
                quantiles.append(t)
                break
    return mean, (second - mean * mean), quantiles


def cents_at_or_above(amount):
    """The least whole number of cents whose money is at or above `amount`,
    a float sum as the session forms it."""
    cents = ceil(amount * 100)
    while (cents - 1) / 100 >= amount:
        cents -= 1
    while cents / 100 < amount:
        cents += 1
    return cents


def one_chance(play, initial_balance, goal, max_loss, *, base_unit, max_bet_per_chance=None,
               wheel="single-zero", state_limit=3000):
    """The chance of the goal of `play` ("bold" or "flat") on one even
    chance, as a Fraction."""
    initial, goal, max_loss = round(initial_balance, 2), round(goal, 2), round(max_loss, 2)
    start = round(initial * 100)
    goal_line = cents_at_or_above(initial + goal)
    win = Fraction(18, 38 if wheel == "double-zero" else 37)

    def stake_of(units):
        return round(round(units * base_unit, 2) * 100)

    def allowed(units):
        # The table's test: the stake on the chance rounded to a whole number.
        return max_bet_per_chance is None or round(units * base_unit) <= max_bet_per_chance

    # The floor: the least balance a stake of the session's own steps leaves,
    # by the loop's test (initial - max_loss formed first, in floating point).
    left = []
    step = 1
    while True:
        bet = twins.bet_amount_per_step(step)
        stake_money = round(bet * base_unit, 2)
        fits = cents_at_or_above((initial - max_loss) + stake_money)
        if fits > goal_line - 1 or not (max_bet_per_chance is None or round(bet * base_unit / 3) <= max_bet_per_chance):
            break
        left.append(fits - round(stake_money * 100))
        step += 1
    floor = min(left) if left else cents_at_or_above(initial - max_loss)

    def stake(balance):
        if play == "flat":
            cents = stake_of(1)
            return cents if cents > 0 and allowed(1) and balance - cents >= floor else 0
        # The fewest units whose win reaches the goal line, where they fit
        # above the floor and within the table; else the most that fit.
        room = balance - floor
        units = 1
        while stake_of(units) < goal_line - balance:
            units += 1
        if stake_of(units) <= room and allowed(units):
            return stake_of(units)
        units = 0
        while stake_of(units + 1) <= room and allowed(units + 1):
            units += 1
        return stake_of(units) if units else 0

    if start >= goal_line:
        return Fraction(1)
    if stake(start) == 0:
        return Fraction(0)
    # V(b) = win V(b + s) + (1 - win) V(b - s), V = 1 at or above the goal
    # line and 0 where the session stops below it.
    rows, right, order, queue = {}, {}, [], [start]
    while queue:
        balance = queue.pop()
        if balance in rows:
            continue
        assert len(rows) < state_limit, "too large for the twin"
        s = stake(balance)
        row, rows[balance], right[balance] = {balance: Fraction(1)}, None, Fraction(0)
        order.append(balance)
        for target, chance in ((balance + s, win), (balance - s, 1 - win)):
            if target >= goal_line:
                right[balance] += chance
            elif stake(target) > 0:
                row[target] = row.get(target, 0) - chance
                queue.append(target)
        rows[balance] = row
    return odds_twin._eliminate(order, rows, right)[start]
