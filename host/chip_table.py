"""The stand-in table's felt: chips, the double button and what stands where.

A real table remembers the chip selected last; a click on a chance adds that
chip's value to the stake standing there, and the double button doubles every
stake on the table at once.  `ChipTable` does the same and checks what it is
asked to do: a chip the table does not have, or a click on a chance before
any chip was selected, raises instead of being ignored.

Money is exact: every amount is read as `Decimal(str(value))`, the way the
host reads a chip's label, so that a test can compare a stake with the amount
it expects without float error.

The one table of the stand-in host is `virtual_table.TABLE.bets`; the host
functions `Rondivo.click_at_base_unit`, `Rondivo.click_on_*` and
`Rondivo.click_at_double` act on it.

API (all amounts are `Decimal`):

    select(chip, chips=None)   selects `chip`; with `chips`, it must equal one of them
    place(chance)              one click on `chance` with the selected chip
    double()                   one press of the double button
    stake(chance)              what stands on `chance` (0 when nothing does)
    standing()                 {chance: stake} of every chance with a stake
    total()                    the sum of all stakes
    clear()                    takes every stake off and forgets the selected chip
    selected                   the selected chip, or None
    chip_selections, chance_clicks, double_presses   counters since `clear()`
    clicks                     chance clicks plus double presses: what a player clicks
"""

from __future__ import annotations

from decimal import Decimal

# The six even chances, by the strategy's names.  The host's click actions
# for the halves are `click_on_first_half` ("low", 1-18) and
# `click_on_second_half` ("high", 19-36).
CHANCES = ("red", "black", "even", "odd", "low", "high")


def money(value) -> Decimal:
    """The exact amount that `value` stands for (its decimal text)."""
    if isinstance(value, Decimal):
        return value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"not an amount of money: {value!r}")
    return Decimal(str(value))


class ChipTable:
    def __init__(self) -> None:
        self.clear()

    def clear(self) -> None:
        self.selected: Decimal | None = None
        self._stakes: dict[str, Decimal] = {}
        self.chip_selections = 0
        self.chance_clicks = 0
        self.double_presses = 0

    def select(self, chip, chips=None) -> None:
        value = money(chip)
        if not value > 0:
            raise ValueError(f"a chip must be worth more than 0, not {chip!r}")
        if chips is not None and not any(value == money(c) for c in chips):
            raise ValueError(f"the table has no chip of {chip!r} (chips: {list(chips)!r})")
        self.selected = value
        self.chip_selections += 1

    def place(self, chance: str) -> None:
        if chance not in CHANCES:
            raise ValueError(f"no chance called {chance!r}")
        if self.selected is None:
            raise RuntimeError(f"click on {chance!r} before any chip was selected")
        self._stakes[chance] = self._stakes.get(chance, Decimal(0)) + self.selected
        self.chance_clicks += 1

    def double(self) -> None:
        # With nothing on the table the button does nothing, as on the real one.
        for chance in self._stakes:
            self._stakes[chance] *= 2
        self.double_presses += 1

    def stake(self, chance: str) -> Decimal:
        if chance not in CHANCES:
            raise ValueError(f"no chance called {chance!r}")
        return self._stakes.get(chance, Decimal(0))

    def standing(self) -> dict[str, Decimal]:
        return dict(self._stakes)

    def total(self) -> Decimal:
        return sum(self._stakes.values(), Decimal(0))

    @property
    def clicks(self) -> int:
        return self.chance_clicks + self.double_presses
