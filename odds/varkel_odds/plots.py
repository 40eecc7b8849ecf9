"""Pictures of the odds, on matplotlib `Figure` objects: no pyplot, so the
caller's backend is left as it is.  Save one with `figure.savefig(path)`,
or show it in a notebook.  Needs matplotlib (the extra `varkel[plots]`).

Every picture names its session in its title, and says so when its figures
count from a session in progress (`Session.state`).  What a picture shows
(its bars, lines, colours and words) is `pictures`', which the planner's
page draws too; this module lays it out with matplotlib."""

from __future__ import annotations

import math
import textwrap
from collections.abc import Sequence
from typing import Any, Literal

from matplotlib.axes import Axes
from matplotlib.figure import Figure
from matplotlib.transforms import Bbox

from . import pictures
from .goal_map import GoalMap
from .history import History
from .length import SessionLength
from .odds import SessionOdds
from .pictures import FLOOR_COLOUR, GOAL_COLOUR, IN_PLAY_COLOUR, TABLE_LIMIT_COLOUR, Chart
from .season import SeasonOutlook
from .systems import Systems

__all__ = ["FLOOR_COLOUR", "GOAL_COLOUR", "IN_PLAY_COLOUR", "TABLE_LIMIT_COLOUR", "picture_formats",
           "plot_final_balances", "plot_goal_map", "plot_history", "plot_season", "plot_session_length",
           "plot_systems"]

STYLES = {"dashed": "--", "dotted": ":", "solid": "-"}


def picture_formats() -> set[str]:
    """The file suffixes matplotlib can draw a picture into (png, pdf, svg, ...)."""
    return set(Figure().canvas.get_supported_filetypes())


def _set_title(figure: Figure, axes: Axes, lines: Sequence[str | None]) -> None:
    """The title, each line wrapped to the width of the axes it is centred
    on, once the layout has placed them: the constrained layout then makes
    room above for as many lines as it takes."""
    text = "\n".join(line for line in lines if line)
    title = axes.set_title(text)
    figure.draw_without_rendering()
    room = axes.get_window_extent().width
    width = max(20, max(map(len, text.splitlines())))
    while True:
        title.set_text("\n".join(textwrap.fill(line, width) for line in text.splitlines()))
        if width <= 20 or title.get_window_extent().width <= room:
            return
        width -= 4


def _draw(axes: Axes, chart: Chart) -> None:
    """A chart's bars, curves and lines on `axes`, its words on the axes;
    the legend is the caller's."""
    if chart.stacked and chart.bars:
        # As a histogram of bins one bar wide, each bar's centre weighed by
        # its height: stacked so, the axes keep their margin above the top.
        centres = chart.bars[0].at
        edges = [x - chart.width / 2 for x in centres] + [centres[-1] + chart.width / 2]
        axes.hist([bars.at for bars in chart.bars], bins=edges, weights=[bars.heights for bars in chart.bars],
                  stacked=True, color=[bars.colour for bars in chart.bars], label=[bars.label for bars in chart.bars])
    else:
        for bars in chart.bars:
            axes.bar(bars.at, bars.heights, width=chart.width, color=bars.colour,
                     alpha=None if bars.opacity == 1 else bars.opacity, hatch="//" if bars.hatched else None,
                     label=bars.label)
    for curve in chart.steps:
        axes.plot(curve.x, curve.y, color=curve.colour, drawstyle="steps-post", label=curve.label)
    for level in chart.levels:
        axes.axhline(level.at, color=level.colour, linestyle=STYLES[level.style], linewidth=1.2, label=level.label)
    for mark in chart.marks:
        if mark.beside:
            axes.axvline(mark.at, color=mark.colour, linestyle=STYLES[mark.style], linewidth=1)
            axes.annotate(mark.label, (mark.at, 0.5), xycoords=("data", "axes fraction"), xytext=(3, 0),
                          textcoords="offset points", fontsize=8, rotation=90)
        else:
            axes.axvline(mark.at, color=mark.colour, linestyle=STYLES[mark.style], linewidth=1.2, label=mark.label,
                         zorder=3)
    if chart.x_range is not None:
        axes.set_xlim(*chart.x_range)
    if chart.y_range is not None:
        axes.set_ylim(*chart.y_range)
    axes.set_xlabel(chart.x_label)
    axes.set_ylabel(chart.y_label)
    if chart.top_axis is not None:
        scale = chart.top_axis.scale

        # matplotlib passes arrays of positions both ways.
        def to_top(x: Any) -> Any:
            return x * scale

        def from_top(y: Any) -> Any:
            return y / scale

        axes.secondary_xaxis("top", functions=(to_top, from_top)).set_xlabel(chart.top_axis.label)


def plot_final_balances(odds: SessionOdds) -> Figure:
    """A bar chart of the final balance's distribution, coloured by how the
    session ends (the goal reached, stopped at the floor, stopped at the
    table's limit), with the goal line, the floor, the start (or the current
    balance, from a session in progress) and the expected end marked; the
    balances shown are those the sessions end at, bar a tail of 0.01%
    (`pictures.final_balances`)."""
    picture = pictures.final_balances(odds)
    figure = Figure(figsize=picture.size, layout="constrained")
    axes = figure.subplots()
    _draw(axes, picture.charts[0])
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9)
    _set_title(figure, axes, picture.title)
    return figure


def plot_goal_map(goal_map: GoalMap, *, show: Literal["chance", "loss"] = "chance") -> Figure:
    """A heat map over goals x loss limits of the chance of reaching the goal
    (`show="chance"`) or of a session's expected loss (`show="loss"`), each
    axis labelled at round numbers when its cells are many, and the figures
    written in where the cells are large enough to read.  Either way the
    better cells are the brighter: a high chance, a low loss
    (`pictures.goal_map`)."""
    grid = pictures.goal_map(goal_map, show)
    figure = Figure(figsize=grid.size, layout="constrained")
    axes = figure.subplots()
    image = axes.imshow(grid.values, origin="lower", cmap=grid.colours, vmin=grid.low, vmax=grid.high, aspect="auto")
    axes.set_xticks(grid.x_ticks, [grid.columns[k] for k in grid.x_ticks])
    axes.set_yticks(grid.y_ticks, [grid.rows[k] for k in grid.y_ticks])
    axes.set_xlabel(grid.x_label)
    axes.set_ylabel(grid.y_label)
    figure.colorbar(image, ax=axes, label=grid.scale_label)
    _set_title(figure, axes, grid.title)
    # The cells' size once the words have their room.
    figure.draw_without_rendering()
    box = axes.get_position()
    cell_width = box.width * figure.get_figwidth() * 72 / len(grid.columns)
    cell_height = box.height * figure.get_figheight() * 72 / len(grid.rows)
    size = min(9.0, cell_width / 2.4, cell_height / 1.6)
    if size >= 5.5:
        for row, (texts, darks) in enumerate(zip(grid.texts, grid.dark, strict=True)):
            for column, (text, dark) in enumerate(zip(texts, darks, strict=True)):
                axes.text(column, row, text, ha="center", va="center", fontsize=size,
                          color="white" if dark else "black")
    return figure


def plot_session_length(length: SessionLength, seconds_per_spin: float | None = None) -> Figure:
    """A bar chart of P(spins == t), the quantiles marked, and with
    `seconds_per_spin` a second axis in hours at the table.  From a session
    in progress, the spins still to play (`pictures.session_length`)."""
    picture = pictures.session_length(length, seconds_per_spin)
    figure = Figure(figsize=picture.size, layout="constrained")
    axes = figure.add_subplot()
    _draw(axes, picture.charts[0])
    _set_title(figure, axes, picture.title)
    axes.legend(loc="upper right")
    return figure


def plot_season(season: SeasonOutlook) -> Figure:
    """Two pictures of a season from one pot: on the left the pot at the
    end (its chance in bins of equal width, coloured by how the season
    ended: broke, still in play, the pot goal reached), with the start, the
    bankroll (the line below which the pot is broke), the pot goal and the
    expected end marked, bar a tail of 0.01%; on the right the chance of
    ruin by each session, beside what the usual normal formula says for
    the whole season (`pictures.season`)."""
    picture = pictures.season(season)
    figure = Figure(figsize=picture.size, layout="constrained")
    ends, ruin = figure.subplots(1, 2, width_ratios=list(picture.widths))
    for axes, chart in zip((ends, ruin), picture.charts, strict=True):
        _draw(axes, chart)
        axes.legend(loc=chart.legend, fontsize=8)
    figure.suptitle(textwrap.fill(picture.title[0], 110))
    return figure


def plot_history(history: History) -> Figure:
    """The exact distribution of the total change of as many sessions as
    were played (its chance in bins of equal width, bar a tail of 0.01%),
    the totals at or below the one played in red, with the total played
    and the expected total marked."""
    figure = Figure(figsize=(9, 4.8), layout="constrained")
    axes = figure.subplots()
    pairs = history.total_distribution
    played = history.total_change
    low, high = pictures._mass_range(pairs) if pairs else (played, played)
    low, high = min(low, played), max(high, played)
    totals = [x for x, _ in pairs]
    step = min((b - a for a, b in zip(totals, totals[1:])), default=0.01)
    width = max(math.ceil((high - low) / pictures.SEASON_BINS / step), 1) * step
    # One edge half a step above the total played: the bins at or below it
    # hold the totals at or below it.
    first = played + step / 2 - math.ceil((played + step / 2 - low) / width) * width
    edges = [first + k * width for k in range(math.ceil((high - first) / width) + 2)]
    groups = [(f"as low or lower ({history.p_total_at_most:.2%})", FLOOR_COLOUR, [(x, p) for x, p in pairs if x <= played]),
              ("higher", IN_PLAY_COLOUR, [(x, p) for x, p in pairs if x > played])]
    groups = [group for group in groups if group[2]]
    axes.hist([[x for x, _ in bars] for _, _, bars in groups], bins=edges,
              weights=[[p * 100 for _, p in bars] for _, _, bars in groups], stacked=True,
              color=[colour for _, colour, _ in groups], label=[label for label, _, _ in groups])
    expected = math.fsum(x * p for x, p in pairs)
    for x, colour, style, label in ((played, "black", "-", f"played {played:+.2f}"),
                                    (expected, "tab:orange", ":", f"expected {expected:+.2f}")):
        axes.axvline(x, color=colour, linestyle=style, linewidth=1.2, label=label, zorder=3)
    axes.set_xlim(edges[0] - width, edges[-1] + width)
    axes.set_xlabel(f"total change of {history.sessions:,} sessions")
    axes.set_ylabel(f"chance (%) per {width:.2f}")
    axes.legend(loc="upper left", fontsize=9)
    _set_title(figure, axes, [f"{history.sessions:,} sessions played, beside the exact odds: "
                              f"{history.session.describe()}"])
    return figure


def plot_systems(systems: Systems) -> Figure:
    """Each system's chance of the goal against its expected loss, the
    systems another dominates (a chance at least as high at a loss at
    least as low) drawn hollow, and the fair line across."""
    figure = Figure(figsize=(9, 5.2), layout="constrained")
    axes = figure.subplots()
    points = []
    for row in systems.rows:
        dominated = row.dominated_by is not None
        colour = "grey" if dominated else ("tab:orange" if row.name == "varkel" else IN_PLAY_COLOUR)
        axes.scatter([row.expected_loss], [row.p_goal * 100], s=60, zorder=3, edgecolors=colour,
                     facecolors="none" if dominated else colour, linewidths=1.5)
        points.append((row, dominated))
    for dominated, words in ((False, "dominated by none"),
                             (True, "dominated: another has a chance as high at a loss as low")):
        axes.scatter([], [], s=60, edgecolors="grey", facecolors="none" if dominated else "grey", label=words)
    line = "ceiling for any system" if systems.subfair else "fair line (no ceiling here)"
    axes.axhline(systems.fair_ceiling * 100, color=GOAL_COLOUR, linestyle="--", linewidth=1.2,
                 label=f"{line}: {systems.fair_ceiling:.2%}")
    axes.set_xlabel("expected loss a session")
    axes.set_ylabel("chance of the goal (%)")
    low = min([0.0] + [row.expected_loss for row in systems.rows])
    high = max([1.0] + [row.expected_loss for row in systems.rows])
    axes.set_xlim(low - (high - low) * 0.05, high + (high - low) * 0.2)
    chances = [row.p_goal * 100 for row in systems.rows] + [systems.fair_ceiling * 100]
    axes.set_ylim(max(0.0, min(chances) - 8), min(102.0, max(chances) + 14))
    legend = axes.legend(loc="upper right", fontsize=9)
    refused = [name for name, _ in systems.refused]
    _set_title(figure, axes, [f"The systems on the same limits: {systems.session.describe()}",
                              f"refused: {', '.join(refused)}" if refused else None])
    _name_points(figure, axes, [(row.name, row.expected_loss, row.p_goal * 100, "dimgrey" if dominated else "black")
                                for row, dominated in points], [legend.get_window_extent()])
    return figure


def _name_points(figure: Figure, axes: Axes, points: Sequence[tuple[str, float, float, str]], taken: list[Any]) -> None:
    """Each point's name beside it, at the first of a few places that
    overlaps no name placed before it, nor what `taken` holds (the legend)."""
    figure.draw_without_rendering()  # the layout settled: the names are placed where they will be drawn
    for _, x, y, _ in points:  # no name over another's point
        px, py = axes.transData.transform((x, y))
        taken.append(Bbox.from_extents(px - 6, py - 6, px + 6, py + 6))
    # Beside the point first; farther off, tied to it by a thin line.
    places = [(7, 5), (7, -13), (-7, 5), (-7, -13), (10, 20), (-10, 20), (10, -28), (-10, -28), (30, 8), (-30, 8),
              (30, -22), (-30, -22)]
    for name, x, y, colour in sorted(points, key=lambda point: -point[2]):
        for dx, dy in places:
            near = abs(dx) < 10 and abs(dy) < 15
            tie = None if near else {"arrowstyle": "-", "color": "silver", "linewidth": 0.7, "shrinkB": 5}
            text = axes.annotate(name, (x, y), xytext=(dx, dy), textcoords="offset points", fontsize=9, color=colour,
                                 ha="left" if dx > 0 else "right", arrowprops=tie)
            box = text.get_window_extent()
            if not any(box.overlaps(other) for other in taken):
                break
            text.remove()
        else:
            text = axes.annotate(name, (x, y), xytext=(7, 5), textcoords="offset points", fontsize=9, color=colour)
            box = text.get_window_extent()
        taken.append(box)
