from collections.abc import Callable, Sequence
from typing import Any, Final, Literal, TypeAlias, final

from _typeshed import structseq

from .settings import Settings

_Distribution: TypeAlias = tuple[tuple[float, float], ...]

@final
class SolveResult(
    structseq[Any],
    tuple[
        float, float, float, float, float, float, _Distribution, _Distribution, int, float, int, float, float,
        float, float | None, _Distribution, float,
    ],
):
    __match_args__: Final = (
        "p_goal",
        "p_loss_limit",
        "p_table_limit",
        "expected_spins",
        "expected_staked",
        "expected_change",
        "final_balances",
        "max_balances",
        "states",
        "residual",
        "iterations",
        "neglected",
        "error_bound",
        "spins_error_bound",
        "table_stop_from",
        "losses_by_best_balance",
        "losses_error_bound",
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
    def expected_change(self) -> float: ...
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
    @property
    def spins_error_bound(self) -> float: ...
    @property
    def table_stop_from(self) -> float | None: ...
    @property
    def losses_by_best_balance(self) -> _Distribution: ...
    @property
    def losses_error_bound(self) -> float: ...

@final
class SimulateResult(structseq[Any], tuple[int, int, int, int, float]):
    __match_args__: Final = ("sessions", "goal_reached", "loss_limit", "table_limit", "spins")
    @property
    def sessions(self) -> int: ...
    @property
    def goal_reached(self) -> int: ...
    @property
    def loss_limit(self) -> int: ...
    @property
    def table_limit(self) -> int: ...
    @property
    def spins(self) -> float: ...

_Range: TypeAlias = tuple[float, float]

@final
class LengthResult(
    structseq[Any],
    tuple[
        bool, float, _Range, float, _Range, tuple[tuple[float, int, int, int], ...], tuple[float, ...], int, str, int,
        int, int,
    ],
):
    __match_args__: Final = (
        "exact",
        "mean",
        "mean_range",
        "std",
        "std_range",
        "quantiles",
        "survival",
        "survival_exact",
        "tail",
        "states",
        "state_spins",
        "sessions",
    )
    @property
    def exact(self) -> bool: ...
    @property
    def mean(self) -> float: ...
    @property
    def mean_range(self) -> _Range: ...
    @property
    def std(self) -> float: ...
    @property
    def std_range(self) -> _Range: ...
    @property
    def quantiles(self) -> tuple[tuple[float, int, int, int], ...]: ...
    @property
    def survival(self) -> tuple[float, ...]: ...
    @property
    def survival_exact(self) -> int: ...
    @property
    def tail(self) -> Literal["none", "solved", "sampled"]: ...
    @property
    def states(self) -> int: ...
    @property
    def state_spins(self) -> int: ...
    @property
    def sessions(self) -> int: ...

@final
class YardsticksResult(structseq[Any], tuple[float, float, float, float, int, bool]):
    __match_args__: Final = ("fair_ceiling", "bold_play", "flat_play", "error_bound", "balances", "subfair")
    @property
    def fair_ceiling(self) -> float: ...
    @property
    def bold_play(self) -> float: ...
    @property
    def flat_play(self) -> float: ...
    @property
    def error_bound(self) -> float: ...
    @property
    def balances(self) -> int: ...
    @property
    def subfair(self) -> bool: ...

@final
class FairLine(structseq[Any], tuple[float, bool]):
    __match_args__: Final = ("fair_ceiling", "subfair")
    @property
    def fair_ceiling(self) -> float: ...
    @property
    def subfair(self) -> bool: ...

@final
class SessionLines(structseq[Any], tuple[float, float, float, float, float, float, int | None, int | None, float]):
    __match_args__: Final = (
        "initial", "start", "goal_line", "goal_sum", "floor", "floor_sum", "last_step", "table_step", "first_stake"
    )
    @property
    def initial(self) -> float: ...
    @property
    def start(self) -> float: ...
    @property
    def goal_line(self) -> float: ...
    @property
    def goal_sum(self) -> float: ...
    @property
    def floor(self) -> float: ...
    @property
    def floor_sum(self) -> float: ...
    @property
    def last_step(self) -> int | None: ...
    @property
    def table_step(self) -> int | None: ...
    @property
    def first_stake(self) -> float: ...

_SystemName: TypeAlias = Literal["flat", "martingale", "dalembert", "fibonacci", "oscars-grind", "bold", "varkel"]

@final
class SystemRow(
    structseq[Any],
    tuple[_SystemName, float, float, float, float, float, float, float, float, float, float, int],
):
    __match_args__: Final = (
        "name",
        "p_goal",
        "p_floor",
        "p_table_limit",
        "expected_final_balance",
        "expected_loss",
        "loss_share",
        "expected_staked",
        "expected_spins",
        "error_bound",
        "spins_error_bound",
        "states",
    )
    @property
    def name(self) -> _SystemName: ...
    @property
    def p_goal(self) -> float: ...
    @property
    def p_floor(self) -> float: ...
    @property
    def p_table_limit(self) -> float: ...
    @property
    def expected_final_balance(self) -> float: ...
    @property
    def expected_loss(self) -> float: ...
    @property
    def loss_share(self) -> float: ...
    @property
    def expected_staked(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...
    @property
    def error_bound(self) -> float: ...
    @property
    def spins_error_bound(self) -> float: ...
    @property
    def states(self) -> int: ...

@final
class SystemRefused(structseq[Any], tuple[_SystemName, Literal["states", "memory", "steps"], float, float, str, bool]):
    __match_args__: Final = ("name", "limit", "needed", "allowed", "what", "at_least")
    @property
    def name(self) -> _SystemName: ...
    @property
    def limit(self) -> Literal["states", "memory", "steps"]: ...
    @property
    def needed(self) -> float: ...
    @property
    def allowed(self) -> float: ...
    @property
    def what(self) -> str: ...
    @property
    def at_least(self) -> bool: ...

_StepRow: TypeAlias = tuple[int, float, float, float, float]

@final
class StepsResult(structseq[Any], tuple[tuple[_StepRow, ...], str]):
    __match_args__: Final = ("steps", "next_refused_by")
    @property
    def steps(self) -> tuple[_StepRow, ...]: ...
    @property
    def next_refused_by(self) -> Literal["floor", "table limit"]: ...

_Progress: TypeAlias = Callable[[float], object] | None

@final
class SeasonResult(
    structseq[Any], tuple[float, float, float, float, float, _Distribution, tuple[float, ...], float, float]
):
    __match_args__: Final = (
        "p_ruin",
        "p_ahead",
        "p_pot_goal",
        "expected_pot",
        "expected_sessions",
        "pot_distribution",
        "ruin_by_session",
        "error_bound",
        "normal_p_ruin",
    )
    @property
    def p_ruin(self) -> float: ...
    @property
    def p_ahead(self) -> float: ...
    @property
    def p_pot_goal(self) -> float: ...
    @property
    def expected_pot(self) -> float: ...
    @property
    def expected_sessions(self) -> float: ...
    @property
    def pot_distribution(self) -> _Distribution: ...
    @property
    def ruin_by_session(self) -> tuple[float, ...]: ...
    @property
    def error_bound(self) -> float: ...
    @property
    def normal_p_ruin(self) -> float: ...

@final
class PotForRiskResult(structseq[Any], tuple[float, SeasonResult, float, float, float | None, int]):
    __match_args__: Final = ("pot", "season", "p_ruin_below", "below_error_bound", "normal_pot", "steps")
    @property
    def pot(self) -> float: ...
    @property
    def season(self) -> SeasonResult: ...
    @property
    def p_ruin_below(self) -> float: ...
    @property
    def below_error_bound(self) -> float: ...
    @property
    def normal_pot(self) -> float | None: ...
    @property
    def steps(self) -> int: ...

_Counts: TypeAlias = tuple[int, int, int, int]

@final
class HistoryResult(
    structseq[Any],
    tuple[
        int, float, float, float, float, int, float, float, int | None, _Counts | None,
        tuple[float, float, float, float] | None, float | None, _Distribution,
    ],
):
    __match_args__: Final = (
        "sessions",
        "total_change",
        "p_total_at_most",
        "p_total_at_least",
        "percentile",
        "goals",
        "p_goals_at_most",
        "error_bound",
        "spins",
        "spin_counts",
        "expected_spin_counts",
        "p_spins",
        "total_distribution",
    )
    @property
    def sessions(self) -> int: ...
    @property
    def total_change(self) -> float: ...
    @property
    def p_total_at_most(self) -> float: ...
    @property
    def p_total_at_least(self) -> float: ...
    @property
    def percentile(self) -> float: ...
    @property
    def goals(self) -> int: ...
    @property
    def p_goals_at_most(self) -> float: ...
    @property
    def error_bound(self) -> float: ...
    @property
    def spins(self) -> int | None: ...
    @property
    def spin_counts(self) -> _Counts | None: ...
    @property
    def expected_spin_counts(self) -> tuple[float, float, float, float] | None: ...
    @property
    def p_spins(self) -> float | None: ...
    @property
    def total_distribution(self) -> _Distribution: ...

def solve(
    session: Settings,
    *,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> SolveResult: ...
def check_solves(
    sessions: Sequence[Settings],
    *,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> None: ...
def simulate(
    session: Settings, *, sessions: int, seed: int, max_spins: int | float, progress: _Progress
) -> SimulateResult: ...
def session_length(
    session: Settings,
    *,
    quantiles: Sequence[float],
    max_state_spins: int | float,
    sessions: int,
    seed: int,
    max_sampled_spins: int | float,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> LengthResult: ...
def yardsticks(session: Settings, *, max_operations: int | float, progress: _Progress) -> YardsticksResult: ...
def steps(session: Settings, *, max_memory: int | float) -> StepsResult: ...
def season(
    session: Settings,
    *,
    pot: int | float,
    sessions: int | None,
    pot_goal: int | float | None,
    max_operations: int | float,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> SeasonResult: ...
def pot_for_risk(
    session: Settings,
    *,
    risk: float,
    sessions: int | None,
    pot_goal: int | float | None,
    max_operations: int | float,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> PotForRiskResult: ...
def history(
    session: Settings,
    *,
    results: Sequence[int | float] | Sequence[Sequence[int | float]],
    max_operations: int | float,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> HistoryResult: ...
def systems(
    session: Settings,
    *,
    names: Sequence[str] | None,
    max_states: int | float,
    max_memory: int | float,
    threads: int | None,
    progress: _Progress,
) -> tuple[SystemRow | SystemRefused, ...]: ...
def check_session(session: Settings, /) -> SessionLines: ...
def fair_line(session: Settings, /) -> FairLine: ...
def stop_at(
    session: Settings, *, balance: int | float, step: int
) -> Literal["goal", "loss_limit", "table_limit"] | None: ...
def check_argument(name: str, value: object) -> object: ...
