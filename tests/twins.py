"""Plain-Python twins of the module's functions, the oracles of the tests.

Written as the Python code that the module stands in for: every global name
(the builtins `round`, `str`, `max`, ... included) is resolved when it is
used, through this module's namespace and then the builtins, so that a test
may shadow one here and in `Varkel` alike.  The simulator takes the names it
calls on the module (`bet_amount_per_step`, `profit_on_step`, `Tabrinth`)
from the namespace it is given.
"""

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


def count_decimals(num):
    num_str = str(num)
    if "." not in num_str:
        return 0
    return len(num_str.split(".")[1].rstrip("0"))


def is_half_same_decimal(x, y):
    return count_decimals(round(x / 2, 10)) == count_decimals(round(y, 2))


def nearest_below(lst, target):
    below_numbers = [num for num in lst if num <= target]
    if not below_numbers:
        return None
    return max(below_numbers)


def simulator(ns, base_unit, initial_balance, goal, max_loss):
    """One simulated session, the module's names looked up on `ns` when used."""
    if not base_unit > 0:
        raise ValueError("base_unit must be a positive number")
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = initial_balance
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    step = 1
    bet_amount = round(ns.bet_amount_per_step(step) * base_unit, 2)
    while balance >= (initial_balance - max_loss) + bet_amount and balance < initial_balance + goal:
        balance = round(balance - bet_amount, 2)
        result = ns.Tabrinth.spin_wheel()
        profit = ns.profit_on_step(result, step, 1)
        balance = round(balance + round(base_unit * profit[1], 2), 2)
        if profit[0] >= 2:
            if balance >= initial_balance_1:
                initial_balance_1 = balance
                step = 1
        elif profit[0] < 2:
            step += 1
        bet_amount = round(ns.bet_amount_per_step(step) * base_unit, 2)
    return "yes" if balance >= initial_balance + goal else "no"
