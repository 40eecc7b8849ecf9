"""How long a session lasts: the distribution of its number of spins.

`session_length` works it out exactly, with a pass over the session's chain
spin by spin, whenever that pass fits its work limit (`max_work`, states x
spins); beyond it, it plays `sessions` sessions on random spins over the same
moves and reports their figures with 95% intervals, labelled as sampled.
"""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import Unpack

from . import _engine
from .session import Number, Session, SessionOptions, session_of

#: The exact pass stops (and the figures are sampled instead) past this many
#: state-spins: some 1 s of work.
DEFAULT_MAX_WORK = 600_000_000
#: Sessions played when the figures are sampled.
DEFAULT_SESSIONS = 100_000
#: Sampling is refused (SolveLimitError, limit "sample_work") past this many
#: spins, all sessions together, as simulate_odds's max_work: some 45 s.
DEFAULT_MAX_SAMPLE_WORK = 2e9


@dataclass(frozen=True, slots=True)
class Quantile:
    """The least number of spins t with P(spins <= t) >= `level`, and the
    range it lies in (`low` to `high`): for an exact result the spins the
    pass's rounding leaves open (almost always none: low == spins == high),
    for a sampled one a 95% interval (by the order statistics)."""

    level: float
    spins: int
    low: int
    high: int

    def __repr__(self) -> str:
        if self.low == self.high == self.spins:
            return f"Quantile({self.level:g}: {self.spins})"
        return f"Quantile({self.level:g}: {self.spins}, {self.low} to {self.high})"


@dataclass(frozen=True, slots=True)
class SessionLength:
    """How many spins a session (`session`) plays, from its start or from
    its state.

    `exact` tells how the figures were found.  Exact: the ranges bound them
    (the pass's rounding, and the spins after it stopped, whose share it
    bounds by the slowest state's; both far below the last digit printed).
    Sampled (over `sessions` sessions): the ranges are 95% intervals.
    `survival[t]` is P(spins > t), from t = 0 up to the last spin the pass
    followed (or the longest sampled session); P(spins == t) is
    survival[t - 1] - survival[t].  `states` is how many the pass held (0
    when sampled).
    """

    session: Session
    exact: bool
    mean: float
    mean_range: tuple[float, float]
    std: float
    std_range: tuple[float, float]
    quantiles: tuple[Quantile, ...]
    survival: tuple[float, ...]
    states: int
    sessions: int

    def spins(self, level: float) -> int:
        """The spins at quantile `level`, one of those asked for."""
        for quantile in self.quantiles:
            if quantile.level == level:
                return quantile.spins
        raise KeyError(f"no quantile {level!r} was asked for (asked: "
                       f"{', '.join(f'{q.level:g}' for q in self.quantiles) or 'none'})")

    def hours(self, spins: float, seconds_per_spin: float) -> float:
        """The hours at the table that `spins` spins take."""
        return spins * seconds_per_spin / 3600.0

    def __repr__(self) -> str:
        how = f"exact, over {self.states} states" if self.exact else f"sampled over {self.sessions} sessions"
        quantiles = ", ".join(map(repr, self.quantiles))
        return (
            f"SessionLength({self.session!r}: {how}, "
            f"mean={self.mean:.4f} ({self.mean_range[0]:.4f} to {self.mean_range[1]:.4f}), "
            f"std={self.std:.4f} ({self.std_range[0]:.4f} to {self.std_range[1]:.4f}), "
            f"quantiles=[{quantiles}], survival=<{len(self.survival)} spins>)"
        )


def session_length(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    quantiles: Sequence[float] = (0.5, 0.9, 0.99),
    max_work: int | float = DEFAULT_MAX_WORK,
    sessions: int = DEFAULT_SESSIONS,
    seed: int = 0,
    max_sample_work: int | float = DEFAULT_MAX_SAMPLE_WORK,
    **options: Unpack[SessionOptions],
) -> SessionLength:
    """How many spins a session plays (a `Session`, or its settings as for
    `session_odds`): the mean, the standard deviation and the `quantiles`
    (each the least t with P(spins <= t) >= q, 0 < q < 1).  From a session
    in progress the figures count the spins still to play.

    The figures are exact when the pass over the chain needs at most
    `max_work` state-spins and 10 million states: its states are counted
    before it starts, and it stops as soon as its spins pass the limit.
    Otherwise they are sampled from `sessions` sessions (spins from
    mt19937_64 seeded with `seed`, as in `simulate_odds`).  max_work=0
    always samples.  The sampling is bounded as `simulate_odds`'s is, by
    `max_sample_work` spins: a run expected to pass it is refused with
    SolveLimitError before it starts, saying how long it would take.
    """
    session = session_of("session_length", base_unit, initial_balance, goal, max_loss, options)
    result = _engine.session_length(session, quantiles, max_work, sessions, seed, max_sample_work)
    return SessionLength(
        session=session,
        exact=result.exact,
        mean=result.mean[0],
        mean_range=(result.mean[1], result.mean[2]),
        std=result.deviation[0],
        std_range=(result.deviation[1], result.deviation[2]),
        quantiles=tuple(Quantile(level, spins, low, high) for level, spins, low, high in result.quantiles),
        survival=result.survival,
        states=result.states,
        sessions=result.sessions,
    )
