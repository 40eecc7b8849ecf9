"""A table's chips rated by their exact chance of the goal, as the host's
search rates them, which of them its estimates could tell apart, and what a
session costs with each."""

from __future__ import annotations

import dataclasses
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Unpack

from . import _engine
from .defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS
from .lists import before_play, each_session, list_items, progress_part
from .odds import SessionOdds, session_odds
from .session import Number, Progress, Session, SessionOptions, nothing_beside, session_of


def estimate_half_width(p: float, *, sessions: int = ESTIMATE_SESSIONS) -> float:
    """Half the width of the 95% range of an estimate over `sessions` sessions
    of a chance p (from 0 to 1): 1.96 * sqrt(p (1 - p) / sessions)."""
    _engine.check_argument("p", p)
    _engine.check_argument("sessions", sessions)
    return 1.96 * math.sqrt(p * (1.0 - p) / sessions)


@dataclass(frozen=True, slots=True)
class Candidate:
    """One chip of a ranking, with the figures of its session's solve.

    `p_goal`: the exact chance of the goal; `half_width`: half the 95% range
    of a 10,000-session estimate of it; `overlaps_best` marks a chip whose
    estimate's range overlaps the best chip's, so that the host's estimate
    could pick either.  What a session costs: `expected_loss` (money, from
    the start to the expected end), `loss_share` (that loss as a share of
    `expected_staked`, the money staked on average; 0.0 when nothing is
    staked) and `expected_spins`.  `dominated_by`: the base unit of a chip
    that does at least as well on both the chance and the expected loss and
    better on one (of those, the one that loses least), else None.  Every
    figure is None for a chip the host's search does not rate (above the
    goal, the bankroll or the loss limit), which is not solved."""

    base_unit: Number
    admissible: bool
    p_goal: float | None
    half_width: float | None
    overlaps_best: bool
    expected_loss: float | None
    loss_share: float | None
    expected_staked: float | None
    expected_spins: float | None
    dominated_by: Number | None

    def __repr__(self) -> str:
        if self.p_goal is None or self.half_width is None:
            return f"Candidate({self.base_unit!r}: not rated, above the goal, the bankroll or the loss limit)"
        marks = ", within an estimate's noise of the best" if self.overlaps_best else ""
        if self.dominated_by is not None:
            marks += f", dominated by {self.dominated_by!r}"
        return (f"Candidate({self.base_unit!r}: p_goal={self.p_goal:.6f} ±{self.half_width:.6f}, "
                f"expected_loss={self.expected_loss:.4f} ({self.loss_share:.2%} of "
                f"{self.expected_staked:.4f} staked), expected_spins={self.expected_spins:.4f}{marks})")


@dataclass(frozen=True, slots=True)
class Ranking:
    """The chips in the order given (`candidates`, each with its chance and
    what a session costs with it), the best (the first with the highest
    exact chance, a chip the search does not rate counting 0.0, as in the
    host's search) and `ranked`, the rated chips from the highest chance
    down.  `session` holds the settings every chip shares, with the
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
    limit (tested in that order), as the host's search rates it.  Each rated
    chip carries, from the same solve, what a session costs with it (its
    expected loss, that loss's share of the money staked, its expected
    spins) and the chip that dominates it, if any (see `Candidate`).  Options as
    for `session_odds`; `progress(share)` covers all the solves.  Every chip
    is checked as a session's base unit, an error naming its item
    (`base_units[2]`), whatever its place, and the options and the limits
    before any solve runs, in a moment: a SolveLimitError names the first
    rated chip's solve past a limit (counted from 1) and, as its need, the
    most of any of them, so that a retry at it goes through (`at_least`
    where some chip's need could not be told without making its chain: a
    chip of no whole number of cents).
    """
    chips = list_items("base_units", base_units)
    if isinstance(initial_balance, Session):
        given = initial_balance
        before_play("a ranking", given.state)
        nothing_beside("rank_base_units", {"goal": goal, "max_loss": max_loss}, options)
        sessions = each_session("base_units", "base_unit", chips,
                                lambda chip: dataclasses.replace(given, base_unit=chip))
    else:
        before_play("a ranking", options.get("state"))
        sessions = each_session("base_units", "base_unit", chips,
                         lambda chip: session_of("rank_base_units", chip, initial_balance, goal, max_loss, options))
    # As the host's search rates them: at most the goal, the bankroll and the loss limit.
    admissible = [s.base_unit <= s.goal and s.base_unit <= s.initial_balance and s.base_unit <= s.max_loss
                  for s in sessions]
    # The options and every solve's needs, checked before any solve runs.
    _engine.check_solves([s for s, rated in zip(sessions, admissible, strict=True) if rated],
                         max_states=max_states, max_memory=max_memory, threads=threads, progress=progress)
    solved: list[SessionOdds | None] = []
    for session, rated in zip(sessions, admissible, strict=True):
        if not rated:
            solved.append(None)
            continue
        done = sum(admissible[:len(solved)])
        solved.append(session_odds(session, max_states=max_states, max_memory=max_memory, threads=threads,
                                   progress=progress_part(progress, done, sum(admissible))))
    if progress is not None:
        progress(1.0)
    as_rated = [0.0 if odds is None else odds.p_goal for odds in solved]
    best_index = as_rated.index(max(as_rated))
    best_p = as_rated[best_index]
    best_half = estimate_half_width(best_p)
    dominated = dominating([None if odds is None else (odds.p_goal, odds.error_bound, odds.expected_loss,
                                                       _loss_error(odds)) for odds in solved])
    candidates = []
    for index, (chip, odds, by) in enumerate(zip(chips, solved, dominated, strict=True)):
        if odds is None:
            candidates.append(Candidate(chip, False, None, None, False, None, None, None, None, None))
            continue
        half = estimate_half_width(odds.p_goal)
        overlaps = index != best_index and abs(odds.p_goal - best_p) <= half + best_half
        share = odds.loss_share
        candidates.append(Candidate(chip, True, odds.p_goal, half, overlaps, odds.expected_loss, share,
                                    odds.expected_staked, odds.expected_spins, None if by is None else chips[by]))
    return Ranking(sessions[best_index], tuple(candidates), best_index)


def _loss_error(odds: SessionOdds) -> float:
    """A bound on the error of `odds.expected_loss`: each probability's, as
    money at the largest balance a session ends at."""
    largest = max((abs(balance) for balance, _ in odds.final_balances), default=0.0)
    return odds.error_bound * max(largest, abs(odds.session.start_balance))


#: A chip's chance of the goal and its expected loss, each with a bound on its error.
Figures = tuple[float, float, float, float]


def dominating(figures: Sequence[Figures | None]) -> list[int | None]:
    """For each chip's (p_goal, its error, expected loss, its error), None
    for a chip not rated: the index of a chip that does at least as well on
    both and better on one, of those the one that loses least (then the
    higher chance, then the first), else None.  Two figures closer than
    their errors together count as tied: a chip beaten on one and tied on
    the other is dominated; one tied on both is not."""
    def compare(mine: float, theirs: float, error: float) -> int:
        """1 where theirs is the higher, -1 the lower, 0 tied."""
        return 0 if abs(theirs - mine) <= error else (1 if theirs > mine else -1)

    found: list[int | None] = []
    for own, mine in enumerate(figures):
        best: tuple[float, float, int] | None = None
        for index, theirs in enumerate(figures):
            if mine is None or theirs is None or index == own:
                continue
            chance = compare(mine[0], theirs[0], mine[1] + theirs[1])
            cost = -compare(mine[2], theirs[2], mine[3] + theirs[3])
            if chance >= 0 and cost >= 0 and chance + cost > 0:
                key = (theirs[2], -theirs[0], index)
                best = key if best is None else min(best, key)
        found.append(None if best is None else best[2])
    return found
