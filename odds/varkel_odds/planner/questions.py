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

Each question reads every input it takes, each on its own, and names
every one refused: a panel's own input is marked whatever else is wrong.
A picture comes as the figures and words it shows (`pictures`), which the
page draws.  The session's inputs are drawn by the page from `SETTINGS`, the
settings' own declaration, so that a new setting needs no edit of the page.

Nothing here knows of the server: `Planner.ask` runs on a worker thread,
and a `Job` tells it when its answer is no longer wanted.
"""

from __future__ import annotations

import dataclasses
import functools
import threading
import time
import types
import typing
from collections import OrderedDict
from collections.abc import Callable, Mapping, Sequence
from typing import Any, Generic, Literal, TypeVar

from .. import _engine, pictures, player, reading
from ..defaults import DEFAULT_MAX_MEMORY, DEFAULT_MAX_SEASON_OPERATIONS, DEFAULT_MAX_STATES, ESTIMATE_SESSIONS
from ..errors import ArgumentError, ArgumentValueError, SolveLimitError
from ..odds import SessionOdds
from ..ranking import Ranking
from ..season import SeasonOutlook
from ..session import Session
from ..settings import Settings

Body = Mapping[str, Any]
Answer = dict[str, Any]
K = TypeVar("K")
V = TypeVar("V")

# The limits the page can raise, by the name its inputs go by; the others
# are said as the API says them.
PAGE_LIMITS = {"states": ("max_states", "the states limit"), "memory": ("max_memory", "the memory limit"),
               "steps": ("base_unit", "the base unit")}
# The season's work has an input of its own, which the season and the pot read:
# any other question's limit of the same name stays in the API's words.
SEASON_LIMITS = {**PAGE_LIMITS, "operations": ("max_operations", "the season's operations limit")}
LIMIT_INPUTS = {"season": SEASON_LIMITS, "pot": SEASON_LIMITS}
# What a map may show, as the page names it.
MAP_SHOWS: dict[str, Literal["chance", "loss"]] = {"chance": "chance", "loss": "loss"}
# Solves and seasons kept for the questions that follow them (the
# yardsticks, a state beside its start): the page asks them of the same
# settings at once.
SOLVES_KEPT = 16
# What the history's panel says while nothing is pasted.
HISTORY_HINT = ("Paste the sessions you played with these settings: a final balance a line, or a session's "
                "balances a line, spin by spin (the stand-in host's storage exports them).")
# The session the page's inputs start at.
FIRST_SESSION = Session(0.5, 100, 20, 50)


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


# The session's inputs -------------------------------------------------------


def _is_number(annotation: object) -> bool:
    """Whether a setting's type is a number, None aside (`Number`, `Number | None`)."""
    kinds = set(typing.get_args(annotation)) - {types.NoneType}
    return bool(kinds) and kinds <= {int, float}


def settings_fields(settings: type[Settings] = Settings) -> list[dict[str, Any]]:
    """The settings a session starts from, as the page draws their inputs:
    each field of `settings` by its name, with its label and help (from the
    field's own words), its kind ("choice" of `words`, or "number"), the
    text its input starts with, its default (None: it has none) and whether
    it may be left empty (an optional number: None).  A session's state has
    inputs of its own; a setting of any other type is a fault, found when
    the server starts."""
    hints = typing.get_type_hints(settings)
    fields = []
    for field in dataclasses.fields(settings):
        if not field.init or field.name == "state":
            continue
        annotation = hints[field.name]
        words = reading.choices(annotation)
        if words is None and not _is_number(annotation):
            raise TypeError(f"the page has no input for the setting {field.name} of type {annotation}")
        has_default = field.default is not dataclasses.MISSING
        start = getattr(FIRST_SESSION, field.name, field.default if has_default else None)
        fields.append({
            "name": field.name, "label": field.metadata["label"], "help": field.metadata["help"],
            "kind": "number" if words is None else "choice", "words": None if words is None else list(words),
            "value": "" if start is None else str(start),
            "default": None if not has_default or field.default is None else str(field.default),
            "optional": has_default and field.default is None,
        })
    return fields


#: The session's settings by name, as the page draws them and as its texts are read.
SETTINGS = settings_fields()


# Reading the page's texts ----------------------------------------------------


class Refusals(Exception):
    """The inputs of a request refused, each as the page shows it beside
    its input (`refused`)."""

    def __init__(self, refused: list[dict[str, Any]]) -> None:
        super().__init__("; ".join(e["message"] for e in refused))
        self.refused = refused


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


class Inputs:
    """A request's texts, read as the command line reads them, each input
    checked on its own by the package's rule for its argument; every one
    refused is kept (`done` raises them all), so that the answer names each
    input refused whatever else is."""

    def __init__(self, body: Body) -> None:
        self.body = body
        self.refused: list[dict[str, Any]] = []

    def read(self, argument: str, text: str, reader: Callable[[str], Any] = reading.number, *,
             part: str | None = None, check: bool = True, empty: Any = dataclasses.MISSING) -> Any:
        """The value a typed text stands for, checked by the rule of
        `argument` (`check`); `empty`, when given, for an empty text.  None
        when refused."""
        # A form's field may hold a stray space about what was typed.
        text = text.strip()
        if not text and empty is not dataclasses.MISSING:
            return empty
        value: Any = None
        try:
            if not text:
                raise ArgumentValueError(argument, "needs a number", part=part)
            try:
                value = reader(text)
            except reading.Unreadable as e:
                raise ArgumentValueError(argument, str(e), part=part) from None
            if check and value is not None:
                _engine.check_argument(argument, value)
            return value
        except ArgumentError as e:
            self.refuse(e, value, text)
            return None

    def refuse(self, e: ArgumentError, value: object = None, text: str = "") -> None:
        """An input refused, kept for the answer (a number in its message as it was typed)."""
        told = refused(e)
        if e.index is None and text:
            told["message"] = reading.as_typed(told["message"], value, text)
        self.refused.append(told)

    def done(self) -> None:
        """Raises Refusals when any input was refused."""
        if self.refused:
            raise Refusals(self.refused)

    def session(self) -> Session | None:
        """The session of the page's settings, from its start: every
        setting by its own name, an optional one left empty at its default;
        None when any is refused."""
        values: dict[str, Any] = {}
        for field in SETTINGS:
            name = field["name"]
            text = _text(self.body, "settings", name)
            words = field["words"]
            reader = reading.number if words is None else functools.partial(reading.choice, words=words)
            if words is not None and not text.strip() and field["default"] is not None:
                continue  # a choice left out: its default
            value = self.read(name, text, reader, empty=None if field["default"] is not None or field["optional"]
                              else dataclasses.MISSING)
            if value is not None:
                values[name] = value
        if self.refused:
            return None
        try:
            return Session(**values)
        except ArgumentError as e:
            self.refuse(e)
            return None

    def limits(self) -> dict[str, Any]:
        """The solve's limits: the page's, or the package's defaults."""
        return {name: self.read(name, _text(self.body, "limits", name), empty=default)
                for name, default in (("max_states", DEFAULT_MAX_STATES), ("max_memory", DEFAULT_MAX_MEMORY))}

    def season(self, *, pot: bool = True) -> dict[str, Any]:
        """The season's arguments: the pot (`pot`: the pot a risk needs has
        none), the sessions (a count, or "until" for until ruin or the pot
        goal, as the command line spells it), the pot goal when one is given
        and the limit on the season's work."""
        read = {"pot": self.read("pot", _text(self.body, "season", "pot"))} if pot else {}
        return read | {
            "sessions": self.read("sessions", _text(self.body, "season", "sessions"), reading.sessions),
            "pot_goal": self.read("pot_goal", _text(self.body, "season", "pot_goal"), empty=None),
            "max_operations": self.read("max_operations", _text(self.body, "season", "max_operations"),
                                        empty=DEFAULT_MAX_SEASON_OPERATIONS),
        }

    def state(self, session: Session) -> Session | None:
        """The session in progress the page describes (its balance, its
        best balance so far, and the step of its next spin or, `by` "each"
        or "total", that step's stake on one chance or on all three), or
        None when its inputs are all empty or any is refused."""
        texts = [_text(self.body, "state", name) for name in ("balance", "peak", "next")]
        if not any(text.strip() for text in texts):
            return None
        by = _text(self.body, "state", "by") or "step"
        if by not in ("step", "each", "total"):
            raise BadRequest(f"state.by: 'step', 'each' or 'total', not {by!r}")
        balance = self.read("state", texts[0], part="balance", check=False)
        peak = self.read("state", texts[1], part="peak", check=False)
        next_ = self.read("state", texts[2], part=by, check=False)
        if self.refused:
            return None
        try:
            if by == "step":
                return session.at(balance, peak, next_)
            return session.at(balance, peak, **{by: next_})
        except ArgumentError as e:
            self.refuse(e)
            return None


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


def picture(shown: pictures.Picture) -> dict[str, Any]:
    """A picture as the page draws it: its figures and words, the bars its
    charts' ranges leave out left out."""
    return pictures.as_json(pictures.shown(shown) if isinstance(shown, pictures.Charts) else shown)


# The questions ---------------------------------------------------------------


def _rows(rows: Sequence[tuple[str, ...]], mark: str | None = "exact") -> list[dict[str, Any]]:
    """Rows of the command line's table, the padding its columns needed taken off."""
    return [{"cells": [cell.strip() for cell in row], "mark": mark} for row in rows]


def ranking_answer(ranking: Ranking) -> Answer:
    """The chips by chance with what a session costs with each, in the
    command line's cells and words."""
    unrated = ", ".join(player.unrated_chips(ranking))
    return {
        "columns": [*player.RANKING_COLUMNS, "marks"],
        "rows": _rows(player.ranking_cells(ranking)),
        "head": " ".join(player.ranking_head(ESTIMATE_SESSIONS)),
        "notes": [f"Not rated (above the goal, the bankroll or the loss limit): {unrated}."] if unrated else [],
        "unrated": unrated,
    }


def season_answer(outlook: SeasonOutlook) -> Answer:
    """A season's figures in the command line's rows and words, each exact
    but the usual normal formula's beside the chance of ruin, and its
    picture."""
    normal = player.SEASON_NORMAL_ROW.strip()
    rows = _rows(player.season_rows(outlook))
    for row in rows:
        if row["cells"][0] == normal:
            row["mark"] = "normal formula"
            row["aside"] = True
    return {"head": player.season_head(outlook), "rows": rows, "notes": [player.season_note(outlook)],
            "error_bound": f"{outlook.error_bound:.1e}", "picture": picture(pictures.season(outlook))}


class Planner:
    """The page's questions, each asked by name (`ask`)."""

    def __init__(self) -> None:
        self._solved: Kept[tuple[Session, float, float], tuple[SessionOdds, float]] = Kept(SOLVES_KEPT)
        self._seasons: Kept[tuple[Session, tuple[tuple[str, Any], ...]], SeasonOutlook] = Kept(SOLVES_KEPT)
        self.questions: dict[str, Callable[[Body, Job], Answer]] = {
            "odds": self.odds,
            "systems": self.systems,
            "length": self.length,
            "ranking": self.ranking,
            "season": self.season,
            "pot": self.pot,
            "history": self.history,
            "map": self.map,
        }

    def ask(self, kind: str, body: Body, job: Job) -> Answer:
        """The answer to the question `kind`: its figures, or `errors` (the
        inputs refused, and a limit passed, for the page to show where they
        belong).  Cancelled when the job is stopped; BadRequest for a body
        no page of ours sends."""
        job.check()
        try:
            answer = self.questions[kind](body, job)
        except Refusals as e:
            return {"errors": e.refused}
        except ArgumentError as e:
            return {"errors": [refused(e)]}
        except SolveLimitError as e:
            told = over_limit(e, LIMIT_INPUTS.get(kind, PAGE_LIMITS))
            return {"errors": [told], "limit": told["message"]}
        answer.setdefault("errors", [])
        return answer

    def solve(self, session: Session, limits: dict[str, Any], job: Job) -> tuple[SessionOdds, float]:
        """The odds of a session and the seconds their solve took, solved
        once for the questions that follow them."""
        def work() -> tuple[SessionOdds, float]:
            started = time.perf_counter()
            odds = session.odds(progress=job.progress, **limits)
            return odds, time.perf_counter() - started

        return self._solved.get((session, float(limits["max_states"]), float(limits["max_memory"])), work)

    @staticmethod
    def _session(body: Body) -> tuple[Inputs, Session | None, dict[str, Any]]:
        """The request's inputs, its session and its limits, as every question reads them."""
        inputs = Inputs(body)
        session = inputs.session()
        return inputs, session, inputs.limits()

    def odds(self, body: Body, job: Job) -> Answer:
        """The chance and the three ends, the cost, what the solve took, and
        the final balance's picture; and from a session in progress, its
        odds beside the start's (its picture then the one drawn)."""
        inputs, session, limits = self._session(body)
        inputs.done()
        assert session is not None
        odds, seconds = self.solve(session, limits, job)
        answer: Answer = {
            "session": str(session),
            "notes": session.line_notes(),
            "p_goal": odds.p_goal,
            "error_bound": f"{odds.error_bound:.1e}",
            "ends": _rows(player.end_rows(odds)),
            "cost": _rows(player.cost_rows(odds)),
            "solve": _rows(player.solve_rows(odds, seconds), None),
        }
        drawn = odds
        state = Inputs(body)
        try:
            in_progress = state.state(session)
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
                drawn = now
        except SolveLimitError as e:
            state.refused.append(over_limit(e))
        answer["errors"] = state.refused
        answer["picture"] = picture(pictures.final_balances(drawn))
        return answer

    def systems(self, body: Body, job: Job) -> Answer:
        """Varkel beside the systems players know, on the same limits, under
        the fair line, as the command line's compare gives them."""
        inputs, session, limits = self._session(body)
        inputs.done()
        assert session is not None
        systems = session.systems(progress=job.progress, **limits)
        name, ceiling = player.fair_row(systems)
        return {"head": f"{name}: {ceiling}", "columns": [*player.SYSTEM_COLUMNS, "marks"],
                "rows": _rows(player.system_cells(systems)), "notes": player.compare_notes(systems),
                "error_bound": f"{max([row.error_bound for row in systems.rows], default=0.0):.1e}"}

    def length(self, body: Body, job: Job) -> Answer:
        inputs, session, limits = self._session(body)
        seconds = inputs.read("seconds_per_spin", _text(body, "seconds_per_spin"), empty=None)
        inputs.done()
        assert session is not None
        length = session.length(progress=job.progress, **limits)
        return {
            "head": player.length_head(length),
            "rows": [{"cells": [name, spins, hours], "mark": note}
                     for name, spins, hours, note in player.length_rows(length, seconds)],
            "notes": [] if seconds is None else [f"at {seconds:g} s a spin"],
            "picture": picture(pictures.session_length(length, seconds)),
        }

    def ranking(self, body: Body, job: Job) -> Answer:
        inputs, session, limits = self._session(body)
        chips = inputs.read("base_units", _text(body, "base_units"), reading.numbers, check=False)
        inputs.done()
        assert session is not None
        return ranking_answer(session.rank(chips, progress=job.progress, **limits))

    def outlook(self, body: Body, job: Job) -> SeasonOutlook:
        """The season the page describes."""
        inputs, session, limits = self._session(body)
        arguments = inputs.season() | limits
        inputs.done()
        assert session is not None
        return self._seasons.get((session, tuple(sorted(arguments.items()))),
                                 lambda: session.season(progress=job.progress, **arguments))

    def season(self, body: Body, job: Job) -> Answer:
        """A season of sessions from one pot, as the season subcommand gives it."""
        return season_answer(self.outlook(body, job))

    def pot(self, body: Body, job: Job) -> Answer:
        """The least pot a risk of ruin needs over the season's sessions (or
        until ruin or its pot goal), as the pot subcommand gives it."""
        inputs, session, limits = self._session(body)
        season = inputs.season(pot=False)
        risk = inputs.read("risk", _text(body, "risk"), reading.chance)
        inputs.done()
        assert session is not None
        pot = session.pot_for(risk, season["sessions"], season["pot_goal"], max_operations=season["max_operations"],
                              progress=job.progress, **limits)
        return {"head": player.pot_head(pot), "rows": _rows(player.pot_rows(pot)),
                "error_bound": f"{pot.season.error_bound:.1e}"}

    def history(self, body: Body, job: Job) -> Answer:
        """Sessions played, pasted as the history subcommand reads its file,
        held against the exact odds of as many."""
        inputs, session, limits = self._session(body)
        text = _text(body, "results")
        given = inputs.read("results", text, reading.results, check=False, empty=None)
        inputs.done()
        assert session is not None
        if given is None:
            return {"head": "", "rows": [], "notes": [HISTORY_HINT]}
        results, lines = given
        try:
            history = session.history(results, progress=job.progress, **limits)
        except ArgumentError as e:
            if e.argument != "results" or e.index is None:
                raise
            # Told by the pasted text's lines, as the command line tells a file's.
            where = reading.where_in_results(lines, e.index, e.inner)
            return {"errors": [{"argument": "results", "part": None, "index": None, "message": f"{where}: {e.reason}"}]}
        return {"head": player.history_head(history), "rows": _rows(player.history_rows(history)), "notes": [],
                "error_bound": f"{history.error_bound:.1e}"}

    def map(self, body: Body, job: Job) -> Answer:
        """The chance of the goal, or the expected loss, over goals x loss
        limits, as the map subcommand draws it."""
        inputs, session, limits = self._session(body)
        goals = inputs.read("goals", _text(body, "map", "goals"), reading.numbers, check=False)
        losses = inputs.read("losses", _text(body, "map", "losses"), reading.numbers, check=False)
        shown = _text(body, "map", "show") or "chance"
        show = MAP_SHOWS.get(shown)
        if show is None:
            raise BadRequest(f"map.show: 'chance' or 'loss', not {shown!r}")
        inputs.done()
        assert session is not None
        grid = session.map(goals, losses, progress=job.progress, **limits)
        return {"picture": picture(pictures.goal_map(grid, show)),
                "cells": f"{len(grid.goals)} goals x {len(grid.losses)} loss limits"}
