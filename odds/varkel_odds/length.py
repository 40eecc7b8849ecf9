"""How long a session lasts: the distribution of its number of spins.

`Session.length` takes the mean and the standard deviation from the exact
solve (the expected spins and their second moment), so they are always
exact.  The quantiles come from a pass over the session's chain spin by
spin, which stops once the largest quantile asked for is settled, whenever
that pass fits its work limit (`max_state_spins`); beyond it they
come from `sessions` sessions played on random spins over the same moves,
with 95% intervals, and say so.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Literal

from . import _engine
from .results import built
from .settings import Settings

#: How the survival curve goes on past what the pass followed.
Tail = Literal["none", "solved", "sampled"]


@dataclass(frozen=True, slots=True)
class Quantile:
    """The least number of spins t with P(spins <= t) >= `level`, and the
    range it lies in (`low` to `high`).  Exact (`exact`): the spins that the
    pass's rounding and the mass it dropped leave open (almost always none:
    low == spins == high); sampled: a 95% interval (by the order
    statistics)."""

    level: float
    spins: int
    low: int
    high: int
    exact: bool = True

    def __repr__(self) -> str:
        how = "" if self.exact else ", sampled"
        if self.low == self.high == self.spins:
            return f"Quantile({self.level:g}: {self.spins}{how})"
        return f"Quantile({self.level:g}: {self.spins}, {self.low} to {self.high}{how})"


@dataclass(frozen=True, slots=True)
class SessionLength:
    """How many spins a session (`session`) plays, from its start or from
    its state.

    `mean` and `std` are exact, from the solve: the ranges bound their error
    (the rounding, the states too unlikely to follow, and in Conservative
    mode what its iterations leave; far below the last digit printed).  The
    quantiles are exact too where the pass over the chain fitted its limits
    (each Quantile says which, and `exact` is True when every figure is);
    otherwise they are sampled over `sessions` sessions, with 95% intervals.

    `survival[t]` is P(spins > t) from t = 0; P(spins == t) is
    survival[t - 1] - survival[t].  Its first `survival_exact` values are
    exact (the pass followed them); `tail` says what follows: "none" (the
    curve is exact to its end), "solved" (a geometric tail holding what the
    exact mean leaves for it, for the picture) or "sampled" (the whole curve
    is from the sampled sessions).  `states` is the most states the pass held
    and `state_spins` the states it moved, spin by spin (0 when sampled).
    """

    session: Settings
    exact: bool
    mean: float
    mean_range: tuple[float, float]
    std: float
    std_range: tuple[float, float]
    quantiles: tuple[Quantile, ...]
    survival: tuple[float, ...]
    survival_exact: int
    tail: Tail
    states: int
    state_spins: int
    sessions: int

    def spins(self, level: float) -> int:
        """The spins at quantile `level`, one of those asked for."""
        for quantile in self.quantiles:
            if quantile.level == level:
                return quantile.spins
        raise KeyError(f"no quantile {level!r} was asked for (asked: "
                       f"{', '.join(f'{q.level:g}' for q in self.quantiles) or 'none'})")

    def hours(self, seconds_per_spin: float, spins: float | None = None) -> float:
        """The hours at the table at `seconds_per_spin` seconds a spin (above
        0): those of the mean session, or of `spins` spins
        (`length.hours(40, length.spins(0.9))`)."""
        _engine.check_argument("seconds_per_spin", seconds_per_spin)
        return (self.mean if spins is None else spins) * seconds_per_spin / 3600.0

    def __repr__(self) -> str:
        how = (f"exact, over {self.states} states" if self.exact
               else f"quantiles sampled over {self.sessions} sessions")
        quantiles = ", ".join(map(repr, self.quantiles))
        return (
            f"SessionLength({self.session!r}: {how}, "
            f"mean={self.mean:.4f} ({self.mean_range[0]:.4f} to {self.mean_range[1]:.4f}), "
            f"std={self.std:.4f} ({self.std_range[0]:.4f} to {self.std_range[1]:.4f}), "
            f"quantiles=[{quantiles}], survival=<{len(self.survival)} spins, {self.survival_exact} exact>)"
        )


def length_of(session: Settings, **options: Any) -> SessionLength:
    """How many spins `session` plays (the options as `Session.length` takes them)."""
    result = _engine.session_length(session, **options)
    return built(SessionLength, result, session=session,
                 quantiles=tuple(Quantile(*q, exact=result.exact) for q in result.quantiles))
