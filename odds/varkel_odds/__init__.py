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

Every function takes a `Session` (the settings, checked once) or the
session's settings as arguments: `session_odds(0.5, 100, 20, 50)` and
`session_odds(Session(0.5, 100, 20, 50))` are the same question, and every
result carries the session it answers (`.session`).  Money is an int or a
float (a bool is refused), rounded with round(x, 2) exactly as the
simulator rounds it.
"""


from __future__ import annotations

import bisect
import dataclasses
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from statistics import NormalDist
from typing import TypeAlias, Unpack

from . import _engine
from .errors import ArgumentError, ArgumentTypeError, ArgumentValueError, SolveLimitError
from .length import Quantile, SessionLength, session_length
from .session import Mode, Number, Progress, Session, SessionOptions, State, Wheel, session_of
from .yardsticks import Yardsticks, yardsticks

__all__ = [
    "ArgumentError",
    "ArgumentTypeError",
    "ArgumentValueError",
    "Candidate",
    "GoalMap",
    "Mode",
    "Number",
    "Quantile",
    "Ranking",
    "Session",
    "SessionLength",
    "SessionOdds",
    "SessionOptions",
    "SimulatedOdds",
    "SolveLimitError",
    "State",
    "Wheel",
    "Yardsticks",
    "estimate_half_width",
    "goal_map",
    "rank_base_units",
    "session_length",
    "session_odds",
    "simulate_odds",
    "yardsticks",
]

Distribution: TypeAlias = tuple[tuple[float, float], ...]

#: Sessions in one of the host's estimates (Varkel_Percentage).
ESTIMATE_SESSIONS = 10_000
#: A solve is refused (SolveLimitError) when its passes could visit more
#: states than this (they visit fewer: states too unlikely to matter are
#: not followed).
DEFAULT_MAX_STATES = 1e11
#: ... or when the arrays it holds, all threads together, and the results
#: it hands back could need more bytes than this.
DEFAULT_MAX_MEMORY = 4e9
#: Sampling is refused (SolveLimitError, limit "work") when its sessions
#: would play more spins than this, all together: some 45 s of sampling.
DEFAULT_MAX_SAMPLED_SPINS = 2e9


def _money(x: float) -> str:
    return f"{x:.2f}"


def _span(pairs: Distribution) -> str:
    if not pairs:
        return "no balances"
    return f"{len(pairs)} balances from {_money(pairs[0][0])} to {_money(pairs[-1][0])}"


def _items(argument: str, values: Sequence[Number]) -> tuple[Number, ...]:
    """The items of a list argument (chips, goals, losses), not yet checked
    one by one: each goes through the session's check, as the single value
    would."""
    try:
        if isinstance(values, (str, bytes)):
            raise TypeError
        items = tuple(values)
    except TypeError:
        raise ArgumentTypeError(argument, f"must be a sequence of numbers, not {type(values).__name__}") from None
    if not items:
        raise ArgumentValueError(argument, "must not be empty")
    return items


def _each(argument: str, setting: str, items: tuple[Number, ...], make: Callable[[Number], Session]) -> list[Session]:
    """A session per item, each checked as `make` checks it; a fault of
    `setting` is told as one of item k of `argument`."""
    sessions = []
    for index, item in enumerate(items):
        try:
            sessions.append(make(item))
        except ArgumentError as e:
            if e.argument != setting:
                raise
            raise e.at(argument, index) from None
    return sessions


def _before_play(function: str, state: object) -> None:
    """A ranking and a map are questions asked before a session is played."""
    if state is not None:
        raise ArgumentValueError("state", f"must be None: {function} is asked before a session starts")


def _part(progress: Progress | None, done: int, total: int) -> Progress | None:
    """The progress of one piece of `total`, `done` before it, as a share of the whole."""
    if progress is None:
        return None
    return lambda share: progress((done + share) / total)


@dataclass(frozen=True, slots=True)
class SessionOdds:
    """The exact figures of one session (`session`).

    `p_goal`, `p_loss_limit` and `p_table_limit` sum to 1: a session that
    ends at or above the goal line counts as reaching the goal (as the
    simulator answers "yes"), otherwise it stopped because the next stake no
    longer fitted above the floor, or because the table's limit refused it.
    `final_balances` holds (balance, probability) pairs, ascending;
    `max_balances` the same for the best balance a session held (its start
    included; for a session that reached the goal, its final balance).
    `states` counts the states the solve followed.  `residual` is 0 in plain
    mode; in Conservative mode it is the probability its blocks' iterations
    leave unaccounted, after `iterations` passes over blocks in all (in plain
    mode, one pass a block).  `neglected` bounds the probability held by
    states too unlikely to follow (under 1e-30 expected visits each).
    `error_bound` bounds the absolute error of every probability above, and
    `spins_error_bound` that of `expected_spins` (what the states not
    followed and the residual could add, each of their sessions at most the
    longest a session can be expected to last, and the rounding).
    `table_stop_from` is the least final balance at which the table's limit
    stops a session (None when it never does): a session that ends below the
    goal line ends at the table's limit from there up, at the floor below it.
    From a session in progress (`session.state`) every figure counts from
    there on.
    """

    session: Session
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
    spins_error_bound: float
    table_stop_from: float | None

    @property
    def expected_loss(self) -> float:
        """What a session costs on average from where it starts (the start,
        or the state's balance) to its expected end."""
        return self.session.start_balance - self.expected_final_balance

    def __repr__(self) -> str:
        solved = f"{self.states} states"
        if self.session.mode == "conservative":
            solved += f" in {self.iterations} block passes, residual {self.residual:.1e}"
        return (
            f"SessionOdds({self.session!r}: p_goal={self.p_goal:.6f}, p_loss_limit={self.p_loss_limit:.6f}, "
            f"p_table_limit={self.p_table_limit:.6f}, expected_spins={self.expected_spins:.4f}, "
            f"expected_staked={self.expected_staked:.4f}, "
            f"expected_final_balance={self.expected_final_balance:.4f}; "
            f"final balances: {_span(self.final_balances)}; best balances: {_span(self.max_balances)}; "
            f"{solved}, error_bound={self.error_bound:.1e})"
        )


def session_odds(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> SessionOdds:
    """The exact odds of a session: a `Session`, or its settings
    (base_unit, initial_balance, goal, max_loss and, as keywords, mode,
    wheel, max_bet_per_chance, state; see `Session`).

    max_states, max_memory: a solve whose passes could visit more states, or
    hold more bytes (its tables by step included), than these is refused at
    once with SolveLimitError, before any work.  threads: the worker threads
    of a large solve (None: one per CPU this process may use; 1: the
    calling thread), never more than those CPUs nor than the solve has
    blocks to share out; the figures are the same bits for any count.  progress: called on the calling thread
    now and then with the share of the work done, rising from 0.0 to 1.0;
    an exception it raises stops the solve.  A large solve runs without the
    interpreter's lock, so other Python threads go on; Ctrl-C stops it.

    The figures are exact up to `error_bound`: every probability (the three
    end chances, each entry of `final_balances` and `max_balances`) is within
    it of the chain's true value.  It adds what states too unlikely to follow
    hold (`neglected`), what Conservative mode's iterations leave unaccounted
    (`residual`), and a bound on the rounding of the arithmetic.

    Raises ArgumentValueError or ArgumentTypeError naming the argument
    refused; SolveLimitError (a ValueError) for a session too large to solve
    within the limits.
    """
    session = session_of("session_odds", base_unit, initial_balance, goal, max_loss, options)
    result = _engine.solve(session, max_states, max_memory, threads, progress)
    return SessionOdds(
        session=session,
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
        spins_error_bound=result.spins_error_bound,
        table_stop_from=result.table_stop_from,
    )


def _chances_of_goals(odds: SessionOdds, goals: Sequence[Number]) -> list[float]:
    """The chance of reaching each goal (none above the session's) in the
    session of `odds`: it plays as theirs until its balance first reaches
    their goal line, so theirs is reached when its best balance reaches it."""
    start = round(odds.session.initial_balance, 2)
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
    `losses[row]`.  `session` is the map's largest cell (the highest goal,
    the largest loss limit); every cell shares its other settings.
    `error_bound` is the largest of the solves'."""

    session: Session
    goals: tuple[Number, ...]
    losses: tuple[Number, ...]
    p_goal: tuple[tuple[float, ...], ...]
    error_bound: float

    def __repr__(self) -> str:
        s = self.session
        return (f"GoalMap(the chance of the goal for base unit {s.base_unit} and bankroll {s.initial_balance} "
                f"({s.mode} mode, {s.wheel} wheel), over {len(self.goals)} goals from {min(self.goals)} to "
                f"{max(self.goals)} and {len(self.losses)} loss limits from {min(self.losses)} to "
                f"{max(self.losses)}; error_bound={self.error_bound:.1e})")


def goal_map(
    base_unit: Number | Session,
    initial_balance: Number | Sequence[Number] | None = None,
    goals: Sequence[Number] | None = None,
    losses: Sequence[Number] | None = None,
    *,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> GoalMap:
    """The exact chance of reaching each goal with each loss limit:
    `goal_map(base_unit, initial_balance, goals, losses, **options)` or
    `goal_map(session, goals, losses)` (the session's goal and loss limit
    give way to the grid's).  A map is asked before a session is played: a
    session with a state is refused.

    One solve per loss limit, with the highest goal, gives every goal's
    chance: a session with a lower goal plays as that one until its balance
    first reaches the lower goal's line.  Options as for `session_odds`;
    `progress(share)` covers all the solves.  Each goal and each loss limit
    is checked as a session's, an error naming its item (`goals[3]`).
    """
    if isinstance(base_unit, Session):
        # goal_map(session, goals, losses): the lists come one place early.
        lists = [v for v in (initial_balance, goals, losses) if v is not None]
        if len(lists) != 2 or options:
            raise TypeError("goal_map() takes a Session, goals and losses, or the settings, goals and losses")
        goals, losses = lists  # type: ignore[assignment]
        _before_play("a map", base_unit.state)
        template = dataclasses.replace(base_unit, goal=0, max_loss=0)
    else:
        if goals is None or losses is None:
            raise TypeError(f"goal_map() missing required argument: {'goals' if goals is None else 'losses'!r}")
        _before_play("a map", options.get("state"))
        template = session_of("goal_map", base_unit, initial_balance, 0, 0, options)  # type: ignore[arg-type]
    assert goals is not None and losses is not None
    goal_items = _items("goals", goals)
    loss_items = _items("losses", losses)
    _each("goals", "goal", goal_items, lambda goal: dataclasses.replace(template, goal=goal))
    cells = _each("losses", "max_loss", loss_items,
                  lambda loss: dataclasses.replace(template, goal=max(goal_items), max_loss=loss))
    rows: list[tuple[float, ...]] = []
    error_bound = 0.0
    for done, cell in enumerate(cells):
        odds = session_odds(cell, max_states=max_states, max_memory=max_memory, threads=threads,
                            progress=_part(progress, done, len(cells)))
        rows.append(tuple(_chances_of_goals(odds, goal_items)))
        error_bound = max(error_bound, odds.error_bound)
    largest = dataclasses.replace(template, goal=max(goal_items), max_loss=max(loss_items))
    return GoalMap(largest, goal_items, loss_items, tuple(rows), error_bound)


def estimate_half_width(p: float, *, sessions: int = ESTIMATE_SESSIONS) -> float:
    """Half the width of the 95% range of an estimate over `sessions` sessions
    of a chance p (from 0 to 1): 1.96 * sqrt(p (1 - p) / sessions)."""
    _engine.check_argument("p", p)
    _engine.check_argument("sessions", sessions)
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
            return f"Candidate({self.base_unit!r}: not rated, above the goal, the bankroll or the loss limit)"
        mark = ", within an estimate's noise of the best" if self.overlaps_best else ""
        return f"Candidate({self.base_unit!r}: p_goal={self.p_goal:.6f} ±{self.half_width:.6f}{mark})"


@dataclass(frozen=True, slots=True)
class Ranking:
    """The chips in the order given (`candidates`), the best (the first with
    the highest exact chance, a chip the search does not rate counting 0.0,
    as in the host's search) and `ranked`, the rated chips from the highest
    chance down.  `session` holds the settings every chip shares, with the
    best chip as its base unit."""

    session: Session
    candidates: tuple[Candidate, ...]
    best_index: int

    @property
    def best(self) -> Candidate:
        return self.candidates[self.best_index]

    @property
    def ranked(self) -> tuple[Candidate, ...]:
        """The rated chips by chance, highest first (ties in the order given)."""
        rated = [c for c in self.candidates if c.p_goal is not None]
        return tuple(sorted(rated, key=lambda c: -(c.p_goal or 0.0)))

    def __repr__(self) -> str:
        rows = ",\n  ".join(map(repr, self.candidates))
        return f"Ranking(best={self.best!r}, candidates in the order given=[\n  {rows}])"


def rank_base_units(
    base_units: Sequence[Number],
    initial_balance: Number | Session,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> Ranking:
    """The chips rated by their exact chance of reaching the goal:
    `rank_base_units(chips, initial_balance, goal, max_loss, **options)` or
    `rank_base_units(chips, session)` (each chip in turn as the session's
    base unit).  A ranking is asked before a session is played: a session
    with a state is refused.

    A chip is rated when it is at most the goal, the bankroll and the loss
    limit (tested in that order), as the host's search rates it.  Options as
    for `session_odds`; `progress(share)` covers all the solves.  Every chip
    is checked as a session's base unit, an error naming its item
    (`base_units[2]`), whatever its place.
    """
    chips = _items("base_units", base_units)
    if isinstance(initial_balance, Session):
        given = initial_balance
        _before_play("a ranking", given.state)
        session_of("rank_base_units", given, goal, max_loss, None, options)  # nothing beside the session
        sessions = _each("base_units", "base_unit", chips, lambda chip: dataclasses.replace(given, base_unit=chip))
    else:
        _before_play("a ranking", options.get("state"))
        sessions = _each("base_units", "base_unit", chips,
                         lambda chip: session_of("rank_base_units", chip, initial_balance, goal, max_loss, options))
    # As the host's search rates them: at most the goal, the bankroll and the loss limit.
    admissible = [s.base_unit <= s.goal and s.base_unit <= s.initial_balance and s.base_unit <= s.max_loss
                  for s in sessions]
    scores: list[float | None] = []
    for session, rated in zip(sessions, admissible, strict=True):
        if not rated:
            scores.append(None)
            continue
        done = sum(admissible[:len(scores)])
        scores.append(session_odds(session, max_states=max_states, max_memory=max_memory, threads=threads,
                                   progress=_part(progress, done, sum(admissible))).p_goal)
    if progress is not None:
        progress(1.0)
    as_rated = [0.0 if p is None else p for p in scores]
    best_index = as_rated.index(max(as_rated))
    best_p = as_rated[best_index]
    best_half = estimate_half_width(best_p)
    candidates = []
    for index, (chip, p) in enumerate(zip(chips, scores, strict=True)):
        if p is None:
            candidates.append(Candidate(chip, False, None, None, False))
            continue
        half = estimate_half_width(p)
        overlaps = index != best_index and abs(p - best_p) <= half + best_half
        candidates.append(Candidate(chip, True, p, half, overlaps))
    return Ranking(sessions[best_index], tuple(candidates), best_index)


@dataclass(frozen=True, slots=True)
class SimulatedOdds:
    """Sessions of `session` played on random spins over the same moves.
    `interval` is the Wilson interval of the chance of reaching the goal at
    `confidence_level`."""

    session: Session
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
        return (f"SimulatedOdds({self.session!r}: {self.sessions} sessions, seed {self.seed}: "
                f"p_goal={self.p_goal:.6f} ({self.confidence_level:.0%} {low:.6f} to {high:.6f}), "
                f"p_loss_limit={self.p_loss_limit:.6f}, p_table_limit={self.p_table_limit:.6f}, "
                f"mean_spins={self.mean_spins:.4f})")


def simulate_odds(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    sessions: int = ESTIMATE_SESSIONS,
    seed: int = 0,
    confidence_level: float = 0.95,
    max_work: float = DEFAULT_MAX_SAMPLED_SPINS,
    **options: Unpack[SessionOptions],
) -> SimulatedOdds:
    """Plays `sessions` sessions (from the session's state, if any) on spins
    drawn from a Mersenne Twister (mt19937_64) seeded with `seed`: the same
    seed gives the same sessions on every platform.  `confidence_level`
    (between 0 and 1) sets the interval of the result.  The session as for
    `session_odds`.

    max_work: the most spins the sessions may play together.  Their
    expected spins are known before they start (the exact solve's where the
    session solves in milliseconds, else a bound from the house's edge,
    else the mean of sessions played for a tenth of a second), and a run
    expected to pass it is refused at once with SolveLimitError (limit
    "work"), saying how long it would take; the spins are also counted as
    they go.  A long run goes without the interpreter's lock, and Ctrl-C
    stops it within some 50 ms, inside a long session too."""
    session = session_of("simulate_odds", base_unit, initial_balance, goal, max_loss, options)
    _engine.check_argument("confidence_level", confidence_level)
    result = _engine.simulate(session, sessions, seed, max_work)
    return SimulatedOdds(session, result.sessions, seed, result.goal, result.loss_limit, result.table_limit,
                         result.spins / result.sessions, float(confidence_level))
