"""One session of the strategy, as a value: its settings, checked once by
the engine, and every question of the package asked of it.

A figure printed beside another then cannot come from other settings: the
odds, the length, the yardsticks and the sampled sessions of one `Session`
all start where it starts (its `state`, when it is a session in progress).
"""

from __future__ import annotations

import dataclasses
from collections.abc import Callable, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Literal, TypedDict

from . import _engine

if TYPE_CHECKING:
    from .length import SessionLength
    from .odds import SessionOdds
    from .sampling import SimulatedOdds
    from .season import SeasonOutlook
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
    stopped, is refused.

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

    def __post_init__(self) -> None:
        if isinstance(self.state, list):
            object.__setattr__(self, "state", tuple(self.state))
        _engine.check_session(self)

    def __repr__(self) -> str:
        options = "".join(f", {field.name}={getattr(self, field.name)!r}" for field in dataclasses.fields(self)[4:]
                          if getattr(self, field.name) != field.default)
        return f"Session({self.base_unit!r}, {self.initial_balance!r}, {self.goal!r}, {self.max_loss!r}{options})"

    def __str__(self) -> str:
        """The settings in words, as the command line and the pictures print them."""
        limit = "no table limit" if self.max_bet_per_chance is None else \
            f"table limit {self.max_bet_per_chance} a chance"
        text = (f"base unit {self.base_unit}, bankroll {self.initial_balance}, goal +{self.goal}, "
                f"loss limit {self.max_loss} ({self.mode} mode, {self.wheel} wheel, {limit})")
        if self.state is not None:
            balance, peak, step = self.state
            text += f"; from a session in progress at balance {balance}, best balance so far {peak}, step {step}"
        return text

    @property
    def start_balance(self) -> float:
        """The balance the figures start from: the state's, or the bankroll."""
        return round(self.initial_balance, 2) if self.state is None else round(self.state[0], 2)

    @property
    def goal_line(self) -> float:
        """The balance at or above which the session is won."""
        return round(self.initial_balance, 2) + round(self.goal, 2)

    @property
    def floor(self) -> float:
        """The least balance a stake may leave: the loss limit's line."""
        return round(self.initial_balance, 2) - round(self.max_loss, 2)

    def at(self, balance: Number, peak: Number, step: int | None = None, *, stake: Number | None = None) -> Session:
        """The same session, in progress at this balance, best balance and
        step: the step of the next spin (1 after a win that reaches a new
        best balance; `steps()` lists them), or, as `stake=`, the stake per
        chance that step places, where exactly one step places it (else
        ArgumentValueError, naming the steps it could be)."""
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


def session_of(function: str, first: Number | Session, initial_balance: Number | None, goal: Number | None,
               max_loss: Number | None, options: Mapping[str, object]) -> Session:
    """The session a public function is asked about: a Session given as its
    first argument, or one made of the four settings and the options."""
    unknown = [name for name in options if name not in SessionOptions.__annotations__]
    if unknown:
        raise TypeError(f"{function}() got an unexpected keyword argument {unknown[0]!r}")
    if isinstance(first, Session):
        given = [name for name, value in (("initial_balance", initial_balance), ("goal", goal),
                                          ("max_loss", max_loss)) if value is not None] + list(options)
        if given:
            raise TypeError(f"{function}() takes a Session or the settings, not both (got a Session and {given[0]})")
        return first
    for name, value in (("initial_balance", initial_balance), ("goal", goal), ("max_loss", max_loss)):
        if value is None:
            raise TypeError(f"{function}() missing required argument: {name!r}")
    assert initial_balance is not None and goal is not None and max_loss is not None
    return Session(first, initial_balance, goal, max_loss, **options)  # type: ignore[arg-type]
