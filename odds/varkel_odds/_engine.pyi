class SolveLimitError(ValueError): ...

def solve(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    mode: str,
    max_bet_per_chance: int | float | None,
    wheel: str,
    max_states: int,
) -> tuple[float, float, float, float, float, tuple[tuple[float, float], ...], float, float, int]: ...
def simulate(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    mode: str,
    max_bet_per_chance: int | float | None,
    wheel: str,
    sessions: int,
    seed: int,
) -> tuple[int, int, int, int, float]: ...
