"""The stand-in host's table: chips, limits and the plain chip combination.

The host modules (`Rondivo`, `Tabrinth`, ...) answer from the one `TABLE`
object below; tests and the demo configure it or replace it.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from decimal import Decimal

from chip_table import ChipTable

# Chips of a table, by currency; "GC" tables have whole chips only.
DEFAULT_CHIPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 100, 500]
GC_CHIPS = [1, 5, 10, 25, 100, 500, 1000]

# What `max_bets` reports: item 6 is the largest stake on one even chance.
DEFAULT_LIMITS = [0.1, 100, 0.1, 250, 0.1, 500, 5000]


@dataclass
class Table:
    chips: dict = field(default_factory=dict)  # currency -> list of chip values
    limits: list = field(default_factory=lambda: list(DEFAULT_LIMITS))
    bets: ChipTable = field(default_factory=ChipTable)  # what stands on the felt

    def chips_for(self, casino, table, currency):
        if currency in self.chips:
            return list(self.chips[currency])
        return list(GC_CHIPS if currency == "GC" else DEFAULT_CHIPS)


TABLE = Table()


def greedy_combination(chips, amount):
    """The plain combination for one position: largest chips first.

    Returns a dict chip -> number of chips, largest chip first.  A rest below
    the smallest chip is left out, as a real table cannot place it either.
    """
    rest = Decimal(str(amount))
    combination = {}
    for chip in sorted(chips, reverse=True):
        value = Decimal(str(chip))
        if value <= 0:
            continue
        count = int(rest // value)
        if count:
            combination[chip] = count
            rest -= count * value
    return combination
