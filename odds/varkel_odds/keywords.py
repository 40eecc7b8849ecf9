"""Keywords that were renamed: the old name goes on working for one release,
with a DeprecationWarning naming the new one."""

from __future__ import annotations

import functools
import warnings
from collections.abc import Callable
from typing import ParamSpec, TypeVar

_P = ParamSpec("_P")
_R = TypeVar("_R")


def renamed_keywords(**renamed: str) -> Callable[[Callable[_P, _R]], Callable[_P, _R]]:
    """A function whose keywords `old=new` were renamed: a call with `old`
    warns (DeprecationWarning) and is taken as one with `new`; both at once
    is a TypeError."""

    def decorate(function: Callable[_P, _R]) -> Callable[_P, _R]:
        @functools.wraps(function)
        def call(*args: _P.args, **kwargs: _P.kwargs) -> _R:
            for old, new in renamed.items():
                if old not in kwargs:
                    continue
                if new in kwargs:
                    raise TypeError(f"{function.__name__}() got {old}= and {new}=, its new name: give {new}= only")
                warnings.warn(f"{function.__name__}(): {old}= is deprecated, it is now called {new}=",
                              DeprecationWarning, stacklevel=2)
                kwargs[new] = kwargs.pop(old)
            return function(*args, **kwargs)

        call.renamed = tuple(renamed)  # type: ignore[attr-defined]  # the old names it still takes
        return call

    return decorate
