"""Pictures of the odds, on matplotlib `Figure` objects: no pyplot, so the
caller's backend is left as it is.  Save one with `figure.savefig(path)`,
or show it in a notebook.  Needs matplotlib (the extra `varkel[plots]`).

Every picture names its session in its title, and says so when its figures
count from a session in progress (`Session.state`).  What a picture shows
(its bars, lines, colours and words) is `pictures`', which the planner's
page draws too; this module lays it out with matplotlib."""

from __future__ import annotations

import textwrap
from collections.abc import Sequence
from typing import Any, Literal

from matplotlib.axes import Axes
from matplotlib.figure import Figure

from . import pictures
from .goal_map import GoalMap
from .length import SessionLength
from .odds import SessionOdds
from .pictures import FLOOR_COLOUR, GOAL_COLOUR, IN_PLAY_COLOUR, TABLE_LIMIT_COLOUR, Chart
from .season import SeasonOutlook

__all__ = ["FLOOR_COLOUR", "GOAL_COLOUR", "IN_PLAY_COLOUR", "TABLE_LIMIT_COLOUR", "picture_formats",
           "plot_final_balances", "plot_goal_map", "plot_season", "plot_session_length"]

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
