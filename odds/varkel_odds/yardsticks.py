"""Yardsticks for a session's chance of reaching the goal.

With the same limits on the same wheel: the fair line, which no strategy
passes where every bet gives the house its edge, and the chances of two
plain ways to play one even chance, bold and flat.  All three are exact.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

from . import _engine
from .results import built
from .settings import Settings


@dataclass(frozen=True, slots=True)
class Yardsticks:
    """Three chances of reaching the goal under the same limits.

    Money is in cents, on the session's own lines: a session stops at the
    goal line (`session.goal_line`) or when its next stake does not fit
    above the floor (`session.floor`), and the table takes a stake on one
    chance as the live session does (rounded to a whole number).

    - `fair_ceiling`: max_loss / (goal + max_loss), between the lines.
      Where every bet loses on average (or breaks even on a fair wheel),
      the expected final balance is at most the start, and a strategy that
      ends at or above the floor reaches the goal at most this often: a
      ceiling for any strategy.  `subfair` says whether the session's own
      bets are such: with a base unit that is not a whole number of cents
      the simulator rounds each stake and each payout to cents on its own,
      and where that pays back more than the stake (base unit 0.005 stakes
      0.01 and pays 0.01 for each chance won) the fair line caps nothing.
    - `bold_play`: each spin stakes on one even chance the fewest whole
      base units whose win reaches the goal line; where that stake does not
      fit above the floor (or within the table's limit), the most units
      that do.  The session stops where that is no unit (or a stake that
      rounds to 0 cents).
    - `flat_play`: each spin stakes one base unit on one even chance (none
      when the table's limit is below it).

    An even chance wins 18 of 37 pockets (18 of 38 on the double-zero
    wheel).  `balances` is how many the two sessions were solved over.
    From a session in progress (`session.state`) the three start from its
    balance, with the same goal line and floor.  `error_bound` bounds the
    absolute error of the three chances; a chance below its own bound (its
    relative rounding and what underflow may lose) is reported as 0.0.
    """

    session: Settings
    fair_ceiling: float
    bold_play: float
    flat_play: float
    balances: int
    error_bound: float
    subfair: bool

    def __repr__(self) -> str:
        unfair = "" if self.subfair else ", not subfair"
        return (f"Yardsticks({self.session!r}: fair_ceiling={self.fair_ceiling:.6f}, "
                f"bold_play={self.bold_play:.6f}, flat_play={self.flat_play:.6f}, "
                f"error_bound={self.error_bound:.1e}{unfair})")


def yardsticks_of(session: Settings, **options: Any) -> Yardsticks:
    """The yardsticks of `session` (the options as `Session.yardsticks` takes them)."""
    return built(Yardsticks, _engine.yardsticks(session, **options), session=session)
