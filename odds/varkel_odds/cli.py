"""varkel-odds: the exact odds of a Varkel session, on the command line.

    varkel-odds BASE INITIAL GOAL MAX_LOSS [options]

`--help` describes every argument.  Errors are one line on standard error;
the exit status is 0 when done, 2 for a bad command line or input, 1 for a
failure (a solve limit, a file, a missing package, a standard output that
is closed or whose reader has gone) and 130 on Ctrl-C.  Nothing reaches
standard output until every figure is worked out and every picture is
drawn.  The process's entry point is `varkel_odds.entry.main`, which answers
Ctrl-C before this module is imported.
"""

from __future__ import annotations

import argparse
import dataclasses
import importlib
import json
import math
import os
import re
import secrets
import sys
import time
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass
from decimal import Decimal, InvalidOperation
from fractions import Fraction
from pathlib import Path
from types import ModuleType
from typing import Any, NoReturn

from . import (DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS, ArgumentError, GoalMap, Ranking, Session,
               SessionOdds, SolveLimitError, _engine, goal_map, player, rank_base_units, season_outlook, session_length,
               session_odds, steps, yardsticks)
from .entry import EXIT_INTERRUPTED, INTERRUPTED, silence, tell

EXIT_FAILURE = 1
EXIT_USAGE = 2

# Messages quote at most this much of what was typed.
LONGEST_QUOTE = 40
# A list given as a range holds at most this many values.
MOST_VALUES = 10_000

EPILOG = """\
numbers: ASCII digits with an optional sign, point and exponent (100, -5,
0.5, 1e12), as the API's examples write them; digits alone are an int
lists (--chips, GOALS, LOSSES): A,B,... or FIRST:LAST:STEP (LAST included
when the steps reach it exactly, never passed)

the step (--from): that of the next spin, 1 at the start and after a win that
reaches a new best balance; --steps lists each step's stakes.  Instead of the
step, give the stake on one chance as stake=X where one step places it:
  varkel-odds 0.5 100 20 50 --from 85 100 stake=3.5

example:
  varkel-odds 0.5 100 20 50 --chips 0.5,1,2,5
  (base unit 0.5, bankroll 100, stop at 120 or when the next stake would
  take the balance below 50; then rank four chips)
  varkel-odds 0.5 100 20 50 --season 500 30
  (30 sessions from a pot of 500, each taking its 100 from the pot)

the planner, every figure in the browser: varkel-odds serve (--help)

exit status: 0 done, 2 bad command line or input, 1 failure (a solve limit,
a file, a missing package, a closed standard output), 130 interrupted
"""


class UsageError(Exception):
    """A bad command line: reported on one line, exit status 2."""


class Failure(Exception):
    """A command line that cannot be carried out here: exit status 1."""


# The numbers of the command line are written as the API's documentation
# writes them: ASCII digits with an optional sign, decimal point and exponent
# (100, -5, 0.5, .5, 1e12, 2.5E-3).  Digits alone are an int, the rest a
# float, as Python reads such literals; nothing else is a number here (no
# spaces, underscores, other scripts' digits, inf or nan).  What a value may
# be is the API's to say: each goes to the check the API makes.
NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
WHOLE = re.compile(r"[+-]?[0-9]+")


class _Parser(argparse.ArgumentParser):
    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        # A text that starts with "-" and then a digit, a point or a number's
        # word is a value (a negative number, or a malformed one that the
        # number's reading refuses by name), never an option: argparse by
        # itself takes "-1e5" for an unknown option.
        self._negative_number_matcher = re.compile(r"-(?:[.\d]|inf|nan)", re.IGNORECASE)

    def error(self, message: str) -> NoReturn:  # one line, not argparse's usage block
        raise UsageError(message)


def _quoted(text: str) -> str:
    """`text` quoted for a message (spaces and unusual characters shown),
    cut when long."""
    if len(text) > LONGEST_QUOTE:
        text = text[:LONGEST_QUOTE - 3] + "..."
    return repr(text)


def _number(text: str) -> int | float:
    """The int or float the text writes (see NUMBER); a float too large is
    infinite, as Python's literal would be, and the API refuses it."""
    if WHOLE.fullmatch(text):
        # Through Decimal: int() refuses texts of more than 4,300 digits,
        # which the API refuses better, by their size.
        return int(Decimal(text))
    if NUMBER.fullmatch(text):
        return float(text)
    raise argparse.ArgumentTypeError(f"not a number: {_quoted(text)}")


def _exact(text: str) -> Fraction:
    """The exact value of a range's end or step."""
    _number(text)
    try:
        value: Decimal | None = Decimal(text)
    except InvalidOperation:  # an exponent past even Decimal's reach
        value = None
    # No range of money goes past these, and exact values there would only cost time.
    if value is None or value and not -1000 <= value.adjusted() <= 1000:
        raise argparse.ArgumentTypeError(f"a range's numbers lie within 1e-1000 and 1e1000: {_quoted(text)}")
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


def _numbers(text: str) -> list[int | float]:
    """"A,B,C" or a range "FIRST:LAST:STEP": FIRST, FIRST + STEP, ... up to
    LAST and never past it, the steps taken exactly."""
    if text.count(":") == 2:
        first, last, step = map(_exact, text.split(":"))
        if step <= 0 or last < first:
            raise argparse.ArgumentTypeError(f"not a rising range: {_quoted(text)}")
        count = math.floor((last - first) / step) + 1
        if count > MOST_VALUES:
            raise argparse.ArgumentTypeError(f"more than {MOST_VALUES:,} values in {_quoted(text)}")
        return [_plain(first + k * step) for k in range(count)]
    items = text.split(",")
    if any(not item for item in items):
        raise argparse.ArgumentTypeError(f"an empty item in {_quoted(text)}")
    return [_number(item) for item in items]


def _sessions(text: str) -> int | None:
    """A season's sessions: a whole number (the API says which it takes), or
    "until" (until ruin or the pot goal)."""
    if text.strip().lower() == "until":
        return None
    if WHOLE.fullmatch(text):
        return int(Decimal(text))
    raise argparse.ArgumentTypeError(f"a whole number or 'until', not {_quoted(text)}")


@dataclass(frozen=True)
class _StakeGiven:
    """`stake=X` in --from: the stake on one chance, standing for its step."""

    stake: int | float


def _state_value(text: str) -> int | float | _StakeGiven:
    """A number, or `stake=X` for the step."""
    name, equals, value = text.partition("=")
    if equals and name.strip().lower() == "stake":
        return _StakeGiven(_number(value))
    return _number(text)


# The session's settings: the API's name, the command line's, and how the
# parser reads it.  A setting added to the Session is added here too, and
# nowhere else in this file.
SESSION_ARGUMENTS: list[tuple[str, str, dict[str, Any]]] = [
    ("base_unit", "BASE", {"type": _number, "help": "the base unit: the money of one unit of stake"}),
    ("initial_balance", "INITIAL", {"type": _number, "help": "the balance at the start"}),
    ("goal", "GOAL", {"type": _number, "help": "the profit to stop at: won at INITIAL + GOAL or above"}),
    ("max_loss", "MAX_LOSS", {"type": _number, "help": "the loss limit: no stake goes below INITIAL - MAX_LOSS"}),
    ("mode", "--mode", {"default": "plain", "metavar": "MODE",
                        "help": "plain (default) or conservative: recovers at a lower step"}),
    ("wheel", "--wheel", {"default": "single-zero", "metavar": "WHEEL",
                          "help": "single-zero (default, 37 pockets) or double-zero (38)"}),
    ("max_bet_per_chance", "--max-bet", {"type": _number, "metavar": "X",
                                         "help": "the table's limit for one chance (default: none)"}),
    ("state", "--from", {"nargs": 3, "type": _state_value, "metavar": ("BALANCE", "PEAK", "STEP"),
                         "help": "a session in progress: balance, best balance, step (below)"}),
]

# The rest of the API's arguments the command line gives, by their names there.
OTHER_ARGUMENTS = {
    "base_units": "--chips",
    "goals": "--map GOALS",
    "losses": "--map LOSSES",
    "max_states": "--max-states",
    "max_memory": "--max-memory",
    "threads": "--threads",
    "seconds_per_spin": "--seconds-per-spin",
    "pot": "--season POT",
    "sessions": "--season SESSIONS",
    "pot_goal": "--pot-goal",
}
CLI_NAMES = {name: flag for name, flag, _ in SESSION_ARGUMENTS} | OTHER_ARGUMENTS
# The options that raise a limit; a base unit too small is the base unit's.
# Sampling's limits have no option here (the command line samples only as
# a last resort, for the length's quantiles), nor has the season's work.
LIMIT_OPTIONS = {"states": "--max-states", "memory": "--max-memory", "steps": "BASE"}


def _parser() -> _Parser:
    parser = _Parser(
        prog="varkel-odds",
        description="The exact odds of a Varkel session (the simulator's moves), solved, not sampled.",
        epilog=EPILOG,
        formatter_class=lambda prog: argparse.RawDescriptionHelpFormatter(prog, max_help_position=19),
    )
    # Each help fits one line of an 80-column terminal.
    for name, flag, how in SESSION_ARGUMENTS:
        if flag.startswith("--"):
            parser.add_argument(flag, dest=name, **how)
        else:
            parser.add_argument(name, metavar=flag, **how)
    parser.add_argument("--chips", type=_numbers, metavar="A,B,...",
                        help="also rank these base units by their exact chance")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    parser.add_argument("--plot", metavar="FILE.png",
                        help="draw the final balances in FILE.png (needs matplotlib)")
    parser.add_argument("--map", nargs=3, metavar=("GOALS", "LOSSES", "FILE.png"),
                        help="draw the goal's chance by GOALS x LOSSES (needs matplotlib)")
    parser.add_argument("--map-of", choices=("chance", "loss"), default="chance", metavar="WHAT",
                        help="what --map draws: chance (default) or loss (expected loss)")
    parser.add_argument("--steps", action="store_true",
                        help="each step's stakes, and the balance that plays it")
    parser.add_argument("--length", action="store_true",
                        help="how many spins a session plays: the median, 90%% and 99%% session")
    parser.add_argument("--seconds-per-spin", type=_number, metavar="S",
                        help="with --length: the hours at the table, at S seconds a spin")
    parser.add_argument("--compare", action="store_true",
                        help="beside the chance: the fair line, bold play, flat bets")
    parser.add_argument("--season", nargs=2, metavar=("POT", "SESSIONS"),
                        help="SESSIONS sessions (or 'until') from a pot: broke or ahead")
    parser.add_argument("--pot-goal", type=_number, metavar="X",
                        help="with --season: the season also ends once the pot reaches X")
    parser.add_argument("--season-plot", metavar="FILE.png",
                        help="draw the season in FILE.png (needs matplotlib)")
    parser.add_argument("--max-states", type=_number, metavar="N", default=DEFAULT_MAX_STATES,
                        help=f"refuse a solve that could visit more states (default {DEFAULT_MAX_STATES:.0e})")
    parser.add_argument("--max-memory", type=_number, metavar="N", default=DEFAULT_MAX_MEMORY,
                        help=f"refuse a solve that could hold more bytes (default {DEFAULT_MAX_MEMORY:.0e})")
    parser.add_argument("--threads", type=_number, metavar="N",
                        help="worker threads of a large solve (default: one per core)")
    return parser


# What a player is told beside a state refused for its step, or as a whole.
STEP_HINT = "STEP is the step of the next spin (1 after a win that reaches a new best balance; see --steps)"


def _told(e: ArgumentError) -> str:
    """An API's refusal of an argument, in the command line's names."""
    name = CLI_NAMES.get(e.argument, e.argument)
    where = name if e.index is None else f"{name}: item {e.index + 1}"
    told = f"{where}: the {e.part} {e.reason}" if e.part is not None else f"{where} {e.reason}"
    if e.argument == "state" and e.part in (None, "step", "stake"):
        told += f"; {STEP_HINT}"
    return told


def _session(args: argparse.Namespace) -> Session:
    values = {name: getattr(args, name) for name, _, _ in SESSION_ARGUMENTS}
    state = values.pop("state")
    session = Session(**values)
    if state is None:
        return session
    balance, peak, step = state
    if isinstance(balance, _StakeGiven) or isinstance(peak, _StakeGiven):
        raise UsageError("--from: stake=X stands for the step, the third value")
    if isinstance(step, _StakeGiven):
        return session.at(balance, peak, stake=step.stake)
    return session.at(balance, peak, step)


# Pictures ------------------------------------------------------------------


def _plots() -> ModuleType:
    """The plotting module, or a Failure naming the package it lacks."""
    try:
        return importlib.import_module("varkel_odds.plots")
    except ImportError as e:
        package = (e.name or "matplotlib").split(".")[0]
        raise Failure(f"--plot, --map and --season-plot need the package {package} (pip install {package})") from None


def _target(option: str, text: str, plots: ModuleType) -> Path:
    """Where a picture goes, checked before any work: a file (not a folder)
    in a folder that exists and takes files, in a format matplotlib writes
    (PNG when the name has no suffix)."""
    if not text.strip():
        raise UsageError(f"{option}: the file name is empty")
    path = Path(text)
    if path.is_dir():
        raise UsageError(f"{option}: {_quoted(text)} is a folder, not a file")
    suffix = path.suffix.lower().lstrip(".")
    formats = plots.picture_formats()
    if not suffix:
        path = path.with_name(path.name + ".png")
    elif suffix not in formats:
        raise UsageError(f"{option}: matplotlib cannot draw a .{suffix} file (it draws {', '.join(sorted(formats))})")
    folder = path.resolve().parent
    if not folder.is_dir():
        raise Failure(f"{option}: no folder for {_quoted(text)}")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise Failure(f"{option}: the folder of {_quoted(text)} takes no new files")
    return path


def _beside(path: Path) -> Path:
    """A new empty file beside `path`, made with the mode any new file gets
    here (0666 less the umask; mkstemp's would be 0600)."""
    while True:
        temporary = path.resolve().parent / f".varkel-{secrets.token_hex(6)}{path.suffix}"
        try:
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        except FileExistsError:
            continue
        return temporary


def _save(figure: Any, path: Path) -> None:
    """Saves through a file beside the target, so that a failed drawing
    leaves no half picture."""
    temporary = _beside(path)
    try:
        figure.savefig(temporary, dpi=110, format=path.suffix.lstrip(".").lower())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


# Progress ------------------------------------------------------------------


class _Bar:
    """A progress bar on standard error, on a terminal only and when tqdm is
    installed, for work that runs past about a second: `share` from 0 to 1."""

    delay = 1.0

    def __init__(self, desc: str) -> None:
        self.desc = desc
        self.started = time.perf_counter()
        self.bar: Any = None
        self.off = sys.stderr is None or not sys.stderr.isatty()

    def __call__(self, share: float) -> None:
        if self.bar is None:
            if self.off or time.perf_counter() - self.started < self.delay:
                return
            try:
                tqdm: Any = importlib.import_module("tqdm")
            except ImportError:
                self.off = True
                return
            self.bar = tqdm.tqdm(total=100, desc=self.desc, unit="%", leave=False, file=sys.stderr,
                                 bar_format="{desc}: {percentage:3.0f}%|{bar}| {elapsed}<{remaining}")
        self.bar.update(share * 100 - self.bar.n)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


@contextmanager
def _bar(desc: str) -> Iterator[_Bar]:
    bar = _Bar(desc)
    try:
        yield bar
    finally:
        bar.close()


# Output --------------------------------------------------------------------


def _finite(value: Any) -> Any:
    """A JSON value with every number finite: what is not is null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(item) for item in value]
    return value


def _as_json(odds: SessionOdds, seconds: float) -> dict[str, Any]:
    document = dataclasses.asdict(odds)
    document["session"] = player.session_json(odds.session)
    document["expected_loss"] = odds.expected_loss
    document["seconds"] = seconds
    return document


def _ranking_json(ranking: Ranking) -> dict[str, object]:
    return {
        "best": ranking.best.base_unit,
        "candidates": [dataclasses.asdict(c) for c in ranking.candidates],
    }


def run(argv: Sequence[str] | None) -> int:
    if sys.stdout is None:
        raise Failure("standard output is closed: the figures have nowhere to go")
    args = _parser().parse_args(sys.argv[1:] if argv is None else argv)
    if args.seconds_per_spin is not None:
        if not args.length:
            raise UsageError("--seconds-per-spin needs --length")
        _engine.check_argument("seconds_per_spin", args.seconds_per_spin)
    if args.map_of != "chance" and not args.map:
        raise UsageError("--map-of needs --map")
    for option, given in (("--pot-goal", args.pot_goal), ("--season-plot", args.season_plot)):
        if given is not None and args.season is None:
            raise UsageError(f"{option} needs --season")
    if args.state is not None:
        for option, given in (("--chips", args.chips), ("--map", args.map), ("--season", args.season)):
            if given is not None:
                raise UsageError(f"{option} and --from do not go together: {option} is asked before a session "
                                 f"starts, --from of a session in progress")
    if args.map:
        goals_text, losses_text, map_text = args.map
        try:
            goals = _numbers(goals_text)
            losses = _numbers(losses_text)
        except argparse.ArgumentTypeError as e:
            raise UsageError(f"--map: {e}") from None
    if args.season is not None:
        pot_text, sessions_text = args.season
        try:
            pot = _number(pot_text)
        except argparse.ArgumentTypeError as e:
            raise UsageError(f"--season POT: {e}") from None
        try:
            season_sessions = _sessions(sessions_text)
        except argparse.ArgumentTypeError as e:
            raise UsageError(f"--season SESSIONS: {e}") from None
    session = _session(args)
    limits = {"max_states": args.max_states, "max_memory": args.max_memory, "threads": args.threads}

    # What the pictures need is looked for, and where they go checked,
    # before any solve.
    plots = _plots() if args.plot is not None or args.map or args.season_plot is not None else None
    plot_path = _target("--plot", args.plot, plots) if plots is not None and args.plot is not None else None
    map_path = _target("--map", map_text, plots) if plots is not None and args.map else None
    season_path = (_target("--season-plot", args.season_plot, plots)
                   if plots is not None and args.season_plot is not None else None)

    started = time.perf_counter()
    with _bar("solving") as bar:
        odds = session_odds(session, progress=bar, **limits)
    seconds = time.perf_counter() - started
    ranking = None
    if args.chips:
        with _bar("ranking") as bar:
            ranking = rank_base_units(args.chips, session, progress=bar, **limits)
    length = None
    if args.length:
        with _bar("length") as bar:
            length = session_length(session, progress=bar, **limits)
    sticks = None
    if args.compare:
        with _bar("yardsticks") as bar:
            sticks = yardsticks(session, progress=bar)
    progression = steps(session, max_memory=args.max_memory) if args.steps else None
    grid: GoalMap | None = None
    if args.map:
        with _bar("mapping") as bar:
            grid = goal_map(session, goals, losses, progress=bar, **limits)
    season = None
    if args.season is not None:
        with _bar("season") as bar:
            season = season_outlook(session, pot=pot, sessions=season_sessions, pot_goal=args.pot_goal,
                                    progress=bar, **limits)

    drawn = []
    if plots is not None and plot_path is not None:
        _save(plots.plot_final_balances(odds), plot_path)
        drawn.append(f"final balances drawn in {plot_path}")
    if plots is not None and map_path is not None and grid is not None:
        _save(plots.plot_goal_map(grid, show=args.map_of), map_path)
        what = "the chance" if args.map_of == "chance" else "the expected loss"
        drawn.append(f"map of {what} over {len(grid.goals)} goals x {len(grid.losses)} loss limits drawn in "
                     f"{map_path}")
    if plots is not None and season_path is not None and season is not None:
        _save(plots.plot_season(season), season_path)
        drawn.append(f"season drawn in {season_path}")

    if args.json:
        document = _as_json(odds, seconds)
        if ranking is not None:
            document["ranking"] = _ranking_json(ranking)
        if length is not None:
            document["length"] = player.length_json(length, args.seconds_per_spin)
        if sticks is not None:
            document["compare"] = player.yardsticks_json(odds, sticks)
        if grid is not None:
            document["map"] = player.result_json(grid)
        if progression is not None:
            document["steps"] = player.steps_json(progression)
        if season is not None:
            document["season"] = player.season_json(season)
        text = json.dumps(_finite(document), allow_nan=False)
    else:
        parts = [player.odds_table(odds, seconds)]
        if ranking is not None:
            parts.append(player.ranking_table(ranking, ESTIMATE_SESSIONS))
        if length is not None:
            parts.append(player.length_table(length, args.seconds_per_spin))
        if sticks is not None:
            parts.append(player.compare_table(odds, sticks))
        if progression is not None:
            parts.append(player.steps_table(progression))
        if season is not None:
            parts.append(player.season_table(season))
        if drawn:
            parts.append("\n".join(drawn))
        text = "\n\n".join(parts)
    print(text)
    sys.stdout.flush()
    return 0


def main(argv: Sequence[str] | None = None) -> int:
    """The command on `argv` (None: `sys.argv`), in this process; its exit
    status.  Nothing it meets ends in a traceback."""
    given = list(sys.argv[1:] if argv is None else argv)
    if given[:1] == ["serve"]:  # the planner's server: a command of its own
        from .planner.command import serve
        return serve(given[1:])

    def report(message: object) -> None:
        tell("varkel-odds: error: " + " ".join(str(message).split("\n")))

    try:
        return run(argv)
    except BrokenPipeError:
        # The reader went away (| head): leave quietly.
        silence(sys.stdout)
        return EXIT_FAILURE
    except UsageError as e:
        report(e)
        return EXIT_USAGE
    except ArgumentError as e:  # the input, refused by the API
        report(_told(e))
        return EXIT_USAGE
    except SolveLimitError as e:
        if e.limit in LIMIT_OPTIONS:
            report(e.told(LIMIT_OPTIONS[e.limit]))
        else:
            report(f"{e.what}: more than the {e.allowed:g} the command line takes on")
        return EXIT_FAILURE
    except KeyboardInterrupt:
        tell(INTERRUPTED)
        return EXIT_INTERRUPTED
    except (Failure, OSError, RuntimeError, MemoryError, ValueError) as e:
        report(e if str(e) else type(e).__name__)
        return EXIT_FAILURE
    except Exception as e:  # a fault of ours: still one line, never a traceback
        report(f"unexpected {type(e).__name__}: {e}")
        return EXIT_FAILURE
