"""The betting systems players compare, solved exactly on the session's own
limits: their result, and how the engine is asked."""

from __future__ import annotations

import dataclasses
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, Literal

from . import _engine
from .errors import ArgumentError, SolveLimitError
from .ranking import dominating
from .results import built
from .settings import Settings

SystemName = Literal["flat", "martingale", "dalembert", "fibonacci", "oscars-grind", "bold", "varkel"]
#: Every system, as a player names it.
SYSTEMS: tuple[SystemName, ...] = ("flat", "martingale", "dalembert", "fibonacci", "oscars-grind", "bold", "varkel")
#: The systems whose stakes are whole base units, each a whole number of cents.
UNIT_SYSTEMS: tuple[SystemName, ...] = SYSTEMS[:5]


@dataclass(frozen=True, slots=True)
class SystemRow:
    """One system's exact figures under the session's limits: the chance of
    the goal, of stopping at the floor and at the table's limit, what a
    session costs (its expected final balance and loss, that loss's share
    of the money it stakes) and its expected spins, each within its error
    bound (`error_bound` of the chances, `spins_error_bound` of the spins;
    `states` counts the states its chain was solved over).
    `dominated_by`: a system that does at least as well on both the chance
    and the expected loss and better on one (of those, the one that loses
    least), else None."""

    name: SystemName
    p_goal: float
    p_floor: float
    p_table_limit: float
    expected_final_balance: float
    expected_loss: float
    loss_share: float
    expected_staked: float
    expected_spins: float
    error_bound: float
    spins_error_bound: float
    states: int
    dominated_by: SystemName | None = None


@dataclass(frozen=True, slots=True)
class Systems:
    """The betting systems on one even chance (red) beside Varkel, each on
    the session's own base unit, bankroll, goal, loss limit, wheel and
    table limit, from its start.

    The rules of every system: a stake of u units is the money round(u *
    base_unit, 2); the next spin is played while balance >= (initial_balance
    - max_loss) + stake and balance < initial_balance + goal (the sums in
    floating point, as the simulator forms them) and, with a table limit,
    while the stake is at most the limit (in money, to the cent); else the
    session stops, at the goal, at the floor or at the table's limit.  A
    win adds the stake, a loss takes it; a zero loses.  The systems, stakes
    in units: `flat` 1 every spin; `martingale` 1, doubled after a loss, 1
    after a win; `dalembert` 1, one more after a loss, one less after a win
    (never below 1); `fibonacci` 1, 1, 2, 3, 5, ... one up the sequence after
    a loss, two down after a win (never below the first); `oscars-grind` a
    cycle that aims at one unit of profit, its bet one more after a win
    (never past what finishes the cycle), the same after a loss; `bold` the
    yardsticks' bold play (the fewest units whose win reaches the goal line,
    its stake tested as the live session tests it); `varkel` the session's
    own solve, in its mode (the one row the mode changes).

    `rows`: each system that answered, from the highest chance of the goal
    down, marked where another dominates it.  `refused`: each system its
    limits refused (`SolveLimitError` with the figure that lets it through),
    or that the base unit cannot play (`ArgumentError`: the five systems of
    whole units where a unit is not a whole number of cents), by name; the
    others still answer.  `fair_ceiling` and `subfair`: the fair line
    between the goal line and the floor, and whether it caps any system
    here (see `Yardsticks`).
    """

    session: Settings
    rows: tuple[SystemRow, ...]
    refused: tuple[tuple[SystemName, SolveLimitError | ArgumentError], ...]
    fair_ceiling: float
    subfair: bool

    def row(self, name: SystemName) -> SystemRow:
        """The row of the system `name` (KeyError where it was refused)."""
        for row in self.rows:
            if row.name == name:
                return row
        raise KeyError(f"no row for {name!r}" + (" (refused)" if any(n == name for n, _ in self.refused) else ""))

    def __repr__(self) -> str:
        rows = ", ".join(f"{row.name} {row.p_goal:.6f}" for row in self.rows)
        refused = "".join(f"; {name} refused" for name, _ in self.refused)
        return f"Systems({self.session!r}: fair_ceiling={self.fair_ceiling:.6f}; p_goal: {rows}{refused})"


def _loss_error(row: SystemRow, session: Settings) -> float:
    """A bound on the error of a row's expected loss, as the ranking takes
    it: each chance's, as money at the largest balance a session ends at
    (below the goal line by less than a stake that fits above the floor)."""
    largest = max(abs(session.floor), abs(2 * session.goal_line - session.floor), abs(session.start_balance))
    return row.error_bound * largest


def systems_of(session: Settings, names: Sequence[SystemName] | None = None, **limits: Any) -> Systems:
    """The systems `names` (None: every one) beside each other, on
    `session`'s limits (the limits as `Session.systems` takes them)."""
    try:
        answers = _engine.systems(session, names=names, **limits)
        unplayable: tuple[tuple[SystemName, SolveLimitError | ArgumentError], ...] = ()
    except ArgumentError as e:
        # A base unit of no whole number of cents stakes no whole units: the
        # other systems still answer.
        if e.argument != "base_unit":
            raise
        asked = SYSTEMS if names is None else tuple(names)
        unplayable = tuple((name, e) for name in asked if name in UNIT_SYSTEMS)
        answers = _engine.systems(session, names=[name for name in asked if name not in UNIT_SYSTEMS], **limits)
    rows = [built(SystemRow, answer, dominated_by=None) for answer in answers if isinstance(answer, _engine.SystemRow)]
    refused = tuple((answer.name, SolveLimitError(answer.limit, answer.needed, answer.allowed, answer.what,
                                                  answer.at_least))
                    for answer in answers if isinstance(answer, _engine.SystemRefused))
    by = dominating([(row.p_goal, row.error_bound, row.expected_loss, _loss_error(row, session)) for row in rows])
    rows = [dataclasses.replace(row, dominated_by=None if k is None else rows[k].name) for row, k in zip(rows, by)]
    ranked = tuple(sorted(rows, key=lambda row: -row.p_goal))
    line = _engine.fair_line(session)
    return Systems(session, ranked, unplayable + refused, line.fair_ceiling, line.subfair)
