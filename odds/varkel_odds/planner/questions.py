"""What the planner's page asks, answered with the package's own figures in
the command line's words (`player`).

A request is the page's inputs as typed: texts, read as the command line
reads them (an int when the text is one, else a float; lists as `A,B,...`
or `FIRST:LAST:STEP`) and handed to the package, whose one check refuses
what it refuses.  An answer is plain data (JSON): rows of figures, each
marked exact or sampled; the inputs refused, each by the argument the
package named (`ArgumentError.argument`, `.part`, `.index`), so that the
page shows the message beside that input; or the limit a solve would pass,
with the figure that lets it through.

Nothing here knows of the server: `Planner.ask` runs on a worker thread,
and a `Job` tells it when its answer is no longer wanted.
"""

from __future__ import annotations

import dataclasses
import functools
import io
import threading
import time
import typing
from collections import OrderedDict
from collections.abc import Callable, Mapping, Sequence
from typing import TYPE_CHECKING, Any, Generic, Literal, TypeVar

from .. import _engine, player, reading
from ..defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_SEASON_OPERATIONS, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS
from ..errors import ArgumentError, ArgumentValueError, SolveLimitError
from ..odds import SessionOdds
from ..ranking import Ranking
from ..season import SeasonOutlook
from ..session import Session

if TYPE_CHECKING:
    from matplotlib.figure import Figure

Body = Mapping[str, Any]
Answer = dict[str, Any]
K = TypeVar("K")
V = TypeVar("V")

# The limits the page can raise, by the name its inputs go by; the others
# are said as the API says them.
PAGE_LIMITS = {"states": ("max_states", "the states limit"), "memory": ("max_memory", "the memory limit"),
               "steps": ("base_unit", "the base unit")}
# The season's work has an input of its own, which only the season reads:
# the yardsticks' limit of the same name stays in the API's words.
SEASON_LIMITS = {**PAGE_LIMITS, "operations": ("max_operations", "the season's operations limit")}
LIMIT_INPUTS = {"season": SEASON_LIMITS, "season_picture": SEASON_LIMITS}
# What a map may show, as the page names it.
MAP_SHOWS: dict[str, Literal["chance", "loss"]] = {"chance": "chance", "loss": "loss"}
# Solves and seasons kept for the questions that follow them (a picture, a
# state beside its start): the page asks them of the same settings at once.
SOLVES_KEPT = 16


class BadRequest(Exception):
    """A request no page of ours sends: a value of the wrong JSON type."""


class Cancelled(Exception):
    """The answer is no longer wanted: a newer request took its place, or the
    page that asked went away."""


class Kept(Generic[K, V]):
    """The last few answers worked out, by what they were asked of."""

    def __init__(self, size: int) -> None:
        self.size = size
        self._values: OrderedDict[K, V] = OrderedDict()
        self._lock = threading.Lock()

    def get(self, key: K, work: Callable[[], V]) -> V:
        """The value kept for `key`, or `work()`'s, then kept.  The work runs
        outside the lock: two asking at once may both work it out."""
        with self._lock:
            if key in self._values:
                self._values.move_to_end(key)
                return self._values[key]
        value = work()
        with self._lock:
            self._values[key] = value
            while len(self._values) > self.size:
                self._values.popitem(last=False)
        return value


class Job:
    """One request's work, stopped from the server's side: each report of the
    engine's progress asks whether to go on (an exception raised there
    stops the engine), and so does each step between the package's calls."""

    def __init__(self) -> None:
        self._stopped = threading.Event()
        self.why = ""
        self.share = 0.0
        self.report: Callable[[float], None] | None = None

    def stop(self, why: str) -> None:
        if not self._stopped.is_set():
            self.why = why
            self._stopped.set()

    def check(self) -> None:
        if self._stopped.is_set():
            raise Cancelled(self.why)

    def progress(self, share: float) -> None:
        self.check()
        self.share = share
        if self.report is not None:
            self.report(share)


# Reading the page's texts ----------------------------------------------------


def _text(body: Body, *path: str) -> str:
    """The text at `path` ("" when the page sent none)."""
    value: Any = body
    for key in path:
        if value is None:
            return ""
        if not isinstance(value, Mapping):
            raise BadRequest(f"{'.'.join(path)}: an object expected")
        value = value.get(key)
    if value is None:
        return ""
    if not isinstance(value, str):
        raise BadRequest(f"{'.'.join(path)}: a text expected, not {type(value).__name__}")
    return value


def _read(argument: str, text: str, reader: Callable[[str], Any] = reading.number, part: str | None = None) -> Any:
    """A typed text as the command line reads it, a text it cannot read
    refused as the package refuses a value, by the argument it is for."""
    # A form's field may hold a stray space about what was typed.
    text = text.strip()
    if not text:
        raise ArgumentValueError(argument, "needs a number", part=part)
    try:
        return reader(text)
    except reading.Unreadable as e:
        raise ArgumentValueError(argument, str(e), part=part) from None


def read_session(body: Body) -> Session:
    """The session of the page's settings, from its start: every setting of
    `Session` by its own name, an optional one left empty at its default."""
    values: dict[str, Any] = {}
    types = typing.get_type_hints(Session)
    for field in dataclasses.fields(Session):
        if field.name == "state" or not field.init:
            continue
        text = _text(body, "settings", field.name)
        if text.strip() or field.default is dataclasses.MISSING:
            values[field.name] = _read(field.name, text, functools.partial(reading.setting, types[field.name]))
    return Session(**values)


def read_state(body: Body, session: Session) -> Session | None:
    """The session in progress the page describes (its balance, its best
    balance so far, and the step of its next spin or, `by` "each" or
    "total", that step's stake on one chance or on all three), or None when
    its inputs are all empty."""
    texts = [_text(body, "state", name) for name in ("balance", "peak", "next")]
    if not any(text.strip() for text in texts):
        return None
    by = _text(body, "state", "by") or "step"
    if by not in ("step", "each", "total"):
        raise BadRequest(f"state.by: 'step', 'each' or 'total', not {by!r}")
    balance = _read("state", texts[0], part="balance")
    peak = _read("state", texts[1], part="peak")
    if by == "step":
        return session.at(balance, peak, _read("state", texts[2], part="step"))
    return session.at(balance, peak, **{by: _read("state", texts[2], part=by)})


def read_limits(body: Body) -> dict[str, Any]:
    """The solve's limits: the page's, or the package's defaults."""
    limits: dict[str, Any] = {"max_states": DEFAULT_MAX_STATES, "max_memory": DEFAULT_MAX_MEMORY}
    for name in limits:
        text = _text(body, "limits", name)
        if text.strip():
            limits[name] = _read(name, text)
    return limits


def read_season(body: Body) -> dict[str, Any]:
    """The season's arguments: the pot, the sessions (a count, or "until"
    for until ruin or the pot goal, as the command line spells it), the pot
    goal when one is given and the limit on the season's work."""
    pot_goal = _text(body, "season", "pot_goal")
    operations = _text(body, "season", "max_operations")
    return {
        "pot": _read("pot", _text(body, "season", "pot")),
        "sessions": _read("sessions", _text(body, "season", "sessions"), reading.sessions),
        "pot_goal": _read("pot_goal", pot_goal) if pot_goal.strip() else None,
        "max_operations": _read("max_operations", operations) if operations.strip() else DEFAULT_MAX_SEASON_OPERATIONS,
    }


# Saying what was refused -----------------------------------------------------


def refused(e: ArgumentError) -> dict[str, Any]:
    """An argument refused, for the page to show beside its input."""
    message = e.reason if e.index is None else f"item {e.index + 1} {e.reason}"
    return {"argument": e.argument, "part": e.part, "index": e.index, "message": message}


def over_limit(e: SolveLimitError, inputs: Mapping[str, tuple[str, str]] = PAGE_LIMITS) -> dict[str, Any]:
    """A solve refused by a limit, in the page's names where it has an input
    for it (`inputs`: the limit's input and its name, by the limit)."""
    argument, name = inputs.get(e.limit, (None, None))
    return {"argument": argument, "part": None, "index": None, "message": e.told(name)}


# Drawing ---------------------------------------------------------------------

# matplotlib keeps state of its own (fonts, caches) that threads must not
# draw into at once; a picture is Python's work anyway.
_drawing = threading.Lock()


def svg(draw: Callable[[], Figure], job: Job) -> str:
    """A picture of the package's, as SVG text; not drawn once the job is
    stopped while it waited for its turn."""
    buffer = io.StringIO()
    with _drawing:
        job.check()
        draw().savefig(buffer, format="svg", metadata={"Date": None})
    return buffer.getvalue()


# The questions ---------------------------------------------------------------


def _rows(rows: Sequence[tuple[str, ...]], mark: str | None = "exact") -> list[dict[str, Any]]:
    """Rows of the command line's table, the padding its columns needed taken off."""
    return [{"cells": [cell.strip() for cell in row], "mark": mark} for row in rows]


def ranking_answer(ranking: Ranking) -> Answer:
    """The chips by chance with what a session costs with each, in the
    command line's cells and words."""
    return {
        "columns": [*player.RANKING_COLUMNS, "marks"],
        "rows": _rows(player.ranking_cells(ranking)),
        "head": " ".join(player.ranking_head(ESTIMATE_SESSIONS)),
        "unrated": ", ".join(player.unrated_chips(ranking)),
    }


def season_answer(outlook: SeasonOutlook) -> Answer:
    """A season's figures in the command line's rows and words, each exact
    but the usual normal formula's beside the chance of ruin."""
    normal = player.SEASON_NORMAL_ROW.strip()
    rows = _rows(player.season_rows(outlook))
    for row in rows:
        if row["cells"][0] == normal:
            row["mark"] = "normal formula"
            row["aside"] = True
    return {"head": player.season_head(outlook), "rows": rows, "note": player.season_note(outlook),
            "error_bound": f"{outlook.error_bound:.1e}"}


class Planner:
    """The page's questions, each asked by name (`ask`)."""

    def __init__(self) -> None:
        self._solved: Kept[tuple[Session, float, float], tuple[SessionOdds, float]] = Kept(SOLVES_KEPT)
        self._seasons: Kept[tuple[Session, tuple[tuple[str, Any], ...]], SeasonOutlook] = Kept(SOLVES_KEPT)
        self.questions: dict[str, Callable[[Body, Job], Answer]] = {
            "odds": self.odds,
            "yardsticks": self.yardsticks,
            "length": self.length,
            "ranking": self.ranking,
            "season": self.season,
            "season_picture": self.season_picture,
            "picture": self.picture,
            "map": self.map,
        }

    def ask(self, kind: str, body: Body, job: Job) -> Answer:
        """The answer to the question `kind`: its figures, or `errors` (the
        inputs refused, and a limit passed, for the page to show where they
        belong).  Cancelled when the job is stopped; BadRequest for a body
        no page of ours sends."""
        job.check()
        try:
            return self.questions[kind](body, job)
        except ArgumentError as e:
            return {"errors": [refused(e)]}
        except SolveLimitError as e:
            told = over_limit(e, LIMIT_INPUTS.get(kind, PAGE_LIMITS))
            return {"errors": [told], "limit": told["message"]}

    def solve(self, session: Session, limits: dict[str, Any], job: Job) -> tuple[SessionOdds, float]:
        """The odds of a session and the seconds their solve took, solved
        once for the questions that follow them."""
        def work() -> tuple[SessionOdds, float]:
            started = time.perf_counter()
            odds = session.odds(progress=job.progress, **limits)
            return odds, time.perf_counter() - started

        return self._solved.get((session, float(limits["max_states"]), float(limits["max_memory"])), work)

    def outlook(self, body: Body, job: Job) -> SeasonOutlook:
        """The season the page describes, worked out once for its figures
        and its picture."""
        session = read_session(body)
        arguments = read_season(body) | read_limits(body)
        return self._seasons.get((session, tuple(sorted(arguments.items()))),
                                 lambda: session.season(progress=job.progress, **arguments))

    def odds(self, body: Body, job: Job) -> Answer:
        """The chance and the three ends, the cost, what the solve took; and
        from a session in progress, its odds beside the start's."""
        session = read_session(body)
        limits = read_limits(body)
        odds, seconds = self.solve(session, limits, job)
        answer: Answer = {
            "session": str(session),
            "notes": session.line_notes(),
            "p_goal": odds.p_goal,
            "error_bound": f"{odds.error_bound:.1e}",
            "ends": _rows(player.end_rows(odds)),
            "cost": _rows(player.cost_rows(odds)),
            "solve": _rows(player.solve_rows(odds, seconds), None),
            "errors": [],
        }
        try:
            in_progress = read_state(body, session)
            if in_progress is not None:
                job.check()
                now, _ = self.solve(in_progress, limits, job)
                start = player.end_rows(odds) + player.cost_rows(odds)
                rows = player.end_rows(now) + player.cost_rows(now)
                assert in_progress.state is not None
                balance, peak, step = in_progress.state
                answer["state"] = {
                    "columns": ["", f"from the start, {odds.session.start_balance:.2f}",
                                f"from balance {balance}, best {peak}, step {step}"],
                    "rows": _rows([(name, value, value_now)
                                   for (name, value), (_, value_now) in zip(start, rows, strict=True)]),
                }
        except ArgumentError as e:
            answer["errors"].append(refused(e))
        except SolveLimitError as e:
            answer["errors"].append(over_limit(e))
        return answer

    def yardsticks(self, body: Body, job: Job) -> Answer:
        """Varkel beside the systems players know, on the same limits, and
        the fair line, as the command line's compare gives them."""
        systems = read_session(body).systems(progress=job.progress, **read_limits(body))
        name, ceiling = player.fair_row(systems)
        return {"head": player.compare_head(systems), "fair": [name, ceiling],
                "columns": [*player.SYSTEM_COLUMNS, "marks"], "rows": _rows(player.system_cells(systems)),
                "notes": player.compare_notes(systems),
                "error_bound": f"{max([row.error_bound for row in systems.rows], default=0.0):.1e}"}

    def length(self, body: Body, job: Job) -> Answer:
        session = read_session(body)
        text = _text(body, "seconds_per_spin")
        seconds = _read("seconds_per_spin", text) if text.strip() else None
        if seconds is not None:  # refused before the work, as the command line refuses it
            _engine.check_argument("seconds_per_spin", seconds)
        length = session.length(progress=job.progress, **read_limits(body))
        return {
            "head": player.length_head(length),
            "rows": [{"cells": [name, spins, hours], "mark": note}
                     for name, spins, hours, note in player.length_rows(length, seconds)],
            "seconds_per_spin": "" if seconds is None else f"at {seconds:g} s a spin",
        }

    def ranking(self, body: Body, job: Job) -> Answer:
        session = read_session(body)
        chips = _read("base_units", _text(body, "base_units"), reading.numbers)
        return ranking_answer(session.rank(chips, progress=job.progress, **read_limits(body)))

    def season(self, body: Body, job: Job) -> Answer:
        """A season of sessions from one pot, as --season gives it."""
        return season_answer(self.outlook(body, job))

    def season_picture(self, body: Body, job: Job) -> Answer:
        """The season's picture, as --season-plot draws it."""
        from ..plots import plot_season

        outlook = self.outlook(body, job)
        return {"svg": svg(lambda: plot_season(outlook), job)}

    def picture(self, body: Body, job: Job) -> Answer:
        """The final balance's distribution, as the command line's --plot draws it."""
        from ..plots import plot_final_balances

        odds, _ = self.solve(read_session(body), read_limits(body), job)
        return {"svg": svg(lambda: plot_final_balances(odds), job)}

    def map(self, body: Body, job: Job) -> Answer:
        """The chance of the goal, or the expected loss, over goals x loss
        limits, as --map draws it."""
        from ..plots import plot_goal_map

        session = read_session(body)
        goals = _read("goals", _text(body, "map", "goals"), reading.numbers)
        losses = _read("losses", _text(body, "map", "losses"), reading.numbers)
        shown = _text(body, "map", "show") or "chance"
        show = MAP_SHOWS.get(shown)
        if show is None:
            raise BadRequest(f"map.show: 'chance' or 'loss', not {shown!r}")
        grid = session.map(goals, losses, progress=job.progress, **read_limits(body))
        return {"svg": svg(lambda: plot_goal_map(grid, show=show), job),
                "cells": f"{len(grid.goals)} goals x {len(grid.losses)} loss limits"}
