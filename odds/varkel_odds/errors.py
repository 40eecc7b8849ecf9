"""The errors of varkel_odds, as data: each knows what it is about, so that a
caller (the command line) can say it in its own words without reading the
message.

The engine raises them; they live here, in plain Python, so that they pickle,
type-check and read like any other exception.
"""

from __future__ import annotations

import math


class ArgumentError(Exception):
    """An argument refused.

    `argument` is its name in the API (`base_unit`, `state`, `goals`, ...);
    `index` the position of the item refused when the argument is a list
    (chips, goals, losses, quantiles, results), else None; `part` the part
    of a state refused ("balance", "peak" or "step"), else None; `inner` the
    position within the item when the item is a list itself (a session's
    balances in `results`: `results[2][41]`), else None; `reason` the
    message without the argument's name ("must be a positive number, not 0").
    """

    def __init__(self, argument: str, reason: str, index: int | None = None, part: str | None = None,
                 inner: int | None = None) -> None:
        where = argument if index is None else f"{argument}[{index}]"
        if inner is not None:
            where += f"[{inner}]"
        if part is not None:
            where += f"'s {part}"
        super().__init__(f"{where} {reason}")
        self.argument = argument
        self.reason = reason
        self.index = index
        self.part = part
        self.inner = inner

    def __reduce__(self) -> tuple[type[ArgumentError], tuple[str, str, int | None, str | None, int | None]]:
        return type(self), (self.argument, self.reason, self.index, self.part, self.inner)

    def at(self, argument: str, index: int) -> ArgumentError:
        """The same fault, as item `index` of the list `argument`."""
        return type(self)(argument, self.reason, index, self.part)


class ArgumentValueError(ArgumentError, ValueError):
    """An argument of the right type with a value refused."""


class ArgumentTypeError(ArgumentError, TypeError):
    """An argument of a type refused."""


#: The argument that sets each limit.
LIMIT_ARGUMENTS = {"states": "max_states", "memory": "max_memory", "spins": "max_spins",
                   "sampled_spins": "max_sampled_spins", "operations": "max_operations"}


def rounded_up(x: float) -> str:
    """`x` to four significant digits, rounded up: a limit raised to the
    figure read back from this text lets the work through."""
    text = f"{x:.4g}"
    if float(text) < x and math.isfinite(x) and x > 0:
        step = 10.0 ** (math.floor(math.log10(x)) - 3)
        units = math.floor(x / step)
        while float(text := f"{units * step:.4g}") < x:
            units += 1
    return text


class SolveLimitError(ValueError):
    """Work refused because it would pass a limit.

    `limit` names it: "states" (`max_states`), "memory" (`max_memory`),
    "spins" (`simulate_odds`'s `max_spins`), "sampled_spins"
    (`session_length`'s `max_sampled_spins`, for its sampled figures),
    "operations" (`yardsticks`' `max_operations`) or "steps" (a stake that
    would climb past every step the engine holds; no argument raises it).
    `needed` is what the work needs, so that a retry with the limit raised to
    it goes through the first time, `allowed` what the limit allowed, and
    `what` the need in words ("the solve would visit up to 9.529e+04
    states"; for "steps", what is wrong with the base unit).  `at_least`:
    `needed` is only what was known when the limit was met (the spins or the
    operations spent as the work went, a solve's tables by step alone): the
    work needs more.  `estimate`: `needed` is an estimate (the spins of
    sessions whose mean is known only from sessions played first), which
    the work may pass.
    """

    def __init__(self, limit: str, needed: float, allowed: float, what: str, at_least: bool = False,
                 estimate: bool = False) -> None:
        self.limit = limit
        self.needed = needed
        self.allowed = allowed
        self.what = what
        self.at_least = at_least
        self.estimate = estimate
        super().__init__(self.told())

    def __reduce__(self) -> tuple[type[SolveLimitError], tuple[str, float, float, str, bool, bool]]:
        return type(self), (self.limit, self.needed, self.allowed, self.what, self.at_least, self.estimate)

    def told(self, option: str | None = None) -> str:
        """The message, naming the limit as `option` does ("--max-states";
        for "steps", the base unit's name) or, without one, as the API does
        ("max_states=")."""
        argument = LIMIT_ARGUMENTS.get(self.limit)
        if argument is None:
            # A base unit too small: the need is the base unit's.
            return f"{option or 'base_unit'} {self.what}"
        name = argument if option is None else option
        given = f"{name}={self.allowed:g}" if option is None else f"{name} {self.allowed:g}"
        if self.at_least:
            return f"{self.what}, more than {given} allows; raise {name} past {rounded_up(self.needed)} to go on"
        if self.estimate:
            return (f"{self.what}, more than {given} allows; raise {name} to some {rounded_up(self.needed)} "
                    f"(an estimate) to go on")
        return f"{self.what}, more than {given} allows; raise {name} to {rounded_up(self.needed)} to go on"
