"""Sessions played on random spins over the chain's own moves: a check of
the exact figures, and what the host's estimates do."""

from __future__ import annotations

import math
from dataclasses import dataclass
from statistics import NormalDist
from typing import Any

from . import _engine
from .results import built
from .settings import Settings


@dataclass(frozen=True, slots=True)
class SimulatedOdds:
    """Sessions of `session` played on random spins over the same moves.
    `spins`: the spins of all of them together.
    `interval` is the Wilson interval of the chance of reaching the goal at
    `confidence_level`."""

    session: Settings
    sessions: int
    seed: int
    goal_reached: int
    loss_limit: int
    table_limit: int
    spins: float
    confidence_level: float

    @property
    def mean_spins(self) -> float:
        return self.spins / self.sessions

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


def simulated(session: Settings, *, seed: int, confidence_level: float, **options: Any) -> SimulatedOdds:
    """Sessions of `session` on random spins (the options as `Session.simulate` takes them)."""
    _engine.check_argument("confidence_level", confidence_level)
    result = _engine.simulate(session, seed=seed, **options)
    return built(SimulatedOdds, result, session=session, seed=seed, confidence_level=float(confidence_level))
