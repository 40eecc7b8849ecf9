"""One session of the strategy, as a value: its settings, checked once by
the engine, and every question of the package asked of it.

A figure printed beside another then cannot come from other settings: the
odds, the length, the yardsticks and the sampled sessions of one `Session`
all start where it starts (its `state`, when it is a session in progress).
"""

from __future__ import annotations

import dataclasses
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Literal, TypedDict

from . import _engine

if TYPE_CHECKING:
    from .length import SessionLength
    from .odds import SessionOdds
    from .sampling import SimulatedOdds
    from .season import SeasonOutlook
    from .goal_map import GoalMap
    from .ranking import Ranking
    from .steps import Progression
    from .yardsticks import Yardsticks

Mode = Literal["plain", "conservative"]
Wheel = Literal["single-zero", "double-zero"]
Number = int | float
#: A session in progress: its balance, its best balance so far, the step of its next spin.
State = tuple[Number, Number, int]
#: What a long piece of work reports now and then: the share done, 0.0 to 1.0, rising.
Progress = Callable[[float], object]


class SessionOptions(TypedDict, total=False):
    """The settings of a session beside its four numbers, as keywords."""

    mode: Mode
    wheel: Wheel
    max_bet_per_chance: Number | None
    state: State | None


@dataclass(frozen=True, slots=True)
class Session:
    """The settings of one session, checked when it is made.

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

    base_unit: Number
    initial_balance: Number
    goal: Number
    max_loss: Number
    mode: Mode = "plain"
    wheel: Wheel = "single-zero"
    max_bet_per_chance: Number | None = None
    state: State | None = None
    # The lines the session's own tests draw, as the engine's check found them.
    _lines: _engine.SessionLines = dataclasses.field(init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        if isinstance(self.state, list):
            object.__setattr__(self, "state", tuple(self.state))
        object.__setattr__(self, "_lines", _engine.check_session(self))

    def __repr__(self) -> str:
        options = "".join(f", {field.name}={getattr(self, field.name)!r}" for field in dataclasses.fields(self)[4:]
                          if field.init and getattr(self, field.name) != field.default)
        return f"Session({self.base_unit!r}, {self.initial_balance!r}, {self.goal!r}, {self.max_loss!r}{options})"

    def __str__(self) -> str:
        """The settings in words, and the state's: as the command line and
        the reprs print them."""
        in_progress = self.in_progress
        return self.describe() if in_progress is None else f"{self.describe()}; {in_progress}"

    def describe(self, *, goal_and_loss: bool = True) -> str:
        """The settings in words (every picture's title and every table's
        head says them so); `goal_and_loss=False` leaves out the two that a
        map of goals and loss limits spreads over its axes."""
        limit = "no table limit" if self.table_limit is None else f"table limit {self.table_limit}"
        amounts = f"base unit {self.base_unit}, bankroll {self.initial_balance}"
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
        of the settings read, and for a floor below zero."""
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

    def at(self, balance: Number, peak: Number, step: int | None = None, *, stake: Number | None = None) -> Session:
        """The same session, in progress at this balance, best balance and
        step: the step of the next spin (1 after a win that reaches a new
        best balance; `steps()` lists them), or, as `stake=`, the stake per
        chance that step places, where exactly one step places it (else
        ArgumentValueError, naming the steps it could be).  Checked as any
        state is, without solving anything."""
        if stake is not None and step is None:
            step = self.steps().step_of_stake(stake)
        elif step is None or stake is not None:
            raise TypeError("at() takes the step or stake=, one of them")
        return dataclasses.replace(self, state=(balance, peak, step))

    def from_start(self) -> Session:
        """The same session, from its start."""
        return dataclasses.replace(self, state=None)

    # The questions, asked of this session (see the functions of the same
    # names for their options).
    def odds(self, **options: object) -> SessionOdds:
        from .odds import session_odds
        return session_odds(self, **options)  # type: ignore[arg-type]

    def length(self, **options: object) -> SessionLength:
        from .length import session_length
        return session_length(self, **options)  # type: ignore[arg-type]

    def yardsticks(self, **options: object) -> Yardsticks:
        from .yardsticks import yardsticks
        return yardsticks(self, **options)  # type: ignore[arg-type]

    def simulate(self, **options: object) -> SimulatedOdds:
        from .sampling import simulate_odds
        return simulate_odds(self, **options)  # type: ignore[arg-type]

    def steps(self, **options: object) -> Progression:
        from .steps import steps
        return steps(self, **options)  # type: ignore[arg-type]

    def season(self, *, pot: Number, sessions: int | None, pot_goal: Number | None = None,
               **options: object) -> SeasonOutlook:
        from .season import season_outlook
        return season_outlook(self, pot=pot, sessions=sessions, pot_goal=pot_goal, **options)  # type: ignore[arg-type]

    def rank(self, base_units: Sequence[Number], **options: object) -> Ranking:
        from .ranking import rank_base_units
        return rank_base_units(base_units, self, **options)  # type: ignore[arg-type]

    def map(self, goals: Sequence[Number], losses: Sequence[Number], **options: object) -> GoalMap:
        from .goal_map import goal_map
        return goal_map(self, goals, losses, **options)  # type: ignore[arg-type]


def known_options(function: str, options: Mapping[str, object]) -> None:
    """Refuses a keyword that is not an option of `Session`."""
    unknown = [name for name in options if name not in SessionOptions.__annotations__]
    if unknown:
        raise TypeError(f"{function}() got an unexpected keyword argument {unknown[0]!r}")


def nothing_beside(function: str, settings: Mapping[str, object], options: Mapping[str, object]) -> None:
    """Refuses a setting given beside a Session: `settings`, the arguments
    that would hold the four numbers by their names (None where not given),
    and any option."""
    known_options(function, options)
    named = [name for name, value in settings.items() if value is not None] + list(options)
    if named:
        raise TypeError(f"{function}() takes a Session or the settings, not both (got a Session and {named[0]})")


def session_of(function: str, first: Number | Session, initial_balance: Number | None, goal: Number | None,
               max_loss: Number | None, options: Mapping[str, object]) -> Session:
    """The session a public function is asked about: a Session given as its
    first argument, or one made of the four settings and the options."""
    if isinstance(first, Session):
        nothing_beside(function, {"initial_balance": initial_balance, "goal": goal, "max_loss": max_loss}, options)
        return first
    known_options(function, options)
    for name, value in (("initial_balance", initial_balance), ("goal", goal), ("max_loss", max_loss)):
        if value is None:
            raise TypeError(f"{function}() missing required argument: {name!r}")
    assert initial_balance is not None and goal is not None and max_loss is not None
    return Session(first, initial_balance, goal, max_loss, **options)  # type: ignore[arg-type]
