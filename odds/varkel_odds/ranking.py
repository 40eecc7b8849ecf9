"""A table's chips rated by their exact chance of the goal, as the host's
search rates them, and which of them its estimates could tell apart."""

from __future__ import annotations

import dataclasses
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Unpack

from . import _engine
from .defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS
from .lists import before_play, each_session, list_items, progress_part
from .odds import session_odds
from .session import Number, Progress, Session, SessionOptions, session_of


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
    chips = list_items("base_units", base_units)
    if isinstance(initial_balance, Session):
        given = initial_balance
        before_play("a ranking", given.state)
        session_of("rank_base_units", given, goal, max_loss, None, options)  # nothing beside the session
        sessions = each_session("base_units", "base_unit", chips,
                                lambda chip: dataclasses.replace(given, base_unit=chip))
    else:
        before_play("a ranking", options.get("state"))
        sessions = each_session("base_units", "base_unit", chips,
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
                                   progress=progress_part(progress, done, sum(admissible))).p_goal)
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
