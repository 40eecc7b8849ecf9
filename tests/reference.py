"""A plain-Python twin of the strategy's rules, the oracle for property tests."""

RED = [1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]
BLACK = [2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35]


def get_color(result):
    for n in RED:
        if result == n:
            return "red"
    for n in BLACK:
        if result == n:
            return "black"
    return 0


def get_range(result):
    for n in range(2, 37, 2):
        if result == n:
            return "even"
    for n in range(1, 36, 2):
        if result == n:
            return "odd"
    return 0


def get_parity(result):
    for n in range(1, 19):
        if result == n:
            return "low"
    for n in range(19, 37):
        if result == n:
            return "high"
    return 0


def even_bets_per_step(spin):
    if (spin - 1) % 3 == 0:
        return ["low", "even", "red"]
    return ["high", "odd", "black"]


def bet_amount_per_step(step):
    return 3 * step


def profit_on_step(result, step, spin):
    wins = 0
    if get_color(result) in even_bets_per_step(spin):
        wins += 1
    if get_parity(result) in even_bets_per_step(spin):
        wins += 1
    if get_range(result) in even_bets_per_step(spin):
        wins += 1
    if wins == 1:
        return [1, bet_amount_per_step(step) / 3 * 2]
    if wins == 2:
        return [2, bet_amount_per_step(step) / 3 * 4]
    if wins == 3:
        return [3, bet_amount_per_step(step) / 3 * 6]
    return [0, 0]


def step_after_conservative(delta, base_unit):
    target = round(3 * delta, 2)
    step = 1
    while round(bet_amount_per_step(step) * base_unit, 2) < target:
        step += 1
    return step
