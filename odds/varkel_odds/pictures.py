"""What each picture of the package shows, as plain data: its bars, its
lines, its cells and every word written on it.

Two painters draw them: matplotlib's (`plots`: the command line's pictures
and the docs'), and the planner's page, which draws them as SVG in the
browser from the figures its answers carry (`as_json`).  The marks, the
colours and the words are decided here once, so that the two show the
same; a painter only lays them out: it wraps the titles to its width,
places the ticks and the legend, and writes a map's figures in where its
cells are large enough to read them.  Nothing here needs matplotlib.
"""

from __future__ import annotations

import bisect
import dataclasses
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, Literal

from .goal_map import GoalMap
from .length import SessionLength
from .odds import Distribution, SessionOdds
from .season import SeasonOutlook

# matplotlib's "tab:" colours, which the pictures were first drawn in.
GOAL_COLOUR = "#2ca02c"
FLOOR_COLOUR = "#d62728"
TABLE_LIMIT_COLOUR = "#9467bd"
IN_PLAY_COLOUR = "#1f77b4"
EXPECTED_COLOUR = "#1f77b4"
EXPECTED_POT_COLOUR = "#ff7f0e"
START_COLOUR = "#000000"
NORMAL_COLOUR = "#808080"
MEAN_COLOUR = "#d62728"
# The pot's end is drawn in about this many bins: a pot spreads over
# thousands of cents.
SEASON_BINS = 80
# A tail of a distribution holding less than this is left off the picture:
# its bars would be too thin to see.
TAIL = 1e-4

Style = Literal["dashed", "dotted", "solid"]
Mark = Literal["exact", "sampled"]


@dataclass(frozen=True, slots=True)
class Bars:
    """Bars of one colour and one legend entry: bar k centred at `at[k]`,
    `heights[k]` high; `opacity` below 1 and `hatched` set the bars of a
    tail apart from the exact ones."""

    label: str
    colour: str
    at: tuple[float, ...]
    heights: tuple[float, ...]
    opacity: float = 1.0
    hatched: bool = False


@dataclass(frozen=True, slots=True)
class Line:
    """A line across a chart at `at` (a value of x, or of y for a level),
    named in the legend by `label`, or, `beside`, written along it."""

    at: float
    colour: str
    style: Style
    label: str
    beside: bool = False


@dataclass(frozen=True, slots=True)
class Steps:
    """A curve drawn in steps: y[k] from x[k] up to x[k + 1]."""

    label: str
    colour: str
    x: tuple[float, ...]
    y: tuple[float, ...]


@dataclass(frozen=True, slots=True)
class TopAxis:
    """A second scale along a chart's top: x times `scale`."""

    label: str
    scale: float


@dataclass(frozen=True, slots=True)
class Chart:
    """One chart: its axes' words and ranges (None: the painter's own fit
    of what is drawn), its bars (all `width` wide; `stacked`, every set's
    bars at the same places, each on the sets before it), the upright
    lines at values of x (`marks`), the
    lines across at values of y (`levels`), step curves, and where the
    legend goes ("outside": right of the chart, where there is room)."""

    x_label: str
    y_label: str
    x_range: tuple[float, float] | None
    y_range: tuple[float, float] | None
    bars: tuple[Bars, ...] = ()
    width: float = 1.0
    stacked: bool = False
    marks: tuple[Line, ...] = ()
    levels: tuple[Line, ...] = ()
    steps: tuple[Steps, ...] = ()
    legend: Literal["outside", "upper left", "upper right"] = "upper right"
    top_axis: TopAxis | None = None


@dataclass(frozen=True, slots=True)
class Charts:
    """A picture of charts side by side (`widths`: their shares of the
    width) under one title (its lines, unwrapped); `mark` says whether its
    figures are exact or sampled, and `size` is the width and height
    matplotlib draws it at, in inches."""

    title: tuple[str, ...]
    charts: tuple[Chart, ...]
    widths: tuple[float, ...]
    mark: Mark
    size: tuple[float, float]


@dataclass(frozen=True, slots=True)
class Grid:
    """A heat map: `values[row][column]`, coloured from `low` to `high` on
    `colours` (viridis: dark to bright; viridis_r the other way, so that the
    better cells are the brighter), each cell's figure as written in it
    (`texts`, in white where `dark`); the columns' and rows' values as
    their labels read, and the ones labelled (`x_ticks`, `y_ticks`)."""

    title: tuple[str, ...]
    x_label: str
    y_label: str
    scale_label: str
    columns: tuple[str, ...]
    rows: tuple[str, ...]
    x_ticks: tuple[int, ...]
    y_ticks: tuple[int, ...]
    values: tuple[tuple[float, ...], ...]
    texts: tuple[tuple[str, ...], ...]
    dark: tuple[tuple[bool, ...], ...]
    low: float
    high: float
    colours: Literal["viridis", "viridis_r"]
    mark: Mark
    size: tuple[float, float]


Picture = Charts | Grid


def as_json(picture: Picture) -> dict[str, Any]:
    """The picture as plain data, named by its kind ("charts" or "grid")."""
    return {"kind": type(picture).__name__.lower(), **dataclasses.asdict(picture)}


def shown(picture: Charts) -> Charts:
    """The picture with only the bars its charts' x ranges show (a
    distribution's far tail holds thousands of bars no one sees)."""
    def within(chart: Chart) -> Chart:
        if chart.x_range is None:
            return chart
        low, high = chart.x_range[0] - chart.width, chart.x_range[1] + chart.width
        bars = []
        for group in chart.bars:
            kept = [(x, h) for x, h in zip(group.at, group.heights, strict=True) if low <= x <= high]
            bars.append(dataclasses.replace(group, at=tuple(x for x, _ in kept), heights=tuple(h for _, h in kept)))
        return dataclasses.replace(chart, bars=tuple(bars))

    return dataclasses.replace(picture, charts=tuple(within(chart) for chart in picture.charts))


def round_marks(low: float, high: float, most: int) -> list[float]:
    """Round numbers from low to high, at most about `most` steps apart:
    the multiples of 1, 2, 2.5 or 5 times a power of ten."""
    if not high > low:
        return [low]
    raw = (high - low) / most
    scale = 10.0 ** math.floor(math.log10(raw))
    step = next(s * scale for s in (1, 2, 2.5, 5, 10) if s * scale >= raw * (1 - 1e-9))
    first, last = math.ceil(low / step - 1e-9), math.floor(high / step + 1e-9)
    return [k * step for k in range(first, last + 1)]


def _mass_range(pairs: Sequence[tuple[float, float]]) -> tuple[float, float]:
    """The amounts between which all but a tail of TAIL lies."""
    low_index, high_index, seen = 0, len(pairs) - 1, 0.0
    for index, (_, p) in enumerate(pairs):
        seen += p
        if seen > TAIL / 2:
            low_index = index
            break
    seen = 0.0
    for index in range(len(pairs) - 1, -1, -1):
        seen += pairs[index][1]
        if seen > TAIL / 2:
            high_index = index
            break
    return pairs[low_index][0], pairs[high_index][0]


def _labelled(label: str, colour: str, pairs: Distribution | list[tuple[float, float]]) -> Bars:
    """A distribution's bars in percent, its share of the whole in its label."""
    share = math.fsum(p for _, p in pairs)
    return Bars(f"{label} ({share:.2%})", colour, tuple(x for x, _ in pairs), tuple(p * 100 for _, p in pairs))


def final_balances(odds: SessionOdds) -> Charts:
    """The final balance's distribution, coloured by how the session ends
    (the goal reached, stopped at the floor, stopped at the table's limit),
    with the goal line, the floor, the start (or, from a session in
    progress, the balance now) and the expected end marked; the balances
    shown are those the sessions end at, bar a tail of 0.01%."""
    session = odds.session
    goal_line = session.goal_line
    reached = [(b, p) for b, p in odds.final_balances if not b < goal_line]
    below = [(b, p) for b, p in odds.final_balances if b < goal_line]
    line = odds.table_stop_from
    table = [(b, p) for b, p in below if line is not None and b >= line]
    floor = [(b, p) for b, p in below if line is None or b < line]
    bars = tuple(_labelled(label, colour, pairs) for label, colour, pairs in (
        ("goal reached", GOAL_COLOUR, reached), ("stopped at the floor", FLOOR_COLOUR, floor),
        ("stopped at the table limit", TABLE_LIMIT_COLOUR, table)) if pairs)
    balances = [b for b, _ in odds.final_balances]
    width = min((b - a for a, b in zip(balances, balances[1:])), default=1.0) * 0.9
    start = "now" if session.state is not None else "start"
    marks = (Line(goal_line, GOAL_COLOUR, "dashed", f"goal line {goal_line:.2f}"),
             Line(session.floor, FLOOR_COLOUR, "dashed", f"floor {session.floor:.2f}"),
             Line(session.start_balance, START_COLOUR, "dotted", f"{start} {session.start_balance:.2f}"),
             Line(odds.expected_final_balance, EXPECTED_COLOUR, "solid",
                  f"expected end {odds.expected_final_balance:.2f}"))
    low, high = _mass_range(odds.final_balances) if odds.final_balances else (session.floor, goal_line)
    low, high = min(low, session.floor, session.start_balance), max(high, goal_line, session.start_balance)
    margin = max((high - low) * 0.03, width)
    chart = Chart("final balance", "chance (%)", (low - margin, high + margin), None, bars, width,
                  marks=marks, legend="outside")
    title = (f"Final balance: {session.describe()}", *([session.in_progress] if session.in_progress else []),
             *session.line_notes())
    return Charts(title, (chart,), (1.0,), "exact", (9.0, 4.8))


def session_length(length: SessionLength, seconds_per_spin: float | None = None) -> Charts:
    """P(spins == t), the exact spins apart from a tail beyond them
    (geometric from the exact mean, or sampled sessions), the quantiles
    written along their lines, the mean; with `seconds_per_spin` a scale
    in hours at the table along the top.  From a session in progress, the
    spins still to play."""
    survival = length.survival
    chances = [(1.0 - survival[0]) * 100] + [(a - b) * 100 for a, b in zip(survival, survival[1:])]
    exact = length.survival_exact
    bars = []
    if exact:
        bars.append(Bars("exact", IN_PLAY_COLOUR, tuple(map(float, range(exact))), tuple(chances[:exact]),
                         opacity=0.75))
    if exact < len(chances):
        sampled = length.tail == "sampled"
        bars.append(Bars("sampled sessions" if sampled else "tail beyond the exact spins (geometric)", IN_PLAY_COLOUR,
                         tuple(map(float, range(exact, len(chances)))), tuple(chances[exact:]), opacity=0.3,
                         hatched=not sampled))
    marks = [Line(q.spins, START_COLOUR, "dashed", f"{'median' if q.level == 0.5 else f'{q.level * 100:g}%'}: "
                  f"{q.spins}", beside=True) for q in length.quantiles]
    marks.append(Line(length.mean, MEAN_COLOUR, "solid", f"mean {length.mean:.1f}"))
    # The pass follows the tail far past anything a bar could show.
    last = next((t for t, s in enumerate(survival) if s < TAIL), len(survival))
    high = max(last * 1.05, max((q.spins for q in length.quantiles), default=0) + 5, 5)
    session = length.session
    top = None if seconds_per_spin is None else TopAxis(f"hours at the table ({seconds_per_spin:g} s a spin)",
                                                        length.hours(seconds_per_spin, 1))
    chart = Chart("spins" if session.state is None else "spins from here", "chance (%)", (-0.5, high), None,
                  tuple(bars), 1.0, marks=tuple(marks), top_axis=top)
    how = "exact" if length.exact else f"{length.sessions:,} sampled sessions"
    what = "Spins in a session" if session.state is None else "Spins still to play"
    title = (f"{what} ({how}): {session.describe()}", *([session.in_progress] if session.in_progress else []))
    return Charts(title, (chart,), (1.0,), "exact" if length.exact else "sampled", (9.0, 4.5))


def season(outlook: SeasonOutlook) -> Charts:
    """Two charts of a season from one pot: on the left the pot at the end
    (its chance in bins of equal width, stacked by how the season ended:
    broke, still in play, the pot goal reached), with the start, the
    bankroll (the line below which the pot is broke), the pot goal and the
    expected end marked, bar a tail of 0.01%; on the right the chance of
    ruin by each session, beside what the normal formula on the same line says for
    the whole season."""
    bankroll = outlook.session.start_balance
    pot = round(outlook.pot, 2)
    marks = [Line(pot, START_COLOUR, "dotted", f"start {pot:.2f}"),
             Line(bankroll, FLOOR_COLOUR, "dashed", f"bankroll {bankroll:.2f}")]
    goal = math.inf
    if outlook.pot_goal is not None:
        goal = round(outlook.pot_goal, 2)
        marks.append(Line(goal, GOAL_COLOUR, "dashed", f"pot goal {goal:.2f}"))
    marks.append(Line(outlook.expected_pot, EXPECTED_POT_COLOUR, "solid", f"expected end {outlook.expected_pot:.2f}"))
    pairs = outlook.pot_distribution
    low, high = _mass_range(pairs)
    low = min([low] + [line.at for line in marks])
    high = max([high] + [line.at for line in marks if math.isfinite(line.at)])
    # Bins of a whole number of the pot's steps, one edge half a step below
    # the bankroll: each bin holds as many of the pots as the next, and the
    # broke ones bins of their own.
    pots = [x for x, _ in pairs]
    step = min((b - a for a, b in zip(pots, pots[1:])), default=0.01)
    width = max(math.ceil((high - low) / SEASON_BINS / step), 1) * step
    first = bankroll - step / 2 - math.ceil((bankroll - step / 2 - low) / width) * width
    edges = [first + k * width for k in range(math.ceil((high - first) / width) + 2)]
    centres = tuple(edge + width / 2 for edge in edges[:-1])
    bars = []
    for label, colour, group in (
            ("broke", FLOOR_COLOUR, [(x, p) for x, p in pairs if x < bankroll]),
            ("in play after the last session", IN_PLAY_COLOUR, [(x, p) for x, p in pairs if bankroll <= x < goal]),
            ("pot goal reached", GOAL_COLOUR, [(x, p) for x, p in pairs if x >= goal])):
        if not group:
            continue
        binned: list[list[float]] = [[] for _ in centres]
        for x, p in group:
            k = bisect.bisect_right(edges, x) - 1
            if 0 <= k < len(binned):
                binned[k].append(p * 100)
        share = math.fsum(p for _, p in group)
        bars.append(Bars(f"{label} ({share:.2%})", colour, centres, tuple(map(math.fsum, binned))))
    ends = Chart("the pot at the end", f"chance (%) per {width:.2f} of pot", (edges[0] - width, edges[-1] + width),
                 None, tuple(bars), width, stacked=True, marks=tuple(marks))
    by_session = outlook.ruin_by_session
    steps = () if not by_session else (
        Steps(f"exact: {outlook.p_ruin:.2%} in all", FLOOR_COLOUR, tuple(map(float, range(1, len(by_session) + 1))),
              tuple(p * 100 for p in by_session)),)
    ruin = Chart("sessions played", "chance of ruin by then (%)", None, (-2.0, 102.0), steps=steps,
                 levels=(Line(outlook.normal_p_ruin * 100, NORMAL_COLOUR, "dotted",
                              f"normal formula, same line: {outlook.normal_p_ruin:.2%} in all"),),
                 legend="upper left")
    played = "until ruin or the pot goal" if outlook.sessions is None else f"{outlook.sessions:,} sessions"
    title = (f"A season, {played}, from a pot of {pot:.2f}: {outlook.session.describe()}",)
    return Charts(title, (ends, ruin), (3.0, 2.0), "exact", (11.0, 4.8))


def _tick_cells(values: Sequence[float], most: int) -> tuple[int, ...]:
    """The cells of a map's axis to label: all of them when they fit, else
    those at round numbers (10, 20, ...), else evenly spaced ones."""
    if len(values) <= most:
        return tuple(range(len(values)))
    marks = round_marks(min(values), max(values), most)
    cells = tuple(k for k, v in enumerate(values)
                  if any(math.isclose(v, m, rel_tol=1e-9, abs_tol=1e-9) for m in marks))
    if len(cells) >= 2:
        return cells
    return tuple(range(0, len(values), math.ceil(len(values) / most)))


def goal_map(grid: GoalMap, show: Literal["chance", "loss"] = "chance") -> Grid:
    """The map over goals x loss limits of the chance of reaching the goal
    (`show="chance"`) or of a session's expected loss (`show="loss"`),
    either way the better cells the brighter."""
    if show not in ("chance", "loss"):
        raise ValueError(f"show must be 'chance' or 'loss', not {show!r}")
    goals, losses = grid.goals, grid.losses
    values: tuple[tuple[float, ...], ...]
    colours: Literal["viridis", "viridis_r"]
    if show == "chance":
        values = tuple(tuple(p * 100 for p in row) for row in grid.p_goal)
        low, high, colours = 0.0, 100.0, "viridis"
        label, what = "chance of the goal (%)", "Chance of reaching the goal"
    else:
        values = tuple(tuple(row) for row in grid.expected_loss)
        low, high, colours = 0.0, max(max(max(row) for row in values), 0.01), "viridis_r"
        label, what = "expected loss of a session", "Expected loss of a session"
    texts = tuple(tuple(f"{value:.0f}" if show == "chance" or value >= 10 else f"{value:.1f}" for value in row)
                  for row in values)
    # White on the dark end of the colours: viridis starts dark.
    dark = tuple(tuple((value - low) / (high - low) < 0.6 if show == "chance" else (value - low) / (high - low) > 0.4
                       for value in row) for row in values)
    # Room for the words however few the cells; no wider than a page however many.
    size = (max(6.4, 2.0 + 0.5 * min(len(goals), 20)), max(3.8, 1.9 + 0.42 * min(len(losses), 16)))
    return Grid((f"{what}: {grid.session.describe(goal_and_loss=False)}",), "goal (profit above the bankroll)",
                "loss limit", label, tuple(f"{g:g}" for g in goals), tuple(f"{loss:g}" for loss in losses),
                _tick_cells(goals, 12), _tick_cells(losses, 10), values, texts, dark, low, high,
                colours, "exact", size)
