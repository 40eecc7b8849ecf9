"""Stand-in for the host application's `Rondivo` module (screen and table)."""

import virtual_table


def get_base_units(casino, table, currency):
    return virtual_table.TABLE.chips_for(casino, table, currency)


def find_best_combination(casino, table, currency, amount, version):
    chips = virtual_table.TABLE.chips_for(casino, table, currency)
    return virtual_table.greedy_combination(chips, amount)


def max_bets(casino, table):
    return list(virtual_table.TABLE.limits)
