"""What a player types, read into the package's values: numbers, lists of
numbers, a season's sessions, a chance, a choice of words.  The command line
and the planner's page read every text through here, so that the two read
alike; what a value may be is the package's to say, and each value read
goes to its check.

The numbers are written as the API's documentation writes them: ASCII
digits with an optional sign, decimal point and exponent (100, -5, 0.5, .5,
1e12, 2.5E-3).  Digits alone are an int, the rest a float, as Python reads
such literals; nothing else is a number here (no spaces, underscores,
other scripts' digits, inf or nan).
"""

from __future__ import annotations

import math
import re
import typing
from collections.abc import Sequence
from decimal import Decimal, InvalidOperation
from fractions import Fraction

# Messages quote at most this much of what was typed.
LONGEST_QUOTE = 40
# A list given as a range holds at most this many values.
MOST_VALUES = 10_000

NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
WHOLE = re.compile(r"[+-]?[0-9]+")
# The word for a season without a count of sessions: until ruin or the pot goal.
UNTIL = "until"


class Unreadable(ValueError):
    """A text that is not what was asked for; the message says what was
    typed and what is read there."""


def quoted(text: str) -> str:
    """`text` quoted for a message (spaces and unusual characters shown),
    cut when long."""
    if len(text) > LONGEST_QUOTE:
        text = text[:LONGEST_QUOTE - 3] + "..."
    return repr(text)


def number(text: str) -> int | float:
    """The int or float the text writes; a float too large is infinite, as
    Python's literal would be, and the API refuses it."""
    if WHOLE.fullmatch(text):
        # Through Decimal: int() refuses texts of more than 4,300 digits,
        # which the API refuses better, by their size.
        return int(Decimal(text))
    if NUMBER.fullmatch(text):
        return float(text)
    raise Unreadable(f"not a number: {quoted(text)}")


def _exact(text: str) -> Fraction:
    """The exact value of a range's end or step."""
    number(text)
    try:
        value: Decimal | None = Decimal(text)
    except InvalidOperation:  # an exponent past even Decimal's reach
        value = None
    # No range of money goes past these, and exact values there would only cost time.
    if value is None or value and not -1000 <= value.adjusted() <= 1000:
        raise Unreadable(f"a range's numbers lie within 1e-1000 and 1e1000: {quoted(text)}")
    return Fraction(value)


def _plain(value: Fraction) -> int | float:
    """A value of a range as the list form would read it: whole values as
    ints, the rest floats (infinite past a float's reach)."""
    if value.denominator == 1:
        return value.numerator
    try:
        return float(value)
    except OverflowError:
        return math.inf


def numbers(text: str) -> list[int | float]:
    """"A,B,C" or a range "FIRST:LAST:STEP": FIRST, FIRST + STEP, ... up to
    LAST and never past it, the steps taken exactly."""
    if text.count(":") == 2:
        first, last, step = map(_exact, text.split(":"))
        if step <= 0 or last < first:
            raise Unreadable(f"not a rising range: {quoted(text)}")
        count = math.floor((last - first) / step) + 1
        if count > MOST_VALUES:
            raise Unreadable(f"more than {MOST_VALUES:,} values in {quoted(text)}")
        return [_plain(first + k * step) for k in range(count)]
    items = text.split(",")
    if any(not item for item in items):
        raise Unreadable(f"an empty item in {quoted(text)}")
    return [number(item) for item in items]


def sessions(text: str) -> int | None:
    """A season's sessions: a whole number (the API says which it takes), or
    "until" in any case (until ruin or the pot goal: None)."""
    if text.strip().lower() == UNTIL:
        return None
    if WHOLE.fullmatch(text):
        return int(Decimal(text))
    raise Unreadable(f"a whole number or {UNTIL!r}, not {quoted(text)}")


def chance(text: str) -> int | float:
    """A chance as a share (0.05) or in percent (5%)."""
    if text.endswith("%"):
        value = number(text[:-1].rstrip())
        return value / 100
    return number(text)


def choice(text: str, words: Sequence[str]) -> str:
    """One of `words`, typed in any case; any other text as it was typed,
    for the API's check to refuse by its own words."""
    folded = text.strip().casefold()
    return next((word for word in words if word.casefold() == folded), text)


def choices(annotation: object) -> tuple[str, ...] | None:
    """The words a setting's type allows (a Literal of texts), else None."""
    if typing.get_origin(annotation) is typing.Literal:
        return tuple(str(word) for word in typing.get_args(annotation))
    return None


def results(text: str) -> tuple[list[int | float] | list[list[int | float]], list[int]]:
    """Sessions played, as a CSV's text: a line a session, blank lines and
    lines that start with # left out.  Every line one number: final
    balances; else each line a session's balances, spin by spin.  Returns
    the results as the package takes them, and the text's line of each."""
    rows: list[list[int | float]] = []
    lines = []
    for at, line in enumerate(text.splitlines(), start=1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        try:
            rows.append([number(value.strip()) for value in line.split(",")])
        except Unreadable as e:
            raise Unreadable(f"line {at}: {e}") from None
        lines.append(at)
    if all(len(row) == 1 for row in rows):
        return [row[0] for row in rows], lines
    return rows, lines


def where_in_results(lines: Sequence[int], index: int, inner: int | None) -> str:
    """A result refused by its place (`results[index][inner]`), as its line
    of the text and its balance on it."""
    where = f"line {lines[index]}" if index < len(lines) else f"item {index + 1}"
    return where if inner is None else f"{where}, balance {inner + 1}"


def setting(annotation: object, text: str) -> object:
    """A setting's value from its text, by the setting's type: a choice of
    words, or a number."""
    words = choices(annotation)
    return number(text) if words is None else choice(text, words)


def as_typed(reason: str, value: object, text: str) -> str:
    """A refusal's reason with the value shown as it was typed: the check
    says "not -5.0" of the float it was given, the player typed "-5.00"."""
    if not isinstance(value, float):  # an int reads as typed already, but for its sign and zeros
        return reason
    shown = f", not {value!r}"
    return reason[:-len(shown)] + f", not {text}" if reason.endswith(shown) and text.strip() else reason
