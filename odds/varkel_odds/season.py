"""A season of sessions from one pot: its result, and how the engine is asked.

A player puts a pot aside and plays one session after another from it: the
chance of going broke, of ending ahead, of reaching a pot goal, and how the
pot ends, all exact, beside what the usual normal formula would say.
"""

from __future__ import annotations

from dataclasses import dataclass
from itertools import accumulate
from typing import Any

from . import _engine
from .odds import Distribution, money_span
from .results import built
from .settings import Number, Settings


@dataclass(frozen=True, slots=True)
class SeasonOutlook:
    """A season of `session`s played from a pot.

    The rule: sessions are played one after another from `pot`; each takes
    its bankroll (the session's initial_balance) from the pot and puts its
    final balance back, and is played only while the pot holds the
    bankroll.  The season ends after `sessions` sessions, at ruin (the pot
    can no longer fund the next session) or once the pot reaches `pot_goal`
    (when one is given); with sessions None, at ruin or the pot goal alone.

    `p_ruin`: the chance that the pot falls below one bankroll, after any
    session, the last included.  `p_ahead`: that the pot ends above `pot`.
    `p_pot_goal`: that it reaches the pot goal.  `expected_pot` and
    `expected_sessions` (the sessions actually played).  `pot_distribution`:
    (pot, probability) pairs, ascending, where the pot ends.
    `ruin_by_session[k - 1]`: the chance of ruin by the end of session k,
    for every session of the season (with sessions None, as far as the
    season was followed: until what is still in play is below 1e-15).

    `error_bound` bounds the total absolute error of `pot_distribution`, so
    of every chance above and of any sum of them: the solve's own error
    once for each session played, the rounding of the sums (each bounded,
    and through the Fourier transform by the norms it transforms), the
    pot's tails too thin to carry on (1e-15 at each end, each session) and,
    with sessions None, what is still in play where the season is followed
    no further.  `expected_pot` is exact to the same degree (times the
    largest pot), and `expected_sessions` to within that times the sessions.

    `normal_p_ruin`: the chance of ruin that a risk-of-ruin calculator of
    the usual kind gives for the same pot and sessions, counted on the same
    line as `p_ruin` (the pot below one bankroll), from the session's exact
    mean m and standard deviation s: the pot a Brownian motion with drift m
    and variance s^2 a session, starting x = pot - bankroll above the line
    and ruined on reaching it (for a continuous walk, reaching the line and
    falling below it are one event).  For n sessions (the trip formula,
    which knows no pot goal) Phi((-x - m n) / (s sqrt n)) + exp(-2 m x /
    s^2) Phi((-x + m n) / (s sqrt n)); with sessions None, before the pot
    goal, a = pot_goal - bankroll above the line, 1 - (1 - exp(-2 m x /
    s^2)) / (1 - exp(-2 m a / s^2)).  A session's result is far from normal
    here (its mass sits at the goal line and at the floor): the difference
    between the two figures is what that costs the formula.
    """

    session: Settings
    pot: Number
    sessions: int | None
    pot_goal: Number | None
    p_ruin: float
    p_ahead: float
    p_pot_goal: float
    expected_pot: float
    expected_sessions: float
    pot_distribution: Distribution
    ruin_by_session: tuple[float, ...]
    error_bound: float
    normal_p_ruin: float

    def quantile(self, level: float) -> float:
        """The least pot x with P(pot <= x) >= level (0 < level < 1) at the
        end of the season."""
        _engine.check_argument("level", level)
        pots = [pot for pot, _ in self.pot_distribution]
        for pot, below in zip(pots, accumulate(p for _, p in self.pot_distribution), strict=True):
            if below >= level:
                return pot
        return pots[-1]

    def __repr__(self) -> str:
        sessions = "until ruin or the pot goal" if self.sessions is None else f"sessions={self.sessions}"
        goal = "" if self.pot_goal is None else f", pot_goal={self.pot_goal!r}"
        return (
            f"SeasonOutlook({self.session!r}: pot={self.pot!r}, {sessions}{goal}: p_ruin={self.p_ruin:.6f}, "
            f"p_ahead={self.p_ahead:.6f}, p_pot_goal={self.p_pot_goal:.6f}, expected_pot={self.expected_pot:.2f}, "
            f"expected_sessions={self.expected_sessions:.2f}; pots: {money_span(self.pot_distribution, 'pots')}; "
            f"normal_p_ruin={self.normal_p_ruin:.6f}, error_bound={self.error_bound:.1e})"
        )


def season_of(session: Settings, *, pot: Number, sessions: int | None, pot_goal: Number | None,
              **options: Any) -> SeasonOutlook:
    """A season of `session` from one pot (the options as `Session.season` takes them)."""
    result = _engine.season(session, pot=pot, sessions=sessions, pot_goal=pot_goal, **options)
    return built(SeasonOutlook, result, session=session, pot=pot, sessions=sessions, pot_goal=pot_goal)
