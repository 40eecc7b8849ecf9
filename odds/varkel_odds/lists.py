"""What the questions over many sessions (a ranking of chips, a map of goals
and loss limits) share: their lists read as the single values would be, and
a share of the progress for each solve."""

from __future__ import annotations

from collections.abc import Callable, Sequence
from typing import TypeVar

from .errors import ArgumentError, ArgumentTypeError, ArgumentValueError
from .settings import Number, Progress, Settings

S = TypeVar("S", bound=Settings)


def list_items(argument: str, values: Sequence[Number]) -> tuple[Number, ...]:
    """The items of a list argument (chips, goals, losses), not yet checked
    one by one: each goes through the session's check, as the single value
    would."""
    try:
        if isinstance(values, (str, bytes)):
            raise TypeError
        items = tuple(values)
    except TypeError:
        raise ArgumentTypeError(argument, f"must be a sequence of numbers, not {type(values).__name__}") from None
    if not items:
        raise ArgumentValueError(argument, "must not be empty")
    return items


def distinct(argument: str, items: tuple[Number, ...]) -> None:
    """Refuses an item equal to one before it: a list asks each value once
    (a ranking that rated a chip twice would show it twice).  The items
    are checked one by one first, so that each is a number."""
    seen: dict[Number, int] = {}
    for index, item in enumerate(items):
        first = seen.setdefault(item, index)  # numbers that are equal hash alike (1 and 1.0)
        if first != index:
            raise ArgumentValueError(argument, f"repeats item {first + 1} ({items[first]!r}): each value is asked "
                                     f"once", index=index)


def each_session(argument: str, setting: str, items: tuple[Number, ...],
                 make: Callable[[Number], S]) -> list[S]:
    """A session per item, each checked as `make` checks it; a fault of
    `setting` is told as one of item k of `argument`."""
    sessions = []
    for index, item in enumerate(items):
        try:
            sessions.append(make(item))
        except ArgumentError as e:
            if e.argument != setting:
                raise
            raise e.at(argument, index) from None
    return sessions


def before_play(function: str, state: object) -> None:
    """A ranking and a map are questions asked before a session is played."""
    if state is not None:
        raise ArgumentValueError("state", f"must be None: {function} is asked before a session starts")


def progress_part(progress: Progress | None, done: int, total: int) -> Progress | None:
    """The progress of one piece of `total`, `done` before it, as a share of the whole."""
    if progress is None:
        return None
    return lambda share: progress((done + share) / total)
