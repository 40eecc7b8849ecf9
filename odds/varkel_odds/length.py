"""How long a session lasts: the distribution of its number of spins.

`session_length` takes the mean and the standard deviation from the exact
solve (the expected spins and their second moment), so they are always
exact.  The quantiles come from a pass over the session's chain spin by
spin, which stops once the largest quantile asked for is settled, whenever
that pass fits its work limit (`max_state_spins`); beyond it they
come from `sessions` sessions played on random spins over the same moves,
with 95% intervals, and say so.
"""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import Literal, Unpack

from . import _engine
from .defaults import (DEFAULT_LENGTH_SESSIONS, DEFAULT_MAX_MEMORY, DEFAULT_MAX_SAMPLED_SPINS, DEFAULT_MAX_STATE_SPINS,
                       DEFAULT_MAX_STATES, DEFAULT_QUANTILES)
from .keywords import renamed_keywords
from .session import Number, Progress, Session, SessionOptions, session_of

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

    session: Session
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


@renamed_keywords(max_work="max_state_spins", max_sample_work="max_sampled_spins")
def session_length(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    quantiles: Sequence[float] = DEFAULT_QUANTILES,
    max_state_spins: int | float = DEFAULT_MAX_STATE_SPINS,
    sessions: int = DEFAULT_LENGTH_SESSIONS,
    seed: int = 0,
    max_sampled_spins: int | float = DEFAULT_MAX_SAMPLED_SPINS,
    max_states: float = DEFAULT_MAX_STATES,
    max_memory: float = DEFAULT_MAX_MEMORY,
    threads: int | None = None,
    progress: Progress | None = None,
    **options: Unpack[SessionOptions],
) -> SessionLength:
    """How many spins a session plays (a `Session`, or its settings as for
    `session_odds`): the mean, the standard deviation and the `quantiles`
    (each the least t with P(spins <= t) >= q, 0 < q < 1).  From a session
    in progress the figures count the spins still to play.

    The mean and the standard deviation are exact, from the solve, which
    max_states and max_memory limit as in session_odds (SolveLimitError).
    The quantiles are exact when the pass over the chain spin by spin needs
    at most `max_state_spins` states moved, all spins counted (its need is
    estimated from the exact mean and deviation before it starts, and its
    work is counted as it goes) and its states fit max_memory.  Otherwise
    they are sampled from `sessions` sessions (spins from mt19937_64 seeded
    with `seed`, as in `simulate_odds`).  max_state_spins=0 always samples.
    The sampling is bounded as `simulate_odds`'s is, by `max_sampled_spins`
    spins: a run whose sessions x the exact mean passes it is refused with
    SolveLimitError (limit "sampled_spins") before it starts, saying how
    long it would take.  (max_work and max_sample_work, the old names of
    max_state_spins and max_sampled_spins, still work, with a
    DeprecationWarning.)

    threads: the worker threads of the solve and the pass (None: one per
    CPU this process may use; 1: the calling thread); the figures are the
    same bits for any count.  progress: called on the calling thread now
    and then with the share of the whole job done (the solve, the pass and
    any sampling, each its expected part), rising to 1.0; an exception it
    raises stops the work.  Long work runs without the interpreter's lock,
    so other Python threads go on; Ctrl-C stops it (KeyboardInterrupt).
    """
    session = session_of("session_length", base_unit, initial_balance, goal, max_loss, options)
    result = _engine.session_length(
        session, quantiles=quantiles, max_state_spins=max_state_spins, sessions=sessions, seed=seed,
        max_sampled_spins=max_sampled_spins, max_states=max_states, max_memory=max_memory, threads=threads,
        progress=progress)
    return SessionLength(
        session=session,
        exact=result.exact,
        mean=result.mean[0],
        mean_range=(result.mean[1], result.mean[2]),
        std=result.deviation[0],
        std_range=(result.deviation[1], result.deviation[2]),
        quantiles=tuple(Quantile(level, spins, low, high, result.exact)
                        for level, spins, low, high in result.quantiles),
        survival=result.survival,
        survival_exact=result.survival_exact,
        tail=result.tail,
        states=result.states,
        state_spins=result.state_spins,
        sessions=result.sessions,
    )
