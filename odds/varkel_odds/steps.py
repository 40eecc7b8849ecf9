"""The progression in a player's words: the stakes of each step for a
session's base unit, as the engine's chain plays them, and which step a
stake seen at the table is."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import Literal, Unpack

from . import _engine
from .defaults import DEFAULT_MAX_MEMORY
from .errors import ArgumentError, ArgumentValueError
from .session import Number, Session, SessionOptions, session_of


@dataclass(frozen=True, slots=True)
class Step:
    """One step of the progression.  `stake_per_chance`: the money placed on
    each of the spin's three even chances (round(stake / 3, 2), as the live
    session places it); `stake`: the spin's whole stake, as the session
    books it; `plays_from`: the least balance that pays the stake above the
    floor, `above_floor` how far that is above the floor."""

    step: int
    stake_per_chance: float
    stake: float
    plays_from: float
    above_floor: float


@dataclass(frozen=True, slots=True)
class Progression:
    """The steps a session of `session`'s settings can play, from step 1
    (its state, if any, plays no part).  `next_refused_by` says why no
    session plays the step after the last: "floor" (no balance below the
    goal line pays its stake above the floor) or "table limit" (the table's
    limit refuses it).

    The step is that of the next spin: 1 at the start and after a win that
    reaches a new best balance; a spin that does not gain climbs one; a gain
    that stays below the best balance keeps it (in Conservative mode, lowers
    it to the least step whose stake covers the shortfall, when that stakes
    less).
    """

    session: Session
    steps: tuple[Step, ...]
    next_refused_by: Literal["floor", "table limit"]

    def steps_of_stake(self, stake_per_chance: Number) -> tuple[int, ...]:
        """The steps whose stake per chance is `stake_per_chance`, money
        rounded as round(x, 2) does: none, one, or (at base units below a
        cent) several that round alike."""
        try:
            _engine.check_argument("stake", stake_per_chance)
        except ArgumentError as e:
            raise type(e)("state", e.reason, part="stake") from None
        cents = round(stake_per_chance, 2)
        return tuple(s.step for s in self.steps if s.stake_per_chance == cents)

    def step_of_stake(self, stake_per_chance: Number) -> int:
        """The one step whose stake per chance is `stake_per_chance`.

        Raises ArgumentValueError (argument "state", part "stake") for a
        stake no step places, or one that several steps place alike (naming
        them)."""
        found = self.steps_of_stake(stake_per_chance)
        if len(found) == 1:
            return found[0]
        told = f"{round(stake_per_chance, 2):.2f} a chance"
        if not found:
            raise ArgumentValueError("state", f"{told} is the stake of no step", part="stake")
        raise ArgumentValueError("state", f"{told} is the stake of steps {_listed(found)}: give the step instead",
                                 part="stake")

    def __repr__(self) -> str:
        if not self.steps:
            return f"Progression({self.session!r}: no step plays)"
        first, last = self.steps[0], self.steps[-1]
        return (f"Progression({self.session!r}: {len(self.steps)} steps, {first.stake_per_chance:.2f} to "
                f"{last.stake_per_chance:.2f} a chance; the next refused by the {self.next_refused_by})")


def _listed(steps: Sequence[int]) -> str:
    """Two or more steps in words, the first few of a long list."""
    if len(steps) > 5:
        return f"{', '.join(map(str, steps[:5]))}, ... ({len(steps)} in all)"
    return f"{', '.join(map(str, steps[:-1]))} and {steps[-1]}"


def steps(
    base_unit: Number | Session,
    initial_balance: Number | None = None,
    goal: Number | None = None,
    max_loss: Number | None = None,
    *,
    max_memory: float = DEFAULT_MAX_MEMORY,
    **options: Unpack[SessionOptions],
) -> Progression:
    """The progression of a session: `steps(session)` or `steps(base_unit,
    initial_balance, goal, max_loss, **options)`.  Each step that some
    balance below the goal line can still play, with its stakes and the
    least balance that plays it, as the engine's chain holds them.

    max_memory: refused with SolveLimitError when the steps, held in
    Python, could need more bytes.  Raises ArgumentValueError or
    ArgumentTypeError naming a setting refused.
    """
    session = session_of("steps", base_unit, initial_balance, goal, max_loss, options)
    result = _engine.steps(session, max_memory=max_memory)
    rows = tuple(Step(*row) for row in result.steps)
    return Progression(session, rows, result.next_refused_by)
