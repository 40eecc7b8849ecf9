"""Yardsticks for a session's chance of reaching the goal.

With the same limits on the same wheel: the chance no strategy can pass, and
the chances of two plain ways to play one even chance, bold and flat.  All
three are exact.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING

from . import _engine

if TYPE_CHECKING:
    from . import Number, Wheel

#: The operations the two one-chance sessions' solves may take together
#: before SolveLimitError: about a second.
DEFAULT_MAX_WORK = 3e8


@dataclass(frozen=True, slots=True)
class Yardsticks:
    """Three chances of reaching the goal under the same limits.

    Money is in cents, rounded as the simulator rounds: a session stops at
    the goal line (balance >= initial + goal) or when its next stake does not
    fit above the floor (initial - max_loss).

    - `fair_ceiling`: max_loss / (goal + max_loss).  Every bet on the wheel
      loses on average (or breaks even on a fair one), so the expected final
      balance is at most the start, and a strategy that ends at or above the
      floor reaches the goal at most this often.
    - `bold_play`: each spin stakes on one even chance the fewest whole
      base units whose win reaches the goal line; where that stake does not
      fit above the floor (or within the table's limit), the most units
      that do.  The session stops where that is no unit (or a stake that
      rounds to 0 cents).
    - `flat_play`: each spin stakes one base unit on one even chance (none
      when the table's limit is below it).

    An even chance wins 18 of 37 pockets (18 of 38 on the double-zero
    wheel).  `balances` is how many the two sessions were solved over.
    `error_bound` bounds the absolute error of the three chances; a chance
    below its own bound (its relative rounding and what underflow may lose)
    is reported as 0.0.
    """

    initial_balance: Number
    goal: Number
    max_loss: Number
    base_unit: Number
    max_bet_per_chance: Number | None
    wheel: Wheel
    fair_ceiling: float
    bold_play: float
    flat_play: float
    balances: int
    error_bound: float

    def __repr__(self) -> str:
        limit = "" if self.max_bet_per_chance is None else f", max_bet_per_chance={self.max_bet_per_chance!r}"
        return (f"Yardsticks(initial_balance={self.initial_balance!r}, goal={self.goal!r}, "
                f"max_loss={self.max_loss!r}, base_unit={self.base_unit!r}{limit}, wheel={self.wheel!r}: "
                f"fair_ceiling={self.fair_ceiling:.6f}, bold_play={self.bold_play:.6f}, "
                f"flat_play={self.flat_play:.6f}, error_bound={self.error_bound:.1e})")


def yardsticks(
    initial_balance: Number,
    goal: Number,
    max_loss: Number,
    *,
    base_unit: Number,
    max_bet_per_chance: Number | None = None,
    wheel: Wheel = "single-zero",
    max_work: float = DEFAULT_MAX_WORK,
) -> Yardsticks:
    """The three yardsticks of these limits (see `Yardsticks`).  Arguments
    are checked as `session_odds` checks them, and a base unit it refuses is
    refused here alike.  SolveLimitError when a one-chance session would
    cover more than 1,000,000 balances, or when solving the two sessions
    takes more than `max_work` operations (counted as they go: some 3e8 a
    second).  Ctrl-C stops a long one."""
    fair, bold, flat, error_bound, balances = _engine.yardsticks(
        base_unit, initial_balance, goal, max_loss, max_bet_per_chance, wheel, max_work)
    return Yardsticks(
        initial_balance=initial_balance,
        goal=goal,
        max_loss=max_loss,
        base_unit=base_unit,
        max_bet_per_chance=max_bet_per_chance,
        wheel=wheel,
        fair_ceiling=fair,
        bold_play=bold,
        flat_play=flat,
        balances=balances,
        error_bound=error_bound,
    )
