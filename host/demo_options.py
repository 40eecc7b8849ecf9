"""The demo's command line, read with the standard library alone: run as a
script by any Python 3 (scripts/demo.sh does so before the set-up), it
checks the options, so that a mistyped one is refused at once and --help
answers without the modules built.

Exit status as a script: 0 when the options are playable, 2 when refused
(one line on standard error), 3 when --help has answered (nothing to play).
"""

from __future__ import annotations

import argparse
import math
import re
import sys
from pathlib import Path
from typing import NoReturn

DESCRIPTION = """\
Plays one whole live session of the strategy at the stand-in host's virtual
table and tells its story: the session's settings; its chance of reaching the
goal, exact and as the host estimates it; the base unit it plays and why; a
season of such sessions from one pot; the session; why it stopped; its chance
after every spin; and where the host put the record, the mail and the graph.

The table runs on a virtual clock by default: the session's pauses and the
waits for each betting window take no real time, so hours of play end in a
second or two.  With --real-time every wait is real (shorten the windows with
--betting-seconds and --spin-seconds).
"""

# The modes a player picks from, and how the host's form spells each in its
# settings file: the session looks for "Conservative" only, and plays the
# plain progression for anything else.
MODES = {"plain": "Plain", "conservative": "Conservative"}
# The demo plays as the host's form hands the session over, in Conservative
# mode unless told otherwise (the command line of varkel_odds reads plain).
DEFAULT_MODE = "conservative"

# The base unit the demo plays when it is given none.
DEFAULT_BASE_UNIT = 0.5

# Its exit status once --help has answered.
ANSWERED = 3

# The session's numbers are read as varkel-odds reads them: ASCII digits with
# an optional sign, decimal point and exponent; digits alone are an int, the
# rest a float.  So a number the session refuses is echoed as the command
# line echoes it ("not -5").
NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
WHOLE = re.compile(r"[+-]?[0-9]+")


class Refused(Exception):
    """A command line the demo cannot play: one line on standard error, exit status 2."""


class _Parser(argparse.ArgumentParser):
    def __init__(self, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        # "-5", "-.5" and "-1e5" are values, never options: argparse by
        # itself takes "-1e5" for an unknown option.
        self._negative_number_matcher = re.compile(r"-[.\d]")

    def error(self, message: str) -> NoReturn:  # one line, not argparse's usage block
        raise Refused(message)


def _number(text: str):
    if WHOLE.fullmatch(text):
        return int(text)
    if NUMBER.fullmatch(text):
        return float(text)
    raise argparse.ArgumentTypeError(f"not a number: {text!r}")


def _mode(text: str) -> str:
    mode = text.strip().lower()
    if mode not in MODES:
        raise argparse.ArgumentTypeError(f"plain or conservative, not {text!r}")
    return mode


def _seconds(least: float, strictly: bool):
    def seconds(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
        if not math.isfinite(value) or value < least or (strictly and value == least):
            raise argparse.ArgumentTypeError(f"must be {'above' if strictly else 'at least'} {least:g}, not {text}")
        return value
    return seconds


def parse_arguments(argv=None):
    parser = _Parser(prog="demo", description=DESCRIPTION, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--real-time", action="store_true", help="wait for real instead of on a virtual clock")
    parser.add_argument("--betting-seconds", type=_seconds(0, True),
                        help="length of a betting window (15; 5 in real time); one too short for the "
                             "session's slowest placement is refused, naming the shortest that works")
    parser.add_argument("--spin-seconds", type=_seconds(0, False),
                        help="time from the close of betting to the next window (10; 3 in real time)")
    parser.add_argument("--seed", type=int, default=1, help="the wheel's seed (1)")
    parser.add_argument("--base-unit", type=_number, help=f"money of one unit ({DEFAULT_BASE_UNIT:g})")
    parser.add_argument("--balance", type=_number, default=100, help="starting balance (100)")
    parser.add_argument("--goal", type=_number, default=20, help="profit at which the session stops (20)")
    parser.add_argument("--max-loss", type=_number, default=50,
                        help="loss limit: no stake may take the balance below the start minus this (50)")
    parser.add_argument("--mode", type=_mode,
                        help=f"plain or conservative, in either case ({DEFAULT_MODE} by default, as the host's "
                             f"form hands it over; the command line varkel-odds reads plain), handed over in the "
                             f"settings file as the host's form spells it")
    parser.add_argument("--all-chips", action="store_true",
                        help="the base unit's whole account: every chip of the table with its exact chance and "
                             "what a session costs with it, the chips another beats on both, and the reckoning "
                             "of why the host's pick reads high (four lines without it)")
    parser.add_argument("--casino", default="Demo Casino")
    parser.add_argument("--table", default="Demo Roulette")
    parser.add_argument("--currency", default="USD")
    parser.add_argument("--to", default="player@example.com", help="recipient of the summary mail")
    parser.add_argument("--light-polls", type=int, default=0,
                        help="how long the table's light stays on before play (in polls)")
    parser.add_argument("--no-graph", action="store_true", help="play without the live graph")
    parser.add_argument("--no-estimates", action="store_true",
                        help="skip the host's estimates before play (the exact figures stay)")
    parser.add_argument("--data-dir", type=Path,
                        help="the host's data folder (RONDIVO_DATA_DIR, else build/demo-host in this checkout)")
    options = parser.parse_args(argv)
    # The story says whether the mode and the base unit were chosen or are the demo's own.
    options.mode_given = options.mode is not None
    if options.mode is None:
        options.mode = DEFAULT_MODE
    options.base_unit_given = options.base_unit is not None
    if options.base_unit is None:
        options.base_unit = DEFAULT_BASE_UNIT
    if options.betting_seconds is None:
        options.betting_seconds = 5.0 if options.real_time else 15.0
    if options.spin_seconds is None:
        options.spin_seconds = 3.0 if options.real_time else 10.0
    return options


def main(argv=None) -> int:
    try:
        parse_arguments(argv)
    except Refused as refusal:
        print(f"demo: error: {refusal}", file=sys.stderr)
        return 2
    except SystemExit as answered:  # --help, printed
        return ANSWERED if answered.code in (0, None) else 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
