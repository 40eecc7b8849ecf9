"""Exact odds of a Varkel session, solved rather than sampled.

A session of the strategy (the simulator's moves: stakes and payouts rounded
to the cent, the step rule, the loss floor and the goal) is a finite
absorbing Markov chain.  `session_odds` solves it exactly: the chance of
reaching the goal, of stopping at the loss limit or at the table's limit,
the expected number of spins, the money staked and the distribution of the
final balance.  `rank_base_units` rates a table's chips the way the host's
search does, exactly, and shows which of them a 10,000-session estimate
could not tell apart.  `simulate_odds` plays sessions on random spins over
the same moves, as a check.

Arguments are ints or floats (a bool is refused), as the simulator takes
them; money is rounded with round(x, 2) exactly as there.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Literal, Sequence

from . import _engine
from ._engine import SolveLimitError
from .length import Quantile, SessionLength, session_length
from .yardsticks import Yardsticks, yardsticks

__all__ = [
    "Candidate",
    "Quantile",
    "Ranking",
    "SessionLength",
    "SessionOdds",
    "SimulatedOdds",
    "SolveLimitError",
    "Yardsticks",
    "estimate_half_width",
    "rank_base_units",
    "session_length",
    "session_odds",
    "simulate_odds",
    "yardsticks",
]

Mode = Literal["plain", "conservative"]
Wheel = Literal["single-zero", "double-zero"]
Number = int | float

#: Sessions in one of the host's estimates (Varkel_Percentage).
ESTIMATE_SESSIONS = 10_000
#: A solve stops with ValueError past this many states (some 5 s of work) unless asked for more.
DEFAULT_MAX_STATES = 4_000_000_000


def _money(x: float) -> str:
    return f"{x:.2f}"


@dataclass(frozen=True)
class SessionOdds:
    """The exact figures of one session's settings.

    `p_goal`, `p_loss_limit` and `p_table_limit` sum to 1: a session that
    ends at or above initial + goal counts as reaching the goal (as the
    simulator answers "yes"), otherwise it stopped because the next stake no
    longer fitted above the loss floor, or because the table's limit refused
    it.  `final_balances` holds (balance, probability) pairs, ascending.
    `residual` is 0 in plain mode; in Conservative mode it is the largest
    residual the iterative solve of a block left (per unit of probability
    entering the block).  `neglected` is the probability held by states
    too unlikely to follow (under 1e-30 expected visits each): every
    probability above is exact to within it.
    """

    base_unit: Number
    initial_balance: Number
    goal: Number
    max_loss: Number
    mode: Mode
    max_bet_per_chance: Number | None
    wheel: Wheel
    p_goal: float
    p_loss_limit: float
    p_table_limit: float
    expected_spins: float
    expected_staked: float
    expected_final_balance: float
    final_balances: tuple[tuple[float, float], ...]
    states: int
    residual: float
    neglected: float

    @property
    def expected_loss(self) -> float:
        """What a session costs on average: the start minus the expected end."""
        return round(self.initial_balance, 2) - self.expected_final_balance

    def __repr__(self) -> str:
        options = f"mode={self.mode!r}, wheel={self.wheel!r}"
        if self.max_bet_per_chance is not None:
            options += f", max_bet_per_chance={self.max_bet_per_chance!r}"
        if self.final_balances:
            low, high = self.final_balances[0][0], self.final_balances[-1][0]
            finals = f"<{len(self.final_balances)} balances, {_money(low)} to {_money(high)}>"
        else:
            finals = "<none>"
        return (
            f"SessionOdds(base_unit={self.base_unit!r}, initial_balance={self.initial_balance!r}, "
            f"goal={self.goal!r}, max_loss={self.max_loss!r}, {options}: "
            f"p_goal={self.p_goal:.6f}, p_loss_limit={self.p_loss_limit:.6f}, "
            f"p_table_limit={self.p_table_limit:.6f}, expected_spins={self.expected_spins:.4f}, "
            f"expected_staked={self.expected_staked:.4f}, "
            f"expected_final_balance={self.expected_final_balance:.4f}, final_balances={finals}, "
            f"states={self.states}, residual={self.residual:.1e}, neglected={self.neglected:.1e})"
        )


def session_odds(
    base_unit: Number,
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    *,
    mode: Mode = "plain",
    max_bet_per_chance: Number | None = None,
    wheel: Wheel = "single-zero",
    max_states: int = DEFAULT_MAX_STATES,
) -> SessionOdds:
    """The exact odds of a session with these settings.

    mode: "plain" (the simulator's step rule) or "conservative" (a gaining
    spin below the best balance lowers the step to what covers the
    shortfall, when that stakes less, as the live session's Conservative
    mode does).  max_bet_per_chance: the table's limit for one chance, tested
    as the live session tests it (None: no limit).  wheel: "single-zero"
    (37 pockets) or "double-zero" (38; the second zero also loses all three
    bets).  max_states: a solve that reaches more states than this stops
    with ValueError rather than running on.

    Raises ValueError naming the argument for a base unit not above 0, a
    value that is not finite (or beyond 1e12 in magnitude), an unknown mode
    or wheel; TypeError for an argument that is not an int or a float.
    """
    (p_goal, p_loss, p_table, spins, staked, finals, states, residual, neglected, _sweeps) = _engine.solve(
        base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, max_states)
    return SessionOdds(
        base_unit=base_unit,
        initial_balance=initial_balance,
        goal=goal,
        max_loss=max_loss,
        mode=mode,
        max_bet_per_chance=max_bet_per_chance,
        wheel=wheel,
        p_goal=p_goal,
        p_loss_limit=p_loss,
        p_table_limit=p_table,
        expected_spins=spins,
        expected_staked=staked,
        expected_final_balance=math.fsum(balance * p for balance, p in finals),
        final_balances=finals,
        states=int(states),
        residual=residual,
        neglected=neglected,
    )


def estimate_half_width(p: float, sessions: int = ESTIMATE_SESSIONS) -> float:
    """Half the width of the 95% range of an estimate over `sessions` sessions
    of a chance p: 1.96 * sqrt(p (1 - p) / sessions)."""
    return 1.96 * math.sqrt(p * (1.0 - p) / sessions)


@dataclass(frozen=True)
class Candidate:
    """One chip of a ranking.  `p_goal` and `half_width` are None for a chip
    the host's search does not rate (above the goal, the bankroll or the loss
    limit); `overlaps_best` marks a chip whose estimate's 95% range overlaps
    the best chip's, so that the host's estimate could pick either."""

    base_unit: Number
    admissible: bool
    p_goal: float | None
    half_width: float | None
    overlaps_best: bool

    def __repr__(self) -> str:
        if not self.admissible:
            return f"Candidate({self.base_unit!r}: not admissible)"
        mark = ", overlaps the best" if self.overlaps_best else ""
        return f"Candidate({self.base_unit!r}: p_goal={self.p_goal:.6f} ±{self.half_width:.6f}{mark})"


@dataclass(frozen=True)
class Ranking:
    """The chips in the order given, and the best: the first with the highest
    exact chance, a chip the search does not rate counting 0.0, as in the
    host's search."""

    candidates: tuple[Candidate, ...]
    best_index: int

    @property
    def best(self) -> Candidate:
        return self.candidates[self.best_index]

    def __repr__(self) -> str:
        rows = ",\n  ".join(map(repr, self.candidates))
        return f"Ranking(best={self.best.base_unit!r}, candidates=[\n  {rows}])"


def rank_base_units(
    base_units: Sequence[Number],
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    **options,
) -> Ranking:
    """The chips rated by their exact chance of reaching the goal.

    A chip is rated when it is at most the goal, the bankroll and the loss
    limit (tested in that order), as the host's search rates it.  `options`
    are those of `session_odds`.  Raises ValueError for no chips.
    """
    chips = list(base_units)
    if not chips:
        raise ValueError("base_units must not be empty")
    rated = []
    for chip in chips:
        admissible = bool(chip <= goal and chip <= initial_balance and chip <= max_loss)
        p = session_odds(chip, initial_balance, goal, max_loss, **options).p_goal if admissible else None
        rated.append((chip, admissible, p))
    scores = [p if p is not None else 0.0 for _, _, p in rated]
    best_index = scores.index(max(scores))
    best_p = scores[best_index]
    best_half = estimate_half_width(best_p)
    candidates = []
    for index, (chip, admissible, p) in enumerate(rated):
        half = estimate_half_width(p) if p is not None else None
        overlaps = (p is not None and index != best_index
                    and abs(p - best_p) <= half + best_half)
        candidates.append(Candidate(chip, admissible, p, half, overlaps))
    return Ranking(tuple(candidates), best_index)


@dataclass(frozen=True)
class SimulatedOdds:
    """Sessions played on random spins over the same moves.  `low` and
    `high` bound the Wilson 95% interval of the chance of reaching the goal."""

    sessions: int
    seed: int
    goal_reached: int
    loss_limit: int
    table_limit: int
    mean_spins: float

    @property
    def p_goal(self) -> float:
        return self.goal_reached / self.sessions

    @property
    def p_loss_limit(self) -> float:
        return self.loss_limit / self.sessions

    @property
    def p_table_limit(self) -> float:
        return self.table_limit / self.sessions

    @property
    def interval(self) -> tuple[float, float]:
        z = 1.96
        n = self.sessions
        p = self.p_goal
        centre = (p + z * z / (2 * n)) / (1 + z * z / n)
        half = z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
        return max(0.0, centre - half), min(1.0, centre + half)

    def __repr__(self) -> str:
        low, high = self.interval
        return (f"SimulatedOdds(sessions={self.sessions}, seed={self.seed}: p_goal={self.p_goal:.6f} "
                f"(95% {low:.6f} to {high:.6f}), p_loss_limit={self.p_loss_limit:.6f}, "
                f"p_table_limit={self.p_table_limit:.6f}, mean_spins={self.mean_spins:.4f})")


def simulate_odds(
    base_unit: Number,
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    *,
    mode: Mode = "plain",
    max_bet_per_chance: Number | None = None,
    wheel: Wheel = "single-zero",
    sessions: int = ESTIMATE_SESSIONS,
    seed: int = 0,
) -> SimulatedOdds:
    """Plays `sessions` sessions on spins drawn from a Mersenne Twister
    (mt19937_64) seeded with `seed`: the same seed gives the same sessions on
    every platform.  Arguments as for `session_odds`."""
    played, goals, losses, tables, spins = _engine.simulate(
        base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel, sessions, seed)
    return SimulatedOdds(played, seed, goals, losses, tables, spins / played)
