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
def session_length(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    mode: str,
    max_bet_per_chance: int | float | None,
    wheel: str,
    state: tuple[int | float, int | float, int] | list[int | float] | None,
    quantiles: tuple[float, ...],
    max_work: int,
    sessions: int,
    seed: int,
) -> tuple[
    bool,
    tuple[float, float, float],
    tuple[float, float, float],
    tuple[tuple[float, int, int, int], ...],
    tuple[float, ...],
    int,
    int,
]: ...
def yardsticks(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    max_bet_per_chance: int | float | None,
    wheel: str,
) -> tuple[float, float, float, int]: ...
