"""The package's results, each built from the engine's of the same names.

The engine declares each result's fields (its struct sequences); a result
type here takes them by name, beside what the package gives it (the
session, and a figure in a richer form where one reads better), and
derives the rest as properties.  A test holds the two lists of names
together."""

from __future__ import annotations

from typing import Any, TypeVar

R = TypeVar("R")


def built(cls: type[R], result: Any, **given: Any) -> R:
    """A `cls` of the engine's `result`, field by field by name; `given`
    adds fields of the package's own and takes the place of an engine's
    field it names (in its richer form)."""
    fields = {name: getattr(result, name) for name in type(result).__match_args__}
    return cls(**(fields | given))
