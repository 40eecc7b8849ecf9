"""Sessions played on random spins over the chain's own moves: a check of
the exact figures, and what the host's estimates do."""

from __future__ import annotations

import math
from dataclasses import dataclass
from statistics import NormalDist
from typing import Unpack

from . import _engine
from .defaults import DEFAULT_MAX_SAMPLED_SPINS, ESTIMATE_SESSIONS
from .keywords import renamed_keywords
from .session import Number, Progress, Session, SessionOptions, session_of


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


@renamed_keywords(max_work="max_spins")
def simulate_odds(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    sessions: int = ESTIMATE_SESSIONS,
    seed: int = 0,
    confidence_level: float = 0.95,
    max_spins: float = DEFAULT_MAX_SAMPLED_SPINS,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> SimulatedOdds:
    """Plays `sessions` sessions (from the session's state, if any) on spins
    drawn from a Mersenne Twister (mt19937_64) seeded with `seed`: the same
    seed gives the same sessions on every platform.  `confidence_level`
    (between 0 and 1) sets the interval of the result.  The session as for
    `session_odds`.

    max_spins: the most spins the sessions may be expected to play together
    (max_work, its old name, still works, with a DeprecationWarning).  Their
    expected spins are known before they start: the exact solve's where the
    session solves in milliseconds, else a bound from the house's edge,
    else an estimate from the sessions of some four million spins played
    first (the same for a seed on every machine).  A run expected to pass
    it is refused at once with SolveLimitError (limit "spins"), saying how
    long it would take, and with `needed` a bound or, where it is one,
    marked an estimate (`estimate`).  The spins are also counted as they
    go: a run that passes four times max_spins (its sessions ran far past
    their expected length) is stopped with SolveLimitError (`at_least`).
    progress: called on the calling thread now and then with the share of
    the sessions played, rising to 1.0; an exception it raises stops the
    run.  A long run goes without the interpreter's lock, and Ctrl-C stops
    it within some 50 ms, inside a long session too."""
    session = session_of("simulate_odds", base_unit, initial_balance, goal, max_loss, options)
    _engine.check_argument("confidence_level", confidence_level)
    result = _engine.simulate(session, sessions=sessions, seed=seed, max_spins=max_spins, progress=progress)
    return SimulatedOdds(session, result.sessions, seed, result.goal, result.loss_limit, result.table_limit,
                         result.spins / result.sessions, float(confidence_level))
