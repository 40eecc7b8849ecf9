from collections.abc import Callable
from typing import Any, Final, TypeAlias, final

from _typeshed import structseq

class SolveLimitError(ValueError):
    limit: str
    needed: float
    allowed: float


_Distribution: TypeAlias = tuple[tuple[float, float], ...]

@final
class SolveResult(
    structseq[Any],
    tuple[float, float, float, float, float, _Distribution, _Distribution, int, float, int, float, float],
):
    __match_args__: Final = (
        "p_goal",
        "p_loss_limit",
        "p_table_limit",
        "expected_spins",
        "expected_staked",
        "final_balances",
        "max_balances",
        "states",
        "residual",
        "iterations",
        "neglected",
        "error_bound",
    )
    @property
    def p_goal(self) -> float: ...
    @property
    def p_loss_limit(self) -> float: ...
    @property
    def p_table_limit(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...
    @property
    def expected_staked(self) -> float: ...
    @property
    def final_balances(self) -> _Distribution: ...
    @property
    def max_balances(self) -> _Distribution: ...
    @property
    def states(self) -> int: ...
    @property
    def residual(self) -> float: ...
    @property
    def iterations(self) -> int: ...
    @property
    def neglected(self) -> float: ...
    @property
    def error_bound(self) -> float: ...

@final
class SimulateResult(structseq[Any], tuple[int, int, int, int, float]):
    __match_args__: Final = ("sessions", "goal", "loss_limit", "table_limit", "spins")
    @property
    def sessions(self) -> int: ...
    @property
    def goal(self) -> int: ...
    @property
    def loss_limit(self) -> int: ...
    @property
    def table_limit(self) -> int: ...
    @property
    def spins(self) -> float: ...

def solve(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    mode: str,
    max_bet_per_chance: int | float | None,
    wheel: str,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: Callable[[float], object] | None,
    state: tuple[int | float, int | float, int] | None,
) -> SolveResult: ...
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
    max_work: int | float,
) -> SimulateResult: ...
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
    max_sample_work: int | float,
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
    max_work: int | float,
) -> tuple[float, float, float, float, int]: ...
