"""A plain-Python twin of the session chain, solved with exact fractions.

It shares nothing with the native engine: the moves are the simulator's own
Python lines (float arithmetic, round(x, 2), the rules of `twins`), every
reachable state is found by search, and the linear equations of the expected
visits are solved by elimination over `Fraction`.  Small settings only.
"""

from collections import deque
from fractions import Fraction

import twins

POCKETS = {"single-zero": list(range(37)), "double-zero": list(range(37)) + ["00"]}


def _wins_and_payout(pocket, step):
    # The double zero, like the zero, wins none of the three chances.
    return twins.profit_on_step(0 if pocket == "00" else pocket, step, 1)


def _stops(state, settings):
    """None while the loop plays on, else the end: the loop's tests in order."""
    balance, _peak, step = state
    initial, goal, max_loss, base_unit = (settings[k] for k in ("initial", "goal", "max_loss", "base_unit"))
    bet_amount = round(twins.bet_amount_per_step(step) * base_unit, 2)
    fits = balance >= (initial - max_loss) + bet_amount
    below_goal = fits and balance < initial + goal
    limit = settings["max_bet_per_chance"]
    within_limit = below_goal and (
        limit is None or round(twins.bet_amount_per_step(step) * base_unit / 3) <= limit)
    if within_limit:
        return None
    if balance >= initial + goal:
        return "goal"
    return "loss_limit" if not fits else "table_limit"


def _spin(state, pocket, settings):
    balance, peak, step = state
    base_unit = settings["base_unit"]
    bet_amount = round(twins.bet_amount_per_step(step) * base_unit, 2)
    balance = round(balance - bet_amount, 2)
    wins, payout = _wins_and_payout(pocket, step)
    balance = round(balance + round(base_unit * payout, 2), 2)
    if wins >= 2:
        if balance >= peak:
            return (balance, balance, 1), bet_amount
        if settings["mode"] == "conservative":
            lowered = twins.step_after_conservative(peak - balance, base_unit)
            if twins.bet_amount_per_step(lowered) < twins.bet_amount_per_step(step):
                step = lowered
        return (balance, peak, step), bet_amount
    return (balance, peak, step + 1), bet_amount


def _reach(settings, start, pockets, state_limit):
    """Every state reachable from `start`: the live ones in the order found,
    with their moves (target: chance, and the stake), and the ends."""
    chance = Fraction(1, len(pockets))
    index, live, ends = {start: 0}, [], {}
    moves = {}
    queue = deque([start])
    while queue:
        state = queue.popleft()
        end = _stops(state, settings)
        if end is not None:
            ends[state] = end
            continue
        live.append(state)
        assert len(live) <= state_limit, "too large for the twin"
        out = {}
        for pocket in pockets:
            target, stake = _spin(state, pocket, settings)
            out[target] = out.get(target, 0) + chance
            if target not in index:
                index[target] = len(index)
                queue.append(target)
        moves[state] = (out, stake)
    return live, moves, ends


def live_states(base_unit, initial_balance, goal, max_loss, *, mode="plain", max_bet_per_chance=None,
                wheel="single-zero", state_limit=3000):
    """Every state a session reaches from its start and plays a spin at."""
    settings = {"base_unit": base_unit, "initial": round(initial_balance, 2), "goal": round(goal, 2),
                "max_loss": round(max_loss, 2), "mode": mode, "max_bet_per_chance": max_bet_per_chance}
    start = (settings["initial"], settings["initial"], 1)
    return _reach(settings, start, POCKETS[wheel], state_limit)[0]


def solve(base_unit, initial_balance, goal, max_loss, *, mode="plain", max_bet_per_chance=None,
          wheel="single-zero", state=None, state_limit=3000):
    """The exact figures from the start, or from `state` = (balance, peak,
    step), a session in progress."""
    settings = {"base_unit": base_unit, "initial": round(initial_balance, 2), "goal": round(goal, 2),
                "max_loss": round(max_loss, 2), "mode": mode, "max_bet_per_chance": max_bet_per_chance}
    start = (settings["initial"], settings["initial"], 1) if state is None else tuple(state)
    # Every reachable state, with its moves.
    live, moves, ends = _reach(settings, start, POCKETS[wheel], state_limit)

    # Expected visits x of the live states: x_j = [j is the start] + sum_i x_i Q(i, j).
    rows = {s: {s: Fraction(1)} for s in live}
    right = {s: Fraction(int(s == start)) for s in live}
    for source in live:
        for target, p in moves[source][0].items():
            if target in rows:
                rows[target][source] = rows[target].get(source, 0) - p
    visits = _eliminate(live, rows, right)

    # An end's peak is its session's best balance: a gain at or above the
    # peak raised it to the final balance.
    final, best = {}, {}
    totals = {"goal": Fraction(0), "loss_limit": Fraction(0), "table_limit": Fraction(0)}
    if start in ends:
        final[start[0]] = best[start[1]] = Fraction(1)
        totals[ends[start]] = Fraction(1)
    for source in live:
        for target, p in moves[source][0].items():
            if target in ends:
                mass = visits[source] * p
                final[target[0]] = final.get(target[0], 0) + mass
                best[target[1]] = best.get(target[1], 0) + mass
                totals[ends[target]] += mass
    return {
        "p_goal": totals["goal"], "p_loss_limit": totals["loss_limit"], "p_table_limit": totals["table_limit"],
        "expected_spins": sum(visits.values(), Fraction(0)),
        "expected_staked": sum((visits[s] * Fraction(moves[s][1]) for s in live), Fraction(0)),
        "final_balances": sorted(final.items()),
        "max_balances": sorted(best.items()),
        "states": len(live),
    }


def _eliminate(order, rows, right):
    """Solves the sparse system rows . x = right (rows by equation, each a
    {variable: coefficient} dict) by Gauss-Jordan elimination in `order`."""
    holders = {}
    for equation, row in rows.items():
        for variable in row:
            holders.setdefault(variable, set()).add(equation)
    for variable in order:
        pivot_row = rows[variable]
        pivot = pivot_row[variable]
        for equation in list(holders.get(variable, ())):
            if equation == variable:
                continue
            row = rows[equation]
            factor = row.pop(variable) / pivot
            for other, coefficient in pivot_row.items():
                if other == variable:
                    continue
                value = row.get(other, 0) - factor * coefficient
                if value:
                    row[other] = value
                    holders.setdefault(other, set()).add(equation)
                else:
                    row.pop(other, None)
                    holders.get(other, set()).discard(equation)
            right[equation] -= factor * right[variable]
        holders[variable] = {variable}
    return {v: right[v] / rows[v][v] for v in order}
