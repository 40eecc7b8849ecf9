"""Exact odds of a Varkel session, solved rather than sampled.

A session of the strategy (the simulator's moves: stakes and payouts rounded
to the cent, the step rule, the loss floor and the goal) is a finite
absorbing Markov chain.  `session_odds` solves it exactly: the chance of
reaching the goal, of stopping at the loss limit or at the table's limit,
the expected number of spins, the money staked and the distributions of the
final and the best balance.  `goal_map` gives the chance of the goal over a
grid of goals and loss limits.  `rank_base_units` rates a table's chips the
way the host's search does, exactly, and shows which of them a
10,000-session estimate could not tell apart.  `simulate_odds` plays
sessions on random spins over the same moves, as a check.

Arguments are ints or floats (a bool is refused), as the simulator takes
them; money is rounded with round(x, 2) exactly as there.
"""

from __future__ import annotations

import bisect
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from statistics import NormalDist
from typing import Literal

from . import _engine
from ._engine import SolveLimitError
from .length import Quantile, SessionLength, session_length
from .yardsticks import Yardsticks, yardsticks

__all__ = [
    "Candidate",
    "GoalMap",
    "Quantile",
    "Ranking",
    "SessionLength",
    "SessionOdds",
    "SimulatedOdds",
    "SolveLimitError",
    "Yardsticks",
    "estimate_half_width",
    "goal_map",
    "rank_base_units",
    "session_length",
    "session_odds",
    "simulate_odds",
    "yardsticks",
]

Mode = Literal["plain", "conservative"]
Wheel = Literal["single-zero", "double-zero"]
Number = int | float
Distribution = tuple[tuple[float, float], ...]

#: Sessions in one of the host's estimates (Varkel_Percentage).
ESTIMATE_SESSIONS = 10_000
#: A solve is refused (SolveLimitError) when its chain's shape allows more
#: states than this (its passes visit fewer: states too unlikely to matter
#: are not followed), or, in Conservative mode, once its passes visit more.
DEFAULT_MAX_STATES = 1e11
#: ... or when the arrays it holds, all threads together, its tables by step
#: and the results it hands back could need more bytes than this.
DEFAULT_MAX_MEMORY = 4e9
#: Sampling is refused (SolveLimitError) when its sessions would play more
#: spins than this, all together: some 45 s of sampling.
DEFAULT_MAX_SAMPLED_SPINS = 2e9


def _money(x: float) -> str:
    return f"{x:.2f}"


def _span(pairs: Distribution) -> str:
    if not pairs:
        return "<none>"
    return f"<{len(pairs)} balances, {_money(pairs[0][0])} to {_money(pairs[-1][0])}>"


def _check_number(name: str, value: object, *, positive: bool = False) -> None:
    """An int or a float (not a bool), finite, and above 0 when `positive`,
    as the engine takes its numbers; the error starts with `name`."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be an int or a float, not {type(value).__name__}")
    if not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number")
    if positive and not value > 0:
        raise ValueError(f"{name} must be a positive number")


def _numbers_of(name: str, values: Sequence[Number], *, positive: bool = False) -> tuple[Number, ...]:
    """The items of `values`, checked as `_check_number` checks one; an
    error names the argument and the item."""
    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be a sequence of numbers, not {type(values).__name__}")
    items = tuple(values)
    if not items:
        raise ValueError(f"{name} must not be empty")
    kind = "chip" if name == "base_units" else "item"
    for item in items:
        _check_number(f"{name}: {kind} {item!r}", item, positive=positive)
    return items


@dataclass(frozen=True, slots=True)
class SessionOdds:
    """The exact figures of one session's settings.

    `p_goal`, `p_loss_limit` and `p_table_limit` sum to 1: a session that
    ends at or above initial + goal counts as reaching the goal (as the
    simulator answers "yes"), otherwise it stopped because the next stake no
    longer fitted above the loss floor, or because the table's limit refused
    it.  `final_balances` holds (balance, probability) pairs, ascending;
    `max_balances` the same for the best balance a session held (its start
    included; for a session that reached the goal, its final balance).
    `residual` is 0 in plain mode; in Conservative mode it is the
    probability its blocks' iterations leave unaccounted, after `iterations`
    passes over blocks in all.  `neglected` bounds the probability held by
    states too unlikely to follow (under 1e-30 expected visits each).
    `error_bound` bounds the absolute error of every probability above.
    `state` is the session in progress the figures start from (None: the
    start); `states` counts the states each pass followed.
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
    final_balances: Distribution
    max_balances: Distribution
    states: int
    residual: float
    iterations: int
    neglected: float
    error_bound: float
    state: tuple[Number, Number, int] | None = None

    @property
    def expected_loss(self) -> float:
        """What a session costs on average from where it starts (the start,
        or the state's balance) to its expected end."""
        start = self.initial_balance if self.state is None else self.state[0]
        return round(start, 2) - self.expected_final_balance

    def __repr__(self) -> str:
        options = f"mode={self.mode!r}, wheel={self.wheel!r}"
        if self.max_bet_per_chance is not None:
            options += f", max_bet_per_chance={self.max_bet_per_chance!r}"
        if self.state is not None:
            options += f", state={self.state!r}"
        return (
            f"SessionOdds(base_unit={self.base_unit!r}, initial_balance={self.initial_balance!r}, "
            f"goal={self.goal!r}, max_loss={self.max_loss!r}, {options}: "
            f"p_goal={self.p_goal:.6f}, p_loss_limit={self.p_loss_limit:.6f}, "
            f"p_table_limit={self.p_table_limit:.6f}, expected_spins={self.expected_spins:.4f}, "
            f"expected_staked={self.expected_staked:.4f}, "
            f"expected_final_balance={self.expected_final_balance:.4f}, "
            f"final_balances={_span(self.final_balances)}, max_balances={_span(self.max_balances)}, "
            f"states={self.states}, residual={self.residual:.1e}, iterations={self.iterations}, "
            f"neglected={self.neglected:.1e}, error_bound={self.error_bound:.1e})"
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
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Callable[[float], object] | None = None,
    state: tuple[Number, Number, int] | None = None,
) -> SessionOdds:
    """The exact odds of a session with these settings.

    goal: the profit above the initial balance at which the session stops.
    mode: "plain" (the simulator's step rule) or "conservative" (a gaining
    spin below the best balance lowers the step to what covers the
    shortfall, when that stakes less, as the live session's Conservative
    mode does).  max_bet_per_chance: the table's limit for one chance, a
    number above 0, tested as the live session tests it (None: no limit).
    wheel: "single-zero" (37 pockets) or "double-zero" (38; the second zero
    also loses all three bets).

    state: (balance, peak, step) of a session in progress, its best balance
    so far as `peak`: every figure is then from there on (None: from the
    start).

    max_states, max_memory: a solve whose chain could need more states or
    bytes than these is refused at once with SolveLimitError, before any
    work (a Conservative solve also stops once its passes have visited more
    states; the tables by step count against max_memory too).  threads:
    the worker threads of a large solve (None: one per CPU this process may
    use; 1: the calling thread), never more than those CPUs nor than the
    solve has blocks to share out; the figures are the same bits for any
    count.  progress: called on the calling thread now and then with the
    share of the work done, from 0.0 to 1.0; an exception it raises stops the
    solve.  A large solve runs without the interpreter's lock, so other
    Python threads go on; Ctrl-C stops it.

    The figures are exact up to `error_bound`: every probability (the three
    end chances, each entry of `final_balances` and `max_balances`) is within
    it of the chain's true value.  It adds what states too unlikely to follow
    hold (`neglected`), what Conservative mode's iterations leave unaccounted
    (`residual`), and a bound on the rounding of the arithmetic.

    Raises ValueError naming the argument for a base unit or table limit not
    above 0, a value that is not finite (or beyond 1e12 in magnitude), an
    unknown mode or wheel, or a state that cannot occur; TypeError for an
    argument that is not an int or a float; SolveLimitError (a ValueError)
    for a session too large to solve within the limits: its `limit` says
    which ("states", "memory" or "steps"), with `needed` and `allowed`.
    """
    result = _engine.solve(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel,
                           max_states, max_memory, threads, progress, state)
    return SessionOdds(
        base_unit=base_unit,
        initial_balance=initial_balance,
        goal=goal,
        max_loss=max_loss,
        mode=mode,
        max_bet_per_chance=max_bet_per_chance,
        wheel=wheel,
        p_goal=result.p_goal,
        p_loss_limit=result.p_loss_limit,
        p_table_limit=result.p_table_limit,
        expected_spins=result.expected_spins,
        expected_staked=result.expected_staked,
        expected_final_balance=math.fsum(balance * p for balance, p in result.final_balances),
        final_balances=result.final_balances,
        max_balances=result.max_balances,
        states=result.states,
        residual=result.residual,
        iterations=result.iterations,
        neglected=result.neglected,
        error_bound=result.error_bound,
        state=None if state is None else (state[0], state[1], state[2]),
    )


def _chances_of_goals(odds: SessionOdds, goals: Sequence[Number]) -> list[float]:
    """The chance of reaching each goal (none above `odds.goal`) in the
    session of `odds`: it plays as theirs until its balance first reaches
    their goal line, so theirs is reached when its best balance reaches it."""
    start = round(odds.initial_balance, 2)
    bests = [balance for balance, _ in odds.max_balances]
    # Each goal's line as the simulator tests it: the first best balance b
    # with not (b < start + goal), the sum in floating point.
    lines = [bisect.bisect_left(bests, start + round(goal, 2)) for goal in goals]
    # Sums between neighbouring lines, each taken exactly, then added from
    # the top: as close to the per-goal solve as a sum of doubles gets.
    cuts = sorted(set(lines))
    pieces = [math.fsum(p for _, p in odds.max_balances[low:high])
              for low, high in zip(cuts, [*cuts[1:], len(bests)])]
    at_or_above = {cut: math.fsum(pieces[k:]) for k, cut in enumerate(cuts)}
    return [1.0 if not start < start + round(goal, 2) else at_or_above[line]
            for goal, line in zip(goals, lines)]


@dataclass(frozen=True, slots=True)
class GoalMap:
    """The chance of reaching the goal over goals and loss limits:
    `p_goal[row][column]` is that of `goals[column]` with the loss limit
    `losses[row]`.  `error_bound` is the largest of the solves'."""

    base_unit: Number
    initial_balance: Number
    goals: tuple[Number, ...]
    losses: tuple[Number, ...]
    mode: Mode
    max_bet_per_chance: Number | None
    wheel: Wheel
    p_goal: tuple[tuple[float, ...], ...]
    error_bound: float

    def __repr__(self) -> str:
        return (f"GoalMap(base_unit={self.base_unit!r}, initial_balance={self.initial_balance!r}, "
                f"mode={self.mode!r}, wheel={self.wheel!r}, max_bet_per_chance={self.max_bet_per_chance!r}: "
                f"{len(self.goals)} goals from {self.goals[0]!r} x {len(self.losses)} loss limits from "
                f"{self.losses[0]!r}, error_bound={self.error_bound:.1e})")


def goal_map(
    base_unit: Number,
    initial_balance: Number,
    goals: Sequence[Number],
    losses: Sequence[Number],
    *,
    mode: Mode = "plain",
    max_bet_per_chance: Number | None = None,
    wheel: Wheel = "single-zero",
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Callable[[int, int], object] | None = None,
) -> GoalMap:
    """The exact chance of reaching each goal with each loss limit.

    One solve per loss limit, with the highest goal, gives every goal's
    chance: a session with a lower goal plays as that one until its balance
    first reaches the lower goal's line.  `progress(done, total)` is called
    after each solve.  Options as for `session_odds`; ValueError or
    TypeError naming the argument for an empty or non-numeric `goals` or
    `losses`.
    """
    goal_items = _numbers_of("goals", goals)
    loss_items = _numbers_of("losses", losses)
    highest = max(goal_items)
    rows: list[tuple[float, ...]] = []
    error_bound = 0.0
    for done, loss in enumerate(loss_items, start=1):
        odds = session_odds(base_unit, initial_balance, highest, loss, mode=mode,
                            max_bet_per_chance=max_bet_per_chance, wheel=wheel, max_states=max_states,
                            max_memory=max_memory, threads=threads)
        rows.append(tuple(_chances_of_goals(odds, goal_items)))
        error_bound = max(error_bound, odds.error_bound)
        if progress is not None:
            progress(done, len(loss_items))
    return GoalMap(base_unit, initial_balance, goal_items, loss_items, mode, max_bet_per_chance, wheel,
                   tuple(rows), error_bound)


def estimate_half_width(p: float, *, sessions: int = ESTIMATE_SESSIONS) -> float:
    """Half the width of the 95% range of an estimate over `sessions` sessions
    of a chance p: 1.96 * sqrt(p (1 - p) / sessions).  ValueError or
    TypeError naming the argument for a p outside 0 to 1 or a count of
    sessions below 1."""
    _check_number("p", p)
    if not 0 <= p <= 1:
        raise ValueError(f"p must be a chance from 0 to 1, not {p!r}")
    if isinstance(sessions, bool) or not isinstance(sessions, int):
        raise TypeError(f"sessions must be an int, not {type(sessions).__name__}")
    if sessions < 1:
        raise ValueError(f"sessions must be at least 1, not {sessions!r}")
    return 1.96 * math.sqrt(p * (1.0 - p) / sessions)


@dataclass(frozen=True, slots=True)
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
        if self.p_goal is None or self.half_width is None:
            return f"Candidate({self.base_unit!r}: not admissible)"
        mark = ", overlaps the best" if self.overlaps_best else ""
        return f"Candidate({self.base_unit!r}: p_goal={self.p_goal:.6f} ±{self.half_width:.6f}{mark})"


@dataclass(frozen=True, slots=True)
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
        return f"Ranking(best={self.best!r}, candidates=[\n  {rows}])"


def rank_base_units(
    base_units: Sequence[Number],
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    *,
    mode: Mode = "plain",
    max_bet_per_chance: Number | None = None,
    wheel: Wheel = "single-zero",
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
) -> Ranking:
    """The chips rated by their exact chance of reaching the goal.

    A chip is rated when it is at most the goal, the bankroll and the loss
    limit (tested in that order), as the host's search rates it.  Options as
    for `session_odds`.  Raises ValueError for no chips, TypeError or
    ValueError naming the chip for one that is not an int or a float, or
    not a finite number above 0.
    """
    chips = _numbers_of("base_units", base_units, positive=True)
    # Bad settings are refused even when no chip is rated: the engine checks
    # the rest on a session that ends before its first spin (a goal of 0).
    _check_number("goal", goal)
    _check_number("max_loss", max_loss)
    _engine.solve(chips[0], initial_balance, 0, 0, mode, max_bet_per_chance, wheel, max_states, max_memory,
                  threads, None, None)
    scores: list[float] = []
    for chip in chips:
        admissible = chip <= goal and chip <= initial_balance and chip <= max_loss
        scores.append(session_odds(chip, initial_balance, goal, max_loss, mode=mode,
                                   max_bet_per_chance=max_bet_per_chance, wheel=wheel,
                                   max_states=max_states, max_memory=max_memory,
                                   threads=threads).p_goal if admissible else math.nan)
    rated = [0.0 if math.isnan(p) else p for p in scores]
    best_index = rated.index(max(rated))
    best_p = rated[best_index]
    best_half = estimate_half_width(best_p)
    candidates = []
    for index, (chip, p) in enumerate(zip(chips, scores)):
        if math.isnan(p):
            candidates.append(Candidate(chip, False, None, None, False))
            continue
        half = estimate_half_width(p)
        overlaps = index != best_index and abs(p - best_p) <= half + best_half
        candidates.append(Candidate(chip, True, p, half, overlaps))
    return Ranking(tuple(candidates), best_index)


@dataclass(frozen=True, slots=True)
class SimulatedOdds:
    """Sessions played on random spins over the same moves.  `interval` is
    the Wilson interval of the chance of reaching the goal at
    `confidence_level`."""

    sessions: int
    seed: int
    goal_reached: int
    loss_limit: int
    table_limit: int
    mean_spins: float
    confidence_level: float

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
        z = NormalDist().inv_cdf(0.5 + self.confidence_level / 2)
        n = self.sessions
        p = self.p_goal
        centre = (p + z * z / (2 * n)) / (1 + z * z / n)
        half = z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
        return max(0.0, centre - half), min(1.0, centre + half)

    def __repr__(self) -> str:
        low, high = self.interval
        return (f"SimulatedOdds(sessions={self.sessions}, seed={self.seed}: p_goal={self.p_goal:.6f} "
                f"({self.confidence_level:.0%} {low:.6f} to {high:.6f}), "
                f"p_loss_limit={self.p_loss_limit:.6f}, p_table_limit={self.p_table_limit:.6f}, "
                f"mean_spins={self.mean_spins:.4f})")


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
    confidence_level: float = 0.95,
    max_work: float = DEFAULT_MAX_SAMPLED_SPINS,
) -> SimulatedOdds:
    """Plays `sessions` sessions on spins drawn from a Mersenne Twister
    (mt19937_64) seeded with `seed`: the same seed gives the same sessions on
    every platform.  `confidence_level` (between 0 and 1) sets the interval
    of the result.  Other arguments as for `session_odds`.

    max_work: the most spins the sessions may play together.  Their
    expected spins are known before they start (the exact solve's where the
    session is small enough to solve in milliseconds, else a bound from the
    house's edge, else the mean of sessions played for a tenth of a second),
    and a run expected to pass it is refused at once with SolveLimitError,
    saying how long it would take; the spins are also counted as they go.
    A long run goes without the interpreter's lock, and Ctrl-C stops it
    within some 50 ms, inside a long session too."""
    _check_number("confidence_level", confidence_level)
    if not 0 < confidence_level < 1:
        raise ValueError("confidence_level must be between 0 and 1")
    result = _engine.simulate(base_unit, initial_balance, goal, max_loss, mode, max_bet_per_chance, wheel,
                              sessions, seed, max_work)
    return SimulatedOdds(result.sessions, seed, result.goal, result.loss_limit, result.table_limit,
                         result.spins / result.sessions, confidence_level)
