"""The package's questions as module functions of the session's four numbers.

Each function makes the `Session` of its numbers and the options that are
settings (mode, wheel, max_bet_per_chance, state: a field of the session,
by its name), and asks the session's method of the same question with the
rest: `session_odds(0.5, 100, 20, 50, mode="conservative", threads=2)` is
`Session(0.5, 100, 20, 50, mode="conservative").odds(threads=2)`.  The
methods' docstrings describe each question's options.

For one release a call that passes a Session where a number goes (the old
`session_odds(session)`, `rank_base_units(chips, session)`,
`goal_map(session, goals, losses)`) is still asked of that session, with a
DeprecationWarning.
"""

from __future__ import annotations

import dataclasses
import functools
import inspect
import warnings
from collections.abc import Callable, Sequence
from typing import Any, ParamSpec, TypeVar

from .goal_map import GoalMap
from .length import SessionLength
from .lists import before_play, each_session, list_items
from .odds import SessionOdds
from .ranking import Ranking
from .risk import PotForRisk
from .sampling import SimulatedOdds
from .season import SeasonOutlook
from .session import Session
from .settings import Number, Settings
from .steps import Progression
from .systems import Systems
from .yardsticks import Yardsticks

P = ParamSpec("P")
R = TypeVar("R")

#: The settings a module function takes by keyword: the session's fields beside its four numbers.
SETTINGS = frozenset(field.name for field in dataclasses.fields(Settings)[4:] if field.init)


def _session(numbers: tuple[Number, Number, Number, Number], options: dict[str, Any]) -> Session:
    """The session of the four numbers and of the options that are its
    settings, which it takes out of `options`, leaving the question's."""
    settings = {name: options.pop(name) for name in SETTINGS & options.keys()}
    return Session(*numbers, **settings)


def _asks(method: str, old_position: int = 0) -> Callable[[Callable[P, R]], Callable[P, R]]:
    """A module function that asks the session's `method`: a keyword that
    is neither a setting nor the method's is refused in the function's
    name.  For one release the function still takes a Session at
    `old_position`: such a call is asked of that session's `method`, with
    the other arguments in their order, and warns (DeprecationWarning)."""
    asked = getattr(Session, method)
    taken = SETTINGS | inspect.signature(asked).parameters.keys() | set(getattr(asked, "renamed", ()))

    def decorate(function: Callable[P, R]) -> Callable[P, R]:
        known = taken | inspect.signature(function).parameters.keys()

        @functools.wraps(function)
        def call(*args: P.args, **kwargs: P.kwargs) -> R:
            unknown = next((name for name in kwargs if name not in known), None)
            if unknown is not None:
                raise TypeError(f"{function.__name__}() got an unexpected keyword argument {unknown!r}")
            given = args[old_position] if len(args) > old_position else None
            if not isinstance(given, Settings):
                return function(*args, **kwargs)
            warnings.warn(f"{function.__name__}() takes the session's four numbers: a Session is asked through "
                          f"its method, session.{method}(...)", DeprecationWarning, stacklevel=2)
            answer: R = getattr(given, method)(*args[:old_position], *args[old_position + 1:], **kwargs)
            return answer

        return call

    return decorate


@_asks("odds")
def session_odds(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                 **options: Any) -> SessionOdds:
    """The exact odds of a session: `Session(base_unit, initial_balance,
    goal, max_loss, **settings).odds(**limits)` (see `Session.odds`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).odds(**options)


@_asks("length")
def session_length(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                   **options: Any) -> SessionLength:
    """How many spins a session plays: `Session(...).length(...)` (see `Session.length`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).length(**options)


@_asks("yardsticks")
def yardsticks(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
               **options: Any) -> Yardsticks:
    """The yardsticks of a session's limits: `Session(...).yardsticks(...)` (see `Session.yardsticks`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).yardsticks(**options)


@_asks("simulate")
def simulate_odds(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                  **options: Any) -> SimulatedOdds:
    """Sessions on random spins: `Session(...).simulate(...)` (see `Session.simulate`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).simulate(**options)


@_asks("steps")
def steps(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
          **options: Any) -> Progression:
    """The progression's steps: `Session(...).steps(...)` (see `Session.steps`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).steps(**options)


@_asks("season")
def season_outlook(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                   **options: Any) -> SeasonOutlook:
    """A season from one pot: `Session(...).season(pot=..., sessions=...)` (see `Session.season`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).season(**options)


@_asks("pot_for")
def pot_for_risk(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                 **options: Any) -> PotForRisk:
    """The pot a risk of ruin needs: `Session(...).pot_for(risk, sessions, pot_goal)` (see `Session.pot_for`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).pot_for(**options)


@_asks("systems")
def compare_systems(base_unit: Number, initial_balance: Number, goal: Number, max_loss: Number,
                    **options: Any) -> Systems:
    """The betting systems beside Varkel on the same limits: `Session(...).systems(...)` (see `Session.systems`)."""
    return _session((base_unit, initial_balance, goal, max_loss), options).systems(**options)


@_asks("rank", old_position=1)
def rank_base_units(base_units: Sequence[Number], initial_balance: Number, goal: Number, max_loss: Number,
                    **options: Any) -> Ranking:
    """The chips rated by their exact chance of the goal, each as the base
    unit of a session of these settings: `Session(chip, initial_balance,
    goal, max_loss, **settings)`, asked as `Session.rank` asks it."""
    chips = list_items("base_units", base_units)
    before_play("a ranking", options.get("state"))
    # The session of the first chip; the ranking takes each in turn.
    session, = each_session("base_units", "base_unit", chips[:1],
                            lambda chip: _session((chip, initial_balance, goal, max_loss), options))
    return session.rank(chips, **options)


@_asks("map")
def goal_map(base_unit: Number, initial_balance: Number, goals: Sequence[Number], losses: Sequence[Number],
             **options: Any) -> GoalMap:
    """The chance of the goal and the expected loss over goals x loss
    limits, for a session of this base unit and bankroll: as `Session.map`
    asks it."""
    before_play("a map", options.get("state"))
    return _session((base_unit, initial_balance, 0, 0), options).map(goals, losses, **options)
