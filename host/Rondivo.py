"""Stand-in for the host application's `Rondivo` module (screen and table)."""

import dealer
import mail
import storage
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


# The game, the screen, storage and mail: the betting windows, the wheel and
# the table's money are `dealer.DEALER`'s (see dealer.py), fetched at each
# call so that a test or the demo can seat a new one.

def can_I_bet(casino, table, option):
    return dealer.DEALER.can_I_bet(option)


def bet_time_closed(casino, table, option):
    return dealer.DEALER.bet_time_closed(option)


def result_check(casino, table, flag):
    return dealer.DEALER.result_check()


def is_light(casino, table):
    return dealer.DEALER.is_light()


def mute(casino, table):
    dealer.DEALER.mute()


def speak_message():
    dealer.DEALER.speak_message()


def click_at(x, y):
    dealer.DEALER.click_at(x, y)


def format_time(seconds):
    return dealer.format_time(seconds)


def save_balance(values):
    storage.save_balance(values)


def save_data(record):
    storage.save_data(record)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
               strategy, from_addr):
    mail.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                    total_time, strategy, from_addr=from_addr)
