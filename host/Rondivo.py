"""Stand-in for the host application's `Rondivo` module (screen and table)."""

import virtual_table


def get_base_units(casino, table, currency):
    return virtual_table.TABLE.chips_for(casino, table, currency)


def find_best_combination(casino, table, currency, amount, version):
    chips = virtual_table.TABLE.chips_for(casino, table, currency)
    return virtual_table.greedy_combination(chips, amount)


def max_bets(casino, table):
    return list(virtual_table.TABLE.limits)


# The chip clicks act on `virtual_table.TABLE.bets` (see chip_table.py).  The
# balance and version arguments matter to the real host only.

def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    virtual_table.TABLE.bets.select(base_unit, virtual_table.TABLE.chips_for(casino, table, currency))


def click_on_red(casino, table):
    virtual_table.TABLE.bets.place("red")


def click_on_black(casino, table):
    virtual_table.TABLE.bets.place("black")


def click_on_even(casino, table):
    virtual_table.TABLE.bets.place("even")


def click_on_odd(casino, table):
    virtual_table.TABLE.bets.place("odd")


def click_on_first_half(casino, table):
    virtual_table.TABLE.bets.place("low")


def click_on_second_half(casino, table):
    virtual_table.TABLE.bets.place("high")


def click_at_double(casino, table, initial_balance, version):
    virtual_table.TABLE.bets.double()
