"""A session's settings as a value: checked once by the engine, with the
lines the session's own tests draw and its words.  `Session` (session.py)
adds every question of the package to it; the question modules, which
sit between the two, see the settings alone.
"""

from __future__ import annotations

import dataclasses
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any, Literal, Self

from . import _engine

Mode = Literal["plain", "conservative"]
Wheel = Literal["single-zero", "double-zero"]
Number = int | float
#: A session in progress: its balance, its best balance so far, the step of its next spin.
State = tuple[Number, Number, int]
#: What a long piece of work reports now and then: the share done, 0.0 to 1.0, rising.
Progress = Callable[[float], object]


def setting(argument: str, help: str, label: str, default: Any = dataclasses.MISSING) -> Any:
    """A field of the settings with its words: `argument` as the command
    line names it (BASE, a position; --mode, an option), its one-line
    `help`, and the page's `label`."""
    return dataclasses.field(default=default, metadata={"argument": argument, "help": help, "label": label})


@dataclass(frozen=True, slots=True)
class Settings:
    """The settings of one session, checked when it is made: what every
    `Session` is, its questions aside.

    base_unit: the money of one unit of stake (above 0).  initial_balance:
    the bankroll.  goal: the profit at which the session stops (won at
    initial_balance + goal or above).  max_loss: the loss limit (a stake is
    played only when it leaves the balance at or above initial_balance -
    max_loss).  All four are ints or floats, money rounded as round(x, 2)
    does; the last three may be 0, none negative.

    mode: "plain" (the simulator's step rule) or "conservative" (a gaining
    spin below the best balance lowers the step to what covers the
    shortfall, when that stakes less, as the live session's Conservative
    mode does).  wheel: "single-zero" (37 pockets) or "double-zero" (38; the
    second zero also loses all three bets).  max_bet_per_chance: the table's
    limit for one chance, above 0 (None: no limit), tested as the live
    session tests it: the stake per chance rounded to a whole number.

    state: (balance, peak, step) of a session in progress, `peak` its best
    balance so far and `step` that of its next spin (None: from the start).
    A state the session cannot be in, or one at which it has already
    stopped, is refused: off the session's cents, below its floor, or at a
    step its step rule does not give there (at its best balance a session
    is at step 1; in plain mode, below it at step 2 or above).

    The lines (`goal_line`, `floor`, `start_balance`, `last_step`,
    `table_step`) are the engine's, drawn by the simulator's own tests in
    floating point: 0.1 + 0.2 is above 0.3 there, so the goal line of a
    bankroll of 0.1 and a goal of 0.2 is 0.31.  `line_notes()` says where a
    line differs from the decimal sum.

    Raises ArgumentValueError or ArgumentTypeError (a ValueError or a
    TypeError) naming the setting refused; SolveLimitError for a base unit
    so small that the stake would climb past every step the engine holds,
    when a state asks for the session's chain.
    """

    # Each setting's words for the faces: the command line's argument and its
    # help, the page's label.  The faces read the settings from these and
    # from the types (a Literal is a choice of words, Number | None a number
    # that may be left out), so a new setting is declared here alone.
    base_unit: Number = setting("BASE", "the base unit: the money of one unit of stake", "Base unit")
    initial_balance: Number = setting("INITIAL", "the balance at the start", "Bankroll")
    goal: Number = setting("GOAL", "the profit to stop at: won at INITIAL + GOAL or above", "Goal (profit)")
    max_loss: Number = setting("MAX_LOSS", "the loss limit: no stake goes below INITIAL - MAX_LOSS", "Loss limit")
    mode: Mode = setting("--mode", "plain (default) or conservative: recovers at a lower step", "Mode",
                         default="plain")
    wheel: Wheel = setting("--wheel", "single-zero (default, 37 pockets) or double-zero (38)", "Wheel",
                           default="single-zero")
    max_bet_per_chance: Number | None = setting("--max-bet", "the table's limit for one chance (default: none)",
                                                "Table limit a chance", default=None)
    state: State | None = setting("--from", "a session in progress: balance, best balance, the next spin's step",
                                  "A session in progress", default=None)
    # The lines the session's own tests draw, as the engine's check found them.
    _lines: _engine.SessionLines = dataclasses.field(init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        if isinstance(self.state, list):
            object.__setattr__(self, "state", tuple(self.state))
        object.__setattr__(self, "_lines", _engine.check_session(self))

    def __repr__(self) -> str:
        options = "".join(f", {field.name}={getattr(self, field.name)!r}" for field in dataclasses.fields(self)[4:]
                          if field.init and getattr(self, field.name) != field.default)
        return f"{type(self).__name__}({self.base_unit!r}, {self.initial_balance!r}, {self.goal!r}, {self.max_loss!r}{options})"

    def __str__(self) -> str:
        """The settings in words, and the state's: as the command line and
        the reprs print them."""
        in_progress = self.in_progress
        return self.describe() if in_progress is None else f"{self.describe()}; {in_progress}"

    def describe(self, *, goal_and_loss: bool = True, base_unit: bool = True) -> str:
        """The settings in words (every picture's title and every table's
        head says them so); `goal_and_loss=False` leaves out the two that a
        map of goals and loss limits spreads over its axes, and
        `base_unit=False` the one a ranking of chips spreads over its rows."""
        limit = "no table limit" if self.table_limit is None else f"table limit {self.table_limit}"
        amounts = f"base unit {self.base_unit}, " if base_unit else ""
        amounts += f"bankroll {self.initial_balance}"
        if goal_and_loss:
            amounts += f", goal +{self.goal}, loss limit {self.max_loss}"
        return f"{amounts} ({self.mode} mode, {self.wheel} wheel, {limit})"

    @property
    def table_limit(self) -> str | None:
        """The table's limit in words ("5 a chance"; None without one): as
        the settings' words and the steps' table name it."""
        return None if self.max_bet_per_chance is None else f"{self.max_bet_per_chance} a chance"

    @property
    def in_progress(self) -> str | None:
        """The state in words (None from the start)."""
        if self.state is None:
            return None
        balance, peak, step = self.state
        return f"from a session in progress at balance {balance:.2f}, best balance so far {peak:.2f}, step {step}"

    def line_notes(self) -> list[str]:
        """A short clause for each line that is not what the decimal sums
        of the settings read, for a floor below zero, and for a session
        whose first stake does not fit above its floor."""
        lines = self._lines
        notes = []
        for name, line, decimal, sign, amount in (
                ("goal line", lines.goal_line, lines.goal_sum, "+", self.goal),
                ("floor", lines.floor, lines.floor_sum, "-", self.max_loss)):
            if line != decimal:
                notes.append(f"{name} {line:.2f}: {round(self.initial_balance, 2)} {sign} {round(amount, 2)} is "
                             f"compared in floating point, as the host's simulator compares it")
        if lines.floor < 0:
            notes.append("the floor is below zero: the session may stake money beyond the bankroll")
        if self.state is None and self.stop_at(lines.start, 1) == "loss_limit":
            notes.append(f"the first stake, {lines.first_stake:.2f}, does not fit above the floor {lines.floor:.2f}: "
                         f"no spin is played")
        return notes

    @property
    def start_balance(self) -> float:
        """The balance the figures start from: the state's, or the bankroll."""
        return self._lines.start

    @property
    def goal_line(self) -> float:
        """The least balance at which the session is won: the least at or
        above initial_balance + goal, the sum in floating point."""
        return self._lines.goal_line

    @property
    def floor(self) -> float:
        """The least balance a stake may leave: the least that pays a step's
        stake above initial_balance - max_loss, as the simulator's test
        compares them in floating point, less that stake."""
        return self._lines.floor

    @property
    def last_step(self) -> int | None:
        """The highest step at which the session can still play a spin (0:
        none; None where its stake would climb past every step the engine
        holds)."""
        return self._lines.last_step

    @property
    def table_step(self) -> int | None:
        """The step at which the table's limit stops the session (its stake
        per chance, rounded to a whole number, over the limit), where it
        stops any; None otherwise."""
        return self._lines.table_step

    def stop_at(self, balance: Number, step: int) -> Literal["goal", "loss_limit", "table_limit"] | None:
        """Why the session stops before a spin at this balance (a whole
        number of cents) and step: the loop's tests in the simulator's
        order (the stake fits above the floor, the balance is below the
        goal line, the table takes the stake); None when it plays."""
        return _engine.stop_at(self, balance=balance, step=step)

    def from_start(self) -> Self:
        """The same session, from its start."""
        return dataclasses.replace(self, state=None)
