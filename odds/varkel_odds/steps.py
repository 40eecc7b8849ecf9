"""The progression in a player's words: the stakes of each step for a
session's base unit, as the engine's chain plays them, and which step a
stake seen at the table is."""

from __future__ import annotations

import warnings
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, Literal

from . import _engine
from .errors import ArgumentError, ArgumentValueError
from .results import built
from .settings import Number, Settings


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

    session: Settings
    steps: tuple[Step, ...]
    next_refused_by: Literal["floor", "table limit"]

    def steps_of(self, *, each: Number | None = None, total: Number | None = None) -> tuple[int, ...]:
        """The steps whose stake on one chance is `each`, or whose spin's
        whole stake is `total` (one of the two), money rounded as
        round(x, 2) does: none, one, or (at base units below a cent)
        several that round alike."""
        part, amount = _one_stake(each, total)
        try:
            _engine.check_argument("stake", amount)
        except ArgumentError as e:
            raise type(e)("state", e.reason, part=part) from None
        cents = round(amount, 2)
        return tuple(s.step for s in self.steps if (s.stake_per_chance if part == "each" else s.stake) == cents)

    def step_of(self, *, each: Number | None = None, total: Number | None = None) -> int:
        """The one step whose stake on one chance is `each`, or whose spin's
        whole stake is `total`.  Raises ArgumentValueError (argument
        "state", part "each" or "total") for a stake no step places, or one
        that several steps place alike (naming them)."""
        found = self.steps_of(each=each, total=total)
        if len(found) == 1:
            return found[0]
        part, amount = _one_stake(each, total)
        told = f"{round(amount, 2):.2f} {'a chance' if part == 'each' else 'in all'}"
        if not found:
            raise ArgumentValueError("state", f"{told} is the stake of no step", part=part)
        raise ArgumentValueError("state", f"{told} is the stake of steps {_listed(found)}: give the step instead",
                                 part=part)

    def steps_of_stake(self, stake_per_chance: Number) -> tuple[int, ...]:
        """Deprecated: steps_of(each=stake_per_chance)."""
        warnings.warn("steps_of_stake(x) is deprecated: ask steps_of(each=x), or steps_of(total=x) for a spin's "
                      "whole stake", DeprecationWarning, stacklevel=2)
        return self.steps_of(each=stake_per_chance)

    def step_of_stake(self, stake_per_chance: Number) -> int:
        """Deprecated: step_of(each=stake_per_chance)."""
        warnings.warn("step_of_stake(x) is deprecated: ask step_of(each=x), or step_of(total=x) for a spin's "
                      "whole stake", DeprecationWarning, stacklevel=2)
        return self.step_of(each=stake_per_chance)

    def __repr__(self) -> str:
        if not self.steps:
            return f"Progression({self.session!r}: no step plays)"
        first, last = self.steps[0], self.steps[-1]
        return (f"Progression({self.session!r}: {len(self.steps)} steps, {first.stake_per_chance:.2f} to "
                f"{last.stake_per_chance:.2f} a chance; the next refused by the {self.next_refused_by})")


def _one_stake(each: Number | None, total: Number | None) -> tuple[Literal["each", "total"], Number]:
    """Which stake was given, and its amount: exactly one of the two."""
    if each is not None and total is None:
        return "each", each
    if total is not None and each is None:
        return "total", total
    raise TypeError("give the stake on one chance as each= or the spin's whole stake as total=, one of them")


def _listed(steps: Sequence[int]) -> str:
    """Two or more steps in words, the first few of a long list."""
    if len(steps) > 5:
        return f"{', '.join(map(str, steps[:5]))}, ... ({len(steps)} in all)"
    return f"{', '.join(map(str, steps[:-1]))} and {steps[-1]}"


def progression_of(session: Settings, **options: Any) -> Progression:
    """The steps of `session` (the options as `Session.steps` takes them)."""
    result = _engine.steps(session, **options)
    return built(Progression, result, session=session, steps=tuple(Step(*row) for row in result.steps))
