"""varkel-odds: the exact odds of a Varkel session, on the command line.

    python -m varkel_odds BASE INITIAL GOAL MAX_LOSS [options]

`--help` describes every argument.  Errors are one line on standard error;
the exit status is 0 when done, 2 for a bad command line or input, 1 for a
failure (a solve limit, a file, a missing package) and 130 on Ctrl-C.
"""

from __future__ import annotations

import argparse
import dataclasses
import importlib
import json
import math
import sys
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from types import ModuleType
from typing import Any, NoReturn

from . import (DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS, GoalMap, Ranking, SessionOdds,
               SolveLimitError, goal_map, player, rank_base_units, session_length, session_odds, yardsticks)

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130

# The options that settle the session, by the API's names: the parser keeps
# each under that name, and every solve gets them all.
SESSION_OPTIONS = ("mode", "max_bet_per_chance", "wheel", "max_states", "max_memory", "threads")

EPILOG = """\
lists (--chips, GOALS, LOSSES): A,B,... or FIRST:LAST:STEP (LAST included)

example:
  varkel-odds 0.5 100 20 50 --chips 0.5,1,2,5
  (base unit 0.5, bankroll 100, stop at 120 or when the next stake would
  take the balance below 50; then rank four chips)

exit status: 0 done, 2 bad command line or input, 1 failure (a solve limit,
a file, a missing package), 130 interrupted
"""


class UsageError(Exception):
    """A bad command line: reported on one line, exit status 2."""


class Failure(Exception):
    """A command line that cannot be carried out here: exit status 1."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, not argparse's usage block
        raise UsageError(message)


def _number(text: str) -> int | float:
    """An int when the text is one (as Python would take the literal), else a
    finite float."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def _state(values: list[int | float] | None) -> tuple[int | float, int | float, int] | None:
    """--from's three numbers as a state, its step a whole number."""
    if values is None:
        return None
    balance, peak, step = values
    if not isinstance(step, int):
        raise UsageError(f"--from: the step must be a whole number, not {step!r}")
    return balance, peak, step


def _positive(text: str) -> float:
    """A finite number above 0."""
    value = _number(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be above 0: {text!r}")
    return float(value)


def _count(text: str) -> int:
    """A whole number from 1 up."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text!r}")
    return value


def _numbers(text: str) -> list[int | float]:
    """"A,B,C" or a range "FIRST:LAST:STEP" (LAST included)."""
    if text.count(":") == 2:
        first, last, step = map(_number, text.split(":"))
        if step <= 0 or last < first:
            raise argparse.ArgumentTypeError(f"not a rising range: {text!r}")
        count = int(round((last - first) / step)) + 1
        if count > 10_000:
            raise argparse.ArgumentTypeError(f"too many values in {text!r}")
        if isinstance(first, int) and isinstance(step, int):
            return [first + k * step for k in range(count)]
        return [round(first + k * step, 10) for k in range(count)]
    items = text.split(",")
    if any(not item.strip() for item in items):
        raise argparse.ArgumentTypeError(f"an empty item in {text!r}")
    return [_number(item) for item in items]


def _parser() -> _Parser:
    parser = _Parser(
        prog="varkel-odds",
        description="The exact odds of a Varkel session (the simulator's moves), solved, not sampled.",
        epilog=EPILOG,
        formatter_class=lambda prog: argparse.RawDescriptionHelpFormatter(prog, max_help_position=19),
    )
    # Each help fits one line of an 80-column terminal.
    parser.add_argument("base_unit", type=_number, metavar="BASE",
                        help="the base unit: the money of one unit of stake")
    parser.add_argument("initial_balance", type=_number, metavar="INITIAL",
                        help="the balance at the start")
    parser.add_argument("goal", type=_number, metavar="GOAL",
                        help="the profit to stop at: won at INITIAL + GOAL or above")
    parser.add_argument("max_loss", type=_number, metavar="MAX_LOSS",
                        help="the loss limit: no stake goes below INITIAL - MAX_LOSS")
    parser.add_argument("--mode", choices=["plain", "conservative"], default="plain", metavar="MODE",
                        help="plain (default) or conservative: recovers at a lower step")
    parser.add_argument("--max-bet", type=_number, metavar="X", dest="max_bet_per_chance",
                        help="the table's limit for one chance (default: none)")
    parser.add_argument("--wheel", choices=["single-zero", "double-zero"], default="single-zero",
                        metavar="WHEEL", help="single-zero (default, 37 pockets) or double-zero (38)")
    parser.add_argument("--max-states", type=_number, metavar="N", dest="max_states", default=DEFAULT_MAX_STATES,
                        help=f"refuse a solve that could visit more states (default {DEFAULT_MAX_STATES:.0e})")
    parser.add_argument("--max-memory", type=_number, metavar="N", dest="max_memory",
                        default=DEFAULT_MAX_MEMORY, help="refuse a solve that could hold more bytes (default 4e9)")
    parser.add_argument("--threads", type=_count, metavar="N",
                        help="worker threads of a large solve (default: one per core)")
    parser.add_argument("--from", nargs=3, type=_number, metavar=("BALANCE", "PEAK", "STEP"), dest="state",
                        help="from a session in progress: balance, best balance so far, step")
    parser.add_argument("--chips", type=_numbers, metavar="A,B,...",
                        help="also rank these base units by their exact chance")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    parser.add_argument("--plot", metavar="FILE.png",
                        help="draw the final balances in FILE.png (needs matplotlib)")
    parser.add_argument("--map", nargs=3, metavar=("GOALS", "LOSSES", "FILE.png"),
                        help="draw the goal's chance by GOALS x LOSSES (needs matplotlib)")
    parser.add_argument("--length", action="store_true",
                        help="how many spins a session plays: the median, 90%% and 99%% session")
    parser.add_argument("--seconds-per-spin", type=_positive, metavar="S",
                        help="with --length: the hours at the table, at S seconds a spin")
    parser.add_argument("--compare", action="store_true",
                        help="beside the chance: what no play passes, bold play, flat bets")
    return parser


def _cli_names(parser: argparse.ArgumentParser) -> dict[str, str]:
    """The command line's name of each API argument: an option's flag, or
    an argument's metavar."""
    names = {}
    for action in parser._actions:
        if action.option_strings:
            names[action.dest] = action.option_strings[-1]
        elif isinstance(action.metavar, str):
            names[action.dest] = action.metavar
    names["base_units"] = names["chips"]
    return names


def _as_cli_message(message: str, names: dict[str, str]) -> str:
    """An API error in the command line's words: "max_bet_per_chance must
    be ..." becomes "--max-bet must be ..."."""
    head, separator, rest = message.partition(" ")
    name, colon, _ = head.partition(":")
    if name in names:
        return names[name] + colon + head[len(name) + len(colon):] + separator + rest
    return message


def _as_json(odds: SessionOdds, seconds: float) -> dict[str, object]:
    return {**dataclasses.asdict(odds), "expected_loss": odds.expected_loss, "seconds": seconds}


def _table(odds: SessionOdds, seconds: float) -> str:
    limit = "no table limit" if odds.max_bet_per_chance is None else f"table limit {odds.max_bet_per_chance} a chance"
    share = odds.expected_loss / odds.expected_staked if odds.expected_staked else 0.0
    rows = [
        ("reach the goal", f"{odds.p_goal * 100:9.4f} %"),
        ("stop at the loss limit", f"{odds.p_loss_limit * 100:9.4f} %"),
        ("stop at the table limit", f"{odds.p_table_limit * 100:9.4f} %"),
        ("expected spins", f"{odds.expected_spins:11.2f}"),
        ("expected money staked", f"{odds.expected_staked:11.2f}"),
        ("expected final balance", f"{odds.expected_final_balance:11.2f}"),
        ("expected loss", f"{odds.expected_loss:11.2f}  ({share:.2%} of the money staked)"),
        ("states solved", f"{odds.states:11,}  in {seconds * 1000:.1f} ms"),
    ]
    if odds.mode == "conservative":
        rows.append(("residual", f"{odds.residual:11.1e}"))
    width = max(len(name) for name, _ in rows)
    head = (f"Exact odds: base unit {odds.base_unit}, initial balance {odds.initial_balance}, "
            f"goal +{odds.goal}, loss limit {odds.max_loss}\n"
            f"({odds.mode} mode, {odds.wheel} wheel, {limit})")
    if odds.state is not None:
        balance, peak, step = odds.state
        head += f"\nfrom a session in progress: balance {balance}, best balance so far {peak}, step {step}"
    return head + "\n" + "\n".join(f"  {name:<{width}}  {value}" for name, value in rows)


def _ranking_table(ranking: Ranking) -> str:
    lines = [f"Base units ranked (± is the 95% range of a {ESTIMATE_SESSIONS:,}-session estimate):"]
    for index, c in enumerate(ranking.candidates):
        if c.p_goal is None or c.half_width is None:
            lines.append(f"  {c.base_unit!s:>8}  {'':>8}  not rated: above the goal, the bankroll or the loss limit")
            continue
        note = "best" if index == ranking.best_index else ("estimates overlap the best's" if c.overlaps_best else "")
        lines.append(f"  {c.base_unit!s:>8}  {c.p_goal * 100:7.2f}%  ±{c.half_width * 100:.2f}  {note}".rstrip())
    return "\n".join(lines)


def _ranking_json(ranking: Ranking) -> dict[str, object]:
    return {
        "best": ranking.best.base_unit,
        "candidates": [dataclasses.asdict(c) for c in ranking.candidates],
    }


def _plots() -> ModuleType:
    """The plotting module, or a Failure naming the package it lacks."""
    try:
        return importlib.import_module("varkel_odds.plots")
    except ImportError as e:
        package = (e.name or "matplotlib").split(".")[0]
        raise Failure(f"--plot and --map need the package {package} (pip install {package})") from None


def _check_folder(option: str, path: str) -> None:
    if not Path(path).resolve().parent.is_dir():
        raise Failure(f"{option}: no folder for {path!r}")


def _map_progress(total: int) -> tuple[Callable[[int, int], object] | None, Callable[[], object]]:
    """A progress bar on a terminal when tqdm is installed: the callback
    and what closes the bar."""
    if not sys.stderr.isatty():
        return None, lambda: None
    try:
        tqdm: Any = importlib.import_module("tqdm")
    except ImportError:
        return None, lambda: None
    bar = tqdm.tqdm(total=total, desc="solving", unit="solve", leave=False)
    return (lambda done, _total: bar.update(done - bar.n)), bar.close


class _SolveBar:
    """A progress bar on standard error for a solve that runs past about a
    second (when tqdm is installed); a short solve draws none."""

    delay = 1.0

    def __init__(self) -> None:
        self.started = time.perf_counter()
        self.bar: Any = None
        self.missing = False

    def __call__(self, share: float) -> None:
        if self.bar is None:
            if self.missing or time.perf_counter() - self.started < self.delay:
                return
            try:
                tqdm: Any = importlib.import_module("tqdm")
            except ImportError:
                self.missing = True
                return
            self.bar = tqdm.tqdm(total=100, desc="solving", unit="%", leave=False, file=sys.stderr,
                                      bar_format="{desc}: {percentage:3.0f}%|{bar}| {elapsed}<{remaining}")
        self.bar.update(share * 100 - self.bar.n)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def run(argv: Sequence[str] | None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    options: dict[str, Any] = {name: getattr(args, name) for name in SESSION_OPTIONS}
    if args.map:
        goals_text, losses_text, map_path = args.map
        try:
            goals, losses = _numbers(goals_text), _numbers(losses_text)
        except argparse.ArgumentTypeError as e:
            raise UsageError(f"--map: {e}") from None
    # What the pictures need is looked for before any solve.
    plots = _plots() if args.plot or args.map else None
    if args.plot:
        _check_folder("--plot", args.plot)
    if args.map:
        _check_folder("--map", map_path)

    names = _cli_names(parser)
    try:
        started = time.perf_counter()
        bar = _SolveBar()
        try:
            odds = session_odds(args.base_unit, args.initial_balance, args.goal, args.max_loss, progress=bar,
                                state=_state(args.state), **options)
        finally:
            bar.close()
        seconds = time.perf_counter() - started
        ranking = None
        if args.chips:
            ranking = rank_base_units(args.chips, args.initial_balance, args.goal, args.max_loss, **options)
        length = sticks = None
        if args.length:
            length = session_length(args.base_unit, args.initial_balance, args.goal, args.max_loss,
                                    state=_state(args.state),
                                    **{name: options[name] for name in ("mode", "max_bet_per_chance", "wheel")})
        if args.compare:
            sticks = yardsticks(args.initial_balance, args.goal, args.max_loss, base_unit=args.base_unit,
                                max_bet_per_chance=args.max_bet_per_chance, wheel=args.wheel)
    except ValueError as e:
        raise type(e)(_as_cli_message(str(e), names)) from None
    grid: GoalMap | None = None
    if args.map:
        progress, close = _map_progress(len(losses))
        try:
            grid = goal_map(args.base_unit, args.initial_balance, goals, losses, progress=progress, **options)
        except ValueError as e:
            raise type(e)(f"--map: {e}") from None
        finally:
            close()

    if args.json:
        document = _as_json(odds, seconds)
        if ranking is not None:
            document["ranking"] = _ranking_json(ranking)
        if length is not None:
            document["length"] = player.length_json(length, args.seconds_per_spin)
        if sticks is not None:
            document["compare"] = player.yardsticks_json(odds.p_goal, sticks)
        print(json.dumps(document))
    else:
        print(_table(odds, seconds))
        if ranking is not None:
            print()
            print(_ranking_table(ranking))
        if length is not None:
            print()
            print(player.length_table(length, args.seconds_per_spin))
        if sticks is not None:
            print()
            print(player.compare_table(odds.p_goal, sticks))
    if plots is not None and args.plot:
        plots.plot_final_balances(odds).savefig(args.plot, dpi=110)
        if not args.json:
            print(f"final balances drawn in {args.plot}")
    if plots is not None and grid is not None:
        plots.plot_goal_map(grid).savefig(map_path, dpi=110)
        if not args.json:
            print(f"map of {len(grid.goals)} goals x {len(grid.losses)} loss limits drawn in {map_path}")
    return 0


def main(argv: Sequence[str] | None = None) -> int:
    def report(message: object) -> None:
        print(f"varkel-odds: error: {message}", file=sys.stderr)

    try:
        return run(argv)
    except UsageError as e:
        report(e)
        return EXIT_USAGE
    except SolveLimitError as e:
        # The limits by their options' names: "max_states=1e+06" reads "--max-states 1e+06".
        text = str(e)
        for name, flag in (("max_states", "--max-states"), ("max_memory", "--max-memory")):
            text = text.replace(f"{name}=", f"{flag} ").replace(f"raise {name}", f"raise {flag}")
        report(text)
        return EXIT_FAILURE
    except ValueError as e:  # the input, refused by the API
        report(e)
        return EXIT_USAGE
    except (Failure, OSError, RuntimeError, MemoryError) as e:
        report(e)
        return EXIT_FAILURE
    except KeyboardInterrupt:
        print("varkel-odds: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
