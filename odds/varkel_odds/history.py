"""Sessions played, held against the exact odds: bad luck, or not.  Its
result, and how the engine is asked."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

from . import _engine
from .odds import Distribution
from .results import built
from .settings import Number, Settings

#: A history as the host keeps it: each session's final balance, or each
#: session's balances spin by spin (the one before every spin, then the last).
Results = Sequence[Number] | Sequence[Sequence[Number]]


@dataclass(frozen=True, slots=True)
class History:
    """Sessions of these settings that were played, beside the exact odds
    of as many.

    `sessions`, `total_change` (the sum of final balance less bankroll),
    `p_total_at_most` and `p_total_at_least`: the exact chance that as many
    sessions total this little or less, or this much or more (from the
    total's exact distribution, `total_distribution`: the n-fold
    convolution of one session's exact final balances), and `percentile`,
    where the total stands among them (100 (P(below) + P(equal) / 2)).
    `goals`, and `p_goals_at_most`: the chance that as many sessions reach
    the goal this few times or fewer (binomial on the exact chance of the
    goal).  `error_bound` bounds the error of every chance above (of
    `percentile`, 100 times it).

    Given each session spin by spin: `spins`, `spin_counts` (the spins that
    won 0, 1, 2 and 3 of their three chances, read back from each spin's
    change at the step the session was on), `expected_spin_counts` (the
    wheel's, for those spins' chances) and `p_spins`, the chance of a
    chi-square (3 degrees of freedom) at least as large as theirs: small
    when the spins won far from as often as the wheel says.  Each is None
    for final balances alone.
    """

    session: Settings
    sessions: int
    total_change: float
    p_total_at_most: float
    p_total_at_least: float
    percentile: float
    goals: int
    p_goals_at_most: float
    error_bound: float
    spins: int | None
    spin_counts: tuple[int, int, int, int] | None
    expected_spin_counts: tuple[float, float, float, float] | None
    p_spins: float | None
    total_distribution: Distribution

    def __repr__(self) -> str:
        spins = "" if self.spins is None else f", {self.spins} spins (p_spins={self.p_spins:.4f})"
        return (f"History({self.session!r}: {self.sessions} sessions, total_change={self.total_change:.2f} "
                f"(p_total_at_most={self.p_total_at_most:.6f}, p_total_at_least={self.p_total_at_least:.6f}), "
                f"{self.goals} goals (p_goals_at_most={self.p_goals_at_most:.6f}){spins}, "
                f"error_bound={self.error_bound:.1e})")


def history_of(session: Settings, results: Results, **options: Any) -> History:
    """`results` held against `session`'s odds (the options as `Session.history` takes them)."""
    return built(History, _engine.history(session, results=results, **options), session=session)
