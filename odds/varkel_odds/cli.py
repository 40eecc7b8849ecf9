"""varkel-odds: the exact odds of a Varkel session, on the command line.

    varkel-odds COMMAND BASE INITIAL GOAL MAX_LOSS [options]

Each command asks one question of the session (`COMMANDS`); the session's
four numbers and its options are read the same way by every one, from the
settings' own declaration (`Settings`), and every value goes to the
package's check.  `varkel-odds serve`, the planner's page, is started by
the entry point, not from here.  The form
without a command (`varkel-odds 0.5 100 20 50 --season 500 30`) still
works for one release, saying on standard error which commands it stands
for.

Errors are one line on standard error; the exit status is 0 when done, 2
for a bad command line or input, 1 for a failure (a solve limit, a file, a
missing package, a standard output that is closed or whose reader has gone)
and 130 on Ctrl-C.  Nothing reaches standard output until every figure is
worked out and every picture is drawn.  The process's entry point is
`varkel_odds.entry.main`, which answers Ctrl-C before this module is
imported.
"""

from __future__ import annotations

import argparse
import dataclasses
import difflib
import functools
import importlib
import json
import math
import os
import re
import secrets
import shlex
import sys
import time
import typing
from collections.abc import Callable, Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass, field
from pathlib import Path
from types import ModuleType
from typing import Any, NoReturn

from . import _engine, player, reading
from .defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS
from .errors import ArgumentError, SolveLimitError
from .session import Session
from .settings import Settings
from .terminal import EXIT_FAILURE, EXIT_INTERRUPTED, EXIT_USAGE, INTERRUPTED, silence, tell

PROG = "varkel-odds"


class UsageError(Exception):
    """A bad command line: reported on one line, exit status 2."""


class Failure(Exception):
    """A command line that cannot be carried out here: exit status 1."""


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


def _formatter(prog: str) -> argparse.HelpFormatter:
    return argparse.RawDescriptionHelpFormatter(prog, max_help_position=24)


# Reading -------------------------------------------------------------------
#
# Every value is taken from the command line as typed (argparse keeps the
# texts) and read here, so that a refusal can show a number as the player
# typed it.


@dataclass
class Typed:
    """The values read from the command line, with the texts they came from."""

    texts: dict[str, str] = field(default_factory=dict)
    values: dict[str, object] = field(default_factory=dict)
    # The file's line of each of a history's results.
    lines: list[int] = field(default_factory=list)

    def read(self, name: str, shown: str, text: str | None, reader: Callable[[str], Any]) -> Any:
        """`text` read by `reader` as the value of `name` (shown as `shown`
        in a message); None stays None."""
        if text is None:
            return None
        try:
            value = reader(text)
        except reading.Unreadable as e:
            raise UsageError(f"{shown}: {e}") from None
        self.texts[name] = text
        self.values[name] = value
        return value


@dataclass(frozen=True)
class _Stake:
    """`each=X` or `total=X` in --from: the stake that stands for the step."""

    kind: str
    text: str


def _step_or_stake(text: str) -> str | _Stake:
    """The third value of --from: a step, or the stake that stands for it."""
    name, equals, value = text.partition("=")
    if not equals:
        return text
    kind = name.strip().lower()
    if kind not in ("each", "total"):
        raise UsageError(f"--from: {reading.quoted(text)}: give the stake of the step on one chance as each=X, or "
                         f"the spin's whole stake as total=X")
    return _Stake(kind, value)


# The session's settings, read alike by every command ------------------------

_SETTINGS = [f for f in dataclasses.fields(Settings) if f.init]
_TYPES = typing.get_type_hints(Settings)
#: The API's names of the settings, as the command line names them.
SETTING_NAMES = {f.name: f.metadata["argument"] for f in _SETTINGS}
STEP_HINT = "STEP is the step of the next spin (1 after a win that reaches a new best balance; see steps)"


def add_session(parser: argparse.ArgumentParser, *, state: bool) -> None:
    """The session's four numbers and its options, from the settings'
    declaration; `state`: whether --from (a session in progress) is taken."""
    group = parser.add_argument_group("the session")
    for setting in _SETTINGS:
        argument, help = setting.metadata["argument"], setting.metadata["help"]
        if setting.name == "state":
            if state:
                group.add_argument(argument, dest="state", nargs=3, type=str, metavar=("BALANCE", "PEAK", "STEP"),
                                   help=help + "; STEP may be each=X or total=X, its stake")
        elif not argument.startswith("-"):
            parser.add_argument(setting.name, metavar=argument, help=help)
        else:
            words = reading.choices(_TYPES[setting.name])
            metavar = setting.name.upper() if words else "X"
            group.add_argument(argument, dest=setting.name, metavar=metavar, help=help)


def read_session(args: argparse.Namespace, typed: Typed) -> Session:
    """The session the command line gives, checked by the package."""
    values = {}
    for setting in _SETTINGS:
        text = getattr(args, setting.name, None)
        if setting.name == "state" or text is None:
            continue
        values[setting.name] = typed.read(setting.name, setting.metadata["argument"], text,
                                          functools.partial(reading.setting, _TYPES[setting.name]))
    session = Session(**values)
    state = getattr(args, "state", None)
    if state is None:
        return session
    balance_text, peak_text, step_given = state
    parts = [_step_or_stake(text) for text in (balance_text, peak_text, step_given)]
    if any(isinstance(part, _Stake) for part in parts[:2]):
        raise UsageError("--from: each=X or total=X stands for the step, the third value")
    balance = typed.read("state.balance", "--from BALANCE", balance_text, reading.number)
    peak = typed.read("state.peak", "--from PEAK", peak_text, reading.number)
    step = parts[2]
    if isinstance(step, _Stake):
        stake = typed.read(f"state.{step.kind}", f"--from {step.kind}=", step.text, reading.number)
        return session.at(balance, peak, **{step.kind: stake})
    whole = typed.read("state.step", "--from STEP", step, reading.number)
    return session.at(balance, peak, whole)


# Limits --------------------------------------------------------------------

LIMIT_ARGUMENTS = {
    "max_states": ("--max-states", "N", f"refuse a solve that could visit more states (default {DEFAULT_MAX_STATES:.0e})"),
    "max_memory": ("--max-memory", "N", f"refuse a solve that could hold more bytes (default {DEFAULT_MAX_MEMORY:.0e})"),
    "threads": ("--threads", "N", "worker threads of a large solve (default: one per core)"),
}
# The limits a refusal names, as the command line names them; a base unit
# too small is the base unit's.  The other limits (sampling's, the
# season's and the yardsticks' work) have no option here.
LIMIT_OPTIONS = {"states": "--max-states", "memory": "--max-memory", "steps": "BASE"}


def add_limits(parser: argparse.ArgumentParser, names: Sequence[str]) -> None:
    group = parser.add_argument_group("limits")
    for name in names:
        flag, metavar, help = LIMIT_ARGUMENTS[name]
        group.add_argument(flag, dest=name, metavar=metavar, help=help)


def read_limits(args: argparse.Namespace, typed: Typed) -> dict[str, Any]:
    """The limits given, as the methods take them (the rest at their defaults)."""
    return {name: typed.read(name, LIMIT_ARGUMENTS[name][0], getattr(args, name), reading.number)
            for name in LIMIT_ARGUMENTS if getattr(args, name, None) is not None}


# Pictures ------------------------------------------------------------------


def _plots() -> ModuleType:
    """The plotting module, or a Failure naming the package it lacks."""
    try:
        return importlib.import_module("varkel_odds.plots")
    except ImportError as e:
        package = (e.name or "matplotlib").split(".")[0]
        raise Failure(f"--plot needs the package {package} (pip install {package})") from None


def _target(option: str, text: str, plots: ModuleType) -> Path:
    """Where a picture goes, checked before any work: a file (not a folder)
    in a folder that exists and takes files, in a format matplotlib writes
    (PNG when the name has no suffix)."""
    if not text.strip():
        raise UsageError(f"{option}: the file name is empty")
    path = Path(text)
    if path.is_dir():
        raise UsageError(f"{option}: {reading.quoted(text)} is a folder, not a file")
    suffix = path.suffix.lower().lstrip(".")
    formats = plots.picture_formats()
    if not suffix:
        path = path.with_name(path.name + ".png")
    elif suffix not in formats:
        raise UsageError(f"{option}: matplotlib cannot draw a .{suffix} file (it draws {', '.join(sorted(formats))})")
    folder = path.resolve().parent
    if not folder.is_dir():
        raise Failure(f"{option}: no folder for {reading.quoted(text)}")
    # A file made there and taken away again: the folder's permissions as the
    # system applies them (os.access does not read Windows' own).
    try:
        os.unlink(_beside(path))
    except OSError:
        raise Failure(f"{option}: the folder of {reading.quoted(text)} takes no new files") from None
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


# The commands --------------------------------------------------------------


@dataclass
class Asked:
    """What a command is asked with: its arguments as parsed, the values
    read from them, the session, its limits, and where its picture goes."""

    args: argparse.Namespace
    typed: Typed
    session: Session
    limits: dict[str, Any]
    picture: Path | None
    plots: ModuleType | None

    def drawn(self, draw: Callable[[ModuleType], Any], what: str) -> list[tuple[Callable[[], Any], Path, str]]:
        """The command's picture, where one was asked for: `draw(plots)`,
        its file, and the line that says `what` went there."""
        plots, path = self.plots, self.picture
        if plots is None or path is None:
            return []
        return [(lambda: draw(plots), path, f"{what} drawn in {path}")]


@dataclass
class Answer:
    """What a command prints: its table, its JSON fields (under `key`, or
    at the top of the document for the odds), and the pictures to draw,
    each with the line that says where it went."""

    session: Settings
    key: str | None
    table: str
    document: dict[str, Any]
    pictures: list[tuple[Callable[[], Any], Path, str]] = field(default_factory=list)


@dataclass(frozen=True)
class Command:
    """One question of the command line: its help, its own options, the
    limits it takes and its answer."""

    summary: str
    example: str
    answer: Callable[[Asked], Answer]
    options: Callable[[argparse.ArgumentParser], None] = lambda parser: None
    state: bool = True
    limits: tuple[str, ...] = ("max_states", "max_memory", "threads")
    picture: str | None = None


def _odds(asked: Asked) -> Answer:
    started = time.perf_counter()
    with _bar("solving") as bar:
        odds = asked.session.odds(progress=bar, **asked.limits)
    seconds = time.perf_counter() - started
    document = player.result_json(odds)
    document |= {"session": player.session_json(odds.session), "expected_final_balance": odds.expected_final_balance,
                 "expected_loss": odds.expected_loss, "seconds": seconds}
    return Answer(odds.session, None, player.odds_table(odds, seconds), document,
                  asked.drawn(lambda plots: plots.plot_final_balances(odds), "final balances"))


def _steps(asked: Asked) -> Answer:
    progression = asked.session.steps(**asked.limits)
    return Answer(progression.session, "steps", player.steps_table(progression), player.steps_json(progression))


def _rank_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--chips", required=True, metavar="A,B,...",
                        help="the chips to rank, each as the base unit (a list, or FIRST:LAST:STEP)")


def _rank(asked: Asked) -> Answer:
    chips = asked.typed.read("base_units", "--chips", asked.args.chips, reading.numbers)
    with _bar("ranking") as bar:
        ranking = asked.session.rank(chips, progress=bar, **asked.limits)
    table = "\n".join([player.session_head(ranking.session, "Chips", base_unit=False),
                       player.ranking_table(ranking, ESTIMATE_SESSIONS)])
    return Answer(ranking.session, "ranking", table, player.ranking_json(ranking))


def _map_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--goals", metavar="LIST", help="the goals (A,B,... or FIRST:LAST:STEP; default: GOAL)")
    parser.add_argument("--losses", metavar="LIST",
                        help="the loss limits (A,B,... or FIRST:LAST:STEP; default: MAX_LOSS)")
    parser.add_argument("--of", choices=("chance", "loss"), default="chance", type=str.lower,
                        help="what each cell shows: chance (of the goal, default) or loss (expected)")


#: The largest map printed as a table; a larger one is drawn (--plot) or printed as JSON.
TABLE_GOALS, TABLE_LOSSES = 10, 40


def _map(asked: Asked) -> Answer:
    session, args = asked.session, asked.args
    goals = asked.typed.read("goals", "--goals", args.goals, reading.numbers) or [session.goal]
    losses = asked.typed.read("losses", "--losses", args.losses, reading.numbers) or [session.max_loss]
    if asked.picture is None and not args.json and (len(goals) > TABLE_GOALS or len(losses) > TABLE_LOSSES):
        raise UsageError(f"{len(goals):,} goals x {len(losses):,} loss limits do not fit a table: draw them with "
                         f"--plot FILE.png, or print --json")
    with _bar("mapping") as bar:
        grid = session.map(goals, losses, progress=bar, **asked.limits)
    what = "the chance" if args.of == "chance" else "the expected loss"
    return Answer(grid.session, "map", player.map_table(grid, show=args.of), player.result_json(grid),
                  asked.drawn(lambda plots: plots.plot_goal_map(grid, show=args.of),
                              f"map of {what} over {len(grid.goals)} goals x {len(grid.losses)} loss limits"))


def _length_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--seconds-per-spin", metavar="S", help="also the hours at the table, at S seconds a spin")


def _length(asked: Asked) -> Answer:
    seconds = asked.typed.read("seconds_per_spin", "--seconds-per-spin", asked.args.seconds_per_spin, reading.number)
    if seconds is not None:  # refused before the work
        _engine.check_argument("seconds_per_spin", seconds)
    with _bar("length") as bar:
        length = asked.session.length(progress=bar, **asked.limits)
    # With a pace, what a session costs an hour: the solve is a fraction of the length's work.
    odds = asked.session.odds(**asked.limits) if seconds is not None else None
    document = player.length_json(length, seconds)
    if odds is not None and seconds is not None:
        document["expected_loss_per_hour"] = odds.expected_loss / length.hours(seconds)
    return Answer(length.session, "length", player.length_table(length, seconds, odds), document)


def _season_ends(parser: argparse.ArgumentParser) -> None:
    """How a season ends: after its sessions, or until ruin or the pot goal."""
    parser.add_argument("--sessions", required=True, metavar="N",
                        help="how many sessions at most, or 'until' (ruin or the pot goal)")
    parser.add_argument("--pot-goal", metavar="X", help="the season also ends once the pot reaches X")


def _season_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--pot", required=True, metavar="X", help="the money put aside for the season")
    _season_ends(parser)


def _season(asked: Asked) -> Answer:
    args, typed = asked.args, asked.typed
    pot = typed.read("pot", "--pot", args.pot, reading.number)
    sessions = typed.read("sessions", "--sessions", args.sessions, reading.sessions)
    pot_goal = typed.read("pot_goal", "--pot-goal", args.pot_goal, reading.number)
    with _bar("season") as bar:
        season = asked.session.season(pot=pot, sessions=sessions, pot_goal=pot_goal, progress=bar, **asked.limits)
    return Answer(season.session, "season", player.season_table(season), player.season_json(season),
                  asked.drawn(lambda plots: plots.plot_season(season), "season"))


def _compare(asked: Asked) -> Answer:
    with _bar("systems") as bar:
        systems = asked.session.systems(progress=bar, **asked.limits)
    return Answer(systems.session, "compare", player.compare_table(systems), player.systems_json(systems),
                  asked.drawn(lambda plots: plots.plot_systems(systems), "the systems"))


def _pot_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--risk", required=True, metavar="P", help="the chance of ruin to stay within: 0.05 or 5%%")
    _season_ends(parser)


def _pot(asked: Asked) -> Answer:
    args, typed = asked.args, asked.typed
    risk = typed.read("risk", "--risk", args.risk, reading.chance)
    sessions = typed.read("sessions", "--sessions", args.sessions, reading.sessions)
    pot_goal = typed.read("pot_goal", "--pot-goal", args.pot_goal, reading.number)
    with _bar("pot") as bar:
        pot = asked.session.pot_for(risk, sessions, pot_goal, progress=bar, **asked.limits)
    return Answer(pot.session, "pot", player.pot_table(pot), player.pot_json(pot),
                  asked.drawn(lambda plots: plots.plot_season(pot.season), f"the season from {pot.pot:.2f}"))


def _history_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--results", required=True, metavar="FILE",
                        help="the sessions played, a CSV file (- for standard input): a final balance a line, or a "
                             "session's balances a line, spin by spin")


def _history(asked: Asked) -> Answer:
    name = asked.args.results
    try:
        text = sys.stdin.read() if name == "-" else Path(name).read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as e:
        raise Failure(f"--results: cannot read {reading.quoted(name)}: {getattr(e, 'strerror', None) or e}") from None
    results, asked.typed.lines = asked.typed.read("results", "--results", text, reading.results)
    with _bar("history") as bar:
        history = asked.session.history(results, progress=bar, **asked.limits)
    return Answer(history.session, "history", player.history_table(history), player.history_json(history),
                  asked.drawn(lambda plots: plots.plot_history(history), "the total's distribution"))


COMMANDS: dict[str, Command] = {
    "odds": Command("the chance of the goal and of each stop, what a session costs",
                    "varkel-odds odds 0.5 100 20 50", _odds, picture="the final balances"),
    "steps": Command("each step's stakes, each and in all, and the balance that plays it",
                     "varkel-odds steps 0.5 100 20 50 --from 85 100 each=3.5", _steps, limits=("max_memory",)),
    "rank": Command("the chips ranked by their exact chance, with what a session costs with each",
                    "varkel-odds rank 0.5 100 20 50 --chips 0.5,1,2,5", _rank, _rank_options, state=False),
    "map": Command("the chance of the goal (or the expected loss) over goals x loss limits",
                   "varkel-odds map 0.5 100 20 50 --goals 5:50:5 --losses 10:100:10 --plot map.png", _map,
                   _map_options, state=False, picture="the map"),
    "length": Command("how many spins a session plays: the median, 90% and 99% session",
                      "varkel-odds length 0.5 100 20 50 --seconds-per-spin 40", _length, _length_options),
    "season": Command("sessions one after another from a pot: broke, ahead, the pot's end",
                      "varkel-odds season 0.5 100 20 50 --pot 500 --sessions 30", _season, _season_options,
                      state=False, picture="the season"),
    "compare": Command("Varkel beside the systems players know, on the same limits, and the fair line",
                       "varkel-odds compare 0.5 100 20 50", _compare, state=False,
                       picture="each system's chance of the goal against its expected loss"),
    "pot": Command("the least pot whose season is ruined with at most a chance you name",
                   "varkel-odds pot 0.5 100 20 50 --risk 5% --sessions 30", _pot, _pot_options, state=False,
                   picture="the season from that pot"),
    "history": Command("sessions played beside the exact odds: bad luck, or not",
                       "varkel-odds history 0.5 100 20 50 --results sessions.csv", _history, _history_options,
                       state=False, picture="the total's exact distribution, the one played marked"),
}
#: Other names of a command.
ALIASES = {"systems": "compare"}
#: Commands that are not a question of a session: the planner's page, which
#: the entry point starts without this module (the two faces share no code).
OTHER_COMMANDS = {"serve": "the planner: every figure in the browser, worked out as you type"}

EPILOG = """\
numbers: ASCII digits with an optional sign, point and exponent (100, -5,
0.5, 1e12), as the API's examples write them; digits alone are an int
lists (--chips, --goals, --losses): A,B,... or FIRST:LAST:STEP (LAST
included when the steps reach it exactly, never passed)
words (--mode, --wheel, --sessions until): in any case

exit status: 0 done, 2 bad command line or input, 1 failure (a solve limit,
a file, a missing package, a closed standard output), 130 interrupted
"""


def _top_parser() -> _Parser:
    width = max(map(len, [*COMMANDS, *OTHER_COMMANDS]))
    listed = "\n".join(f"  {name:<{width}}  {command.summary}" for name, command in COMMANDS.items())
    listed += "".join(f"\n  {name:<{width}}  {summary}" for name, summary in OTHER_COMMANDS.items())
    examples = "\n".join(f"  {command.example}" for command in COMMANDS.values())
    parser = _Parser(
        prog=PROG, usage=f"{PROG} COMMAND BASE INITIAL GOAL MAX_LOSS [options]",
        description="The exact odds of a Varkel session (the simulator's moves), solved, not sampled.\n\n"
                    f"commands:\n{listed}\n\n{PROG} COMMAND --help tells each command's options.",
        epilog=f"examples:\n{examples}\n  {PROG} serve\n\n{EPILOG}", formatter_class=_formatter)
    return parser


def command_parser(name: str) -> _Parser:
    """The parser of one command: the session, its own options, its
    limits, --json and its picture."""
    command = COMMANDS[name]
    parser = _Parser(prog=f"{PROG} {name}", description=f"{command.summary[0].upper()}{command.summary[1:]}.",
                     epilog=f"example:\n  {command.example}\n\n{EPILOG}", formatter_class=_formatter)
    add_session(parser, state=command.state)
    command.options(parser)
    if command.picture is not None:
        parser.add_argument("--plot", metavar="FILE.png", help=f"draw {command.picture} in FILE.png (needs matplotlib)")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON document")
    if command.limits:
        add_limits(parser, command.limits)
    return parser


def _finite(value: Any) -> Any:
    """A JSON value with every number finite: what is not is null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(item) for item in value]
    return value


@dataclass
class _Run:
    """One command, parsed and ready to be asked."""

    name: str
    asked: Asked


def _prepared(name: str, argv: Sequence[str], typed: Typed) -> _Run:
    """A command's arguments read and its session checked, its picture's
    file checked: everything that can be refused before the work."""
    args = command_parser(name).parse_args(argv)
    session = read_session(args, typed)
    limits = read_limits(args, typed)
    picture_text = getattr(args, "plot", None)
    plots = _plots() if picture_text is not None else None
    picture = _target("--plot", picture_text, plots) if plots is not None and picture_text is not None else None
    return _Run(name, Asked(args, typed, session, limits, picture, plots))


def _printed(answers: Sequence[Answer], as_json: bool) -> str:
    """The answers as one text: their tables, or one JSON document."""
    if as_json:
        document: dict[str, Any] = {}
        for answer in answers:
            if answer.key is None:
                document |= answer.document
            else:
                document.setdefault("session", player.session_json(answer.session))
                document[answer.key] = answer.document
        return json.dumps(_finite(document), allow_nan=False)
    parts = [answer.table for answer in answers]
    drawn = [said for answer in answers for _, _, said in answer.pictures]
    if drawn:
        parts.append("\n".join(drawn))
    return "\n\n".join(parts)


def run(argv: Sequence[str] | None, typed: Typed) -> int:
    """The command line `argv` (None: `sys.argv`), each value it reads kept
    in `typed`; its exit status."""
    if sys.stdout is None:
        raise Failure("standard output is closed: the figures have nowhere to go")
    given = list(sys.argv[1:] if argv is None else argv)
    runs = [_prepared(name, rest, typed) for name, rest in _commands(given)]
    if not runs:  # --help, told
        return 0
    answers = [COMMANDS[prepared.name].answer(prepared.asked) for prepared in runs]
    for answer in answers:
        for draw, path, _ in answer.pictures:
            _save(draw(), path)
    print(_printed(answers, any(prepared.asked.args.json for prepared in runs)))
    sys.stdout.flush()
    return 0


def _commands(given: list[str]) -> list[tuple[str, list[str]]]:
    """The commands the command line asks for, each with its arguments."""
    if not given:
        raise UsageError(f"give a command ({', '.join([*COMMANDS, *OTHER_COMMANDS])}); {PROG} --help tells more")
    first = given[0]
    if first in OTHER_COMMANDS:
        raise Failure(f"{first} is a command of its own: run {PROG} {first}")
    if first in ("-h", "--help"):
        _top_parser().print_help()
        return []
    if first in COMMANDS or first in ALIASES:
        return [(ALIASES.get(first, first), given[1:])]
    if reading.NUMBER.fullmatch(first) or first.startswith("-"):
        return _old_form(given)
    near = difflib.get_close_matches(first.lower(), [*COMMANDS, *OTHER_COMMANDS], n=1, cutoff=0.5)
    hint = f": did you mean {near[0]}?" if near else f" (the commands: {', '.join([*COMMANDS, *OTHER_COMMANDS])})"
    raise UsageError(f"unknown command {reading.quoted(first)}{hint}")


# The form without a command --------------------------------------------------
#
# `varkel-odds BASE INITIAL GOAL MAX_LOSS [--chips ...] [--season POT N] ...`
# asked the odds and every question its options named at once.  For one
# release it is read as the commands it stands for, which one line on
# standard error names.

_Written = Callable[[list[str]], list[str]]
# Each old option: how many values it takes, the command it belongs to, and
# how its values are written there.  A question's option (--chips) asks its
# command; the others go with theirs.
_OLD: dict[str, tuple[int, str, _Written]] = {
    "--chips": (1, "rank", lambda values: ["--chips", *values]),
    "--length": (0, "length", lambda values: []),
    "--compare": (0, "compare", lambda values: []),
    "--steps": (0, "steps", lambda values: []),
    "--map": (3, "map", lambda values: ["--goals", values[0], "--losses", values[1], "--plot", values[2]]),
    "--season": (2, "season", lambda values: ["--pot", values[0], "--sessions", values[1]]),
    "--plot": (1, "odds", lambda values: ["--plot", *values]),
    "--map-of": (1, "map", lambda values: ["--of", *values]),
    "--seconds-per-spin": (1, "length", lambda values: ["--seconds-per-spin", *values]),
    "--pot-goal": (1, "season", lambda values: ["--pot-goal", *values]),
    "--season-plot": (1, "season", lambda values: ["--plot", *values]),
}
# The order in which the old form printed its answers.
_OLD_ORDER = ("odds", "rank", "length", "compare", "steps", "map", "season")
# The options every command may share, and how many values each takes.
_SHARED = {"--mode": 1, "--wheel": 1, "--max-bet": 1, "--from": 3, "--max-states": 1, "--max-memory": 1,
           "--threads": 1, "--json": 0}


def _old_form(given: list[str]) -> list[tuple[str, list[str]]]:
    numbers: list[str] = []
    shared: list[str] = []
    asked: dict[str, list[str]] = {"odds": []}
    k = 0
    while k < len(given):
        word = given[k]
        flag, equals, inline = word.partition("=")
        if not word.startswith("--") or reading.NUMBER.fullmatch(word):
            numbers.append(word)
            k += 1
            continue
        count = _OLD[flag][0] if flag in _OLD else _SHARED.get(flag)
        if count is None:
            raise UsageError(f"unrecognized arguments: {word}")
        values = [inline] if equals else given[k + 1:k + 1 + count]
        if len(values) != count:
            raise UsageError(f"argument {flag}: expected {count} argument{'s' if count > 1 else ''}")
        k += 1 + (0 if equals else count)
        if flag in _OLD:
            _, command, write = _OLD[flag]
            asked.setdefault(command, []).extend(write(values))
        else:
            shared.extend([flag, *values])
    if len(numbers) != 4:
        raise UsageError("the form without a command takes BASE INITIAL GOAL MAX_LOSS")
    runs = [(name, [*numbers, *asked[name], *_shared_for(shared, name)]) for name in _OLD_ORDER if name in asked]
    tell(f"{PROG}: this form without a command goes in the next release; it stands for: "
         + "; ".join(shlex.join([PROG, name, *rest]) for name, rest in runs))
    return runs


def _shared_for(shared: list[str], name: str) -> list[str]:
    """The shared options that the command `name` takes."""
    command = COMMANDS[name]
    taken = {"--mode", "--wheel", "--max-bet", "--json", *(LIMIT_ARGUMENTS[limit][0] for limit in command.limits)}
    if command.state:
        taken.add("--from")
    kept, k = [], 0
    while k < len(shared):
        count = _SHARED[shared[k]]
        if shared[k] in taken:
            kept.extend(shared[k:k + 1 + count])
        elif shared[k] == "--from":
            raise UsageError(f"--from and {name} do not go together: {name} is asked before a session starts, "
                             f"--from of a session in progress")
        k += 1 + count
    return kept


# Errors ----------------------------------------------------------------------

#: The API's names of the other arguments, as the command line names them.
OTHER_NAMES = {
    "base_units": "--chips", "goals": "--goals", "losses": "--losses", "pot": "--pot", "sessions": "--sessions",
    "pot_goal": "--pot-goal", "seconds_per_spin": "--seconds-per-spin", "risk": "--risk", "results": "--results",
    **{name: flag for name, (flag, _, _) in LIMIT_ARGUMENTS.items()},
}
CLI_NAMES = SETTING_NAMES | OTHER_NAMES


def _told(e: ArgumentError, typed: Typed | None = None) -> str:
    """An API's refusal of an argument, in the command line's names, a
    number shown as it was typed."""
    name = CLI_NAMES.get(e.argument, e.argument)
    reason = e.reason
    key = e.argument if e.part is None else f"{e.argument}.{e.part}"
    if typed is not None and e.index is None and key in typed.texts:
        reason = reading.as_typed(reason, typed.values[key], typed.texts[key])
    where = name if e.index is None else f"{name}: item {e.index + 1}"
    if e.argument == "results" and typed is not None and e.index is not None:
        # A file's results by its lines, a session's balances by their place on it.
        where = f"{name}: {reading.where_in_results(typed.lines, e.index, e.inner)}"
    if e.part in ("each", "total"):  # the reason names the stake itself
        told = f"{where}: {reason}"
    else:
        told = f"{where}: the {e.part} {reason}" if e.part is not None else f"{where} {reason}"
    if e.argument == "state" and e.part in (None, "step", "each", "total"):
        told += f"; {STEP_HINT}"
    return told


def main(argv: Sequence[str] | None = None) -> int:
    """The command on `argv` (None: `sys.argv`), in this process; its exit
    status.  Nothing it meets ends in a traceback."""

    def report(message: object) -> None:
        tell(f"{PROG}: error: " + " ".join(str(message).split("\n")))

    typed = Typed()
    try:
        return run(argv, typed)
    except BrokenPipeError:
        # The reader went away (| head): leave quietly.
        silence(sys.stdout)
        return EXIT_FAILURE
    except UsageError as e:
        report(e)
        return EXIT_USAGE
    except ArgumentError as e:  # the input, refused by the API
        report(_told(e, typed))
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
