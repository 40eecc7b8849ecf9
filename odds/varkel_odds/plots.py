"""Pictures of the odds, on matplotlib `Figure` objects: no pyplot, so the
caller's backend is left as it is.  Save one with `figure.savefig(path)`,
or show it in a notebook.  Needs matplotlib (the extra `varkel[plots]`).

Every picture names its session in its title, and says so when its figures
count from a session in progress (`Session.state`)."""

from __future__ import annotations

import math
import textwrap
from collections.abc import Sequence
from typing import Any, Literal

from matplotlib.axes import Axes
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator
from matplotlib.transforms import Bbox

from .goal_map import GoalMap
from .history import History
from .length import SessionLength
from .odds import SessionOdds
from .season import SeasonOutlook
from .systems import Systems

GOAL_COLOUR = "tab:green"
FLOOR_COLOUR = "tab:red"
TABLE_LIMIT_COLOUR = "tab:purple"
IN_PLAY_COLOUR = "tab:blue"
# The pot's end is drawn in about this many bins: a pot spreads over
# thousands of cents.
SEASON_BINS = 80
# A tail of the final balances holding less than this is left off the
# picture: its bars would be too thin to see.
TAIL = 1e-4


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


def _endings(odds: SessionOdds) -> list[tuple[str, str, list[tuple[float, float]]]]:
    """The final balances by how the session ended: at the goal, at the
    floor, at the table's limit (label, colour, bars)."""
    goal_line = odds.session.goal_line
    reached = [(b, p) for b, p in odds.final_balances if not b < goal_line]
    below = [(b, p) for b, p in odds.final_balances if b < goal_line]
    line = odds.table_stop_from
    table = [(b, p) for b, p in below if line is not None and b >= line]
    floor = [(b, p) for b, p in below if line is None or b < line]
    return [("goal reached", GOAL_COLOUR, reached), ("stopped at the floor", FLOOR_COLOUR, floor),
            ("stopped at the table limit", TABLE_LIMIT_COLOUR, table)]


def _mass_range(pairs: Sequence[tuple[float, float]]) -> tuple[float, float]:
    """The balances between which all but a tail of TAIL lies."""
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


def plot_final_balances(odds: SessionOdds) -> Figure:
    """A bar chart of the final balance's distribution, coloured by how the
    session ends (the goal reached, stopped at the floor, stopped at the
    table's limit), with the goal line, the floor, the start (or the current
    balance, from a session in progress) and the expected end marked; the
    balances shown are those the sessions end at, bar a tail of 0.01%."""
    session = odds.session
    figure = Figure(figsize=(9, 4.8), layout="constrained")
    axes = figure.subplots()
    balances = [b for b, _ in odds.final_balances]
    width = min((b - a for a, b in zip(balances, balances[1:])), default=1.0) * 0.9
    for label, colour, bars in _endings(odds):
        share = math.fsum(p for _, p in bars)
        if bars:
            axes.bar([b for b, _ in bars], [p * 100 for _, p in bars], width=width, color=colour,
                     label=f"{label} ({share:.2%})")
    start = "now" if session.state is not None else "start"
    for x, colour, style, label in (
            (session.goal_line, GOAL_COLOUR, "--", f"goal line {session.goal_line:.2f}"),
            (session.floor, FLOOR_COLOUR, "--", f"floor {session.floor:.2f}"),
            (session.start_balance, "black", ":", f"{start} {session.start_balance:.2f}"),
            (odds.expected_final_balance, "tab:blue", "-", f"expected end {odds.expected_final_balance:.2f}")):
        axes.axvline(x, color=colour, linestyle=style, linewidth=1.2, label=label, zorder=3)
    low, high = _mass_range(odds.final_balances) if odds.final_balances else (session.floor, session.goal_line)
    low, high = min(low, session.floor, session.start_balance), max(high, session.goal_line, session.start_balance)
    margin = max((high - low) * 0.03, width)
    axes.set_xlim(low - margin, high + margin)
    axes.set_xlabel("final balance")
    axes.set_ylabel("chance (%)")
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9)
    _set_title(figure, axes, [f"Final balance: {session.describe()}", session.in_progress, *session.line_notes()])
    return figure


def _tick_cells(values: Sequence[float], most: int) -> list[int]:
    """The cells of a map's axis to label: all of them when they fit, else
    those at round numbers (10, 20, ...), else evenly spaced ones."""
    if len(values) <= most:
        return list(range(len(values)))
    marks = MaxNLocator(nbins=most, steps=[1, 2, 2.5, 5, 10]).tick_values(min(values), max(values))
    cells = [k for k, v in enumerate(values) if any(math.isclose(v, m, rel_tol=1e-9, abs_tol=1e-9) for m in marks)]
    if len(cells) >= 2:
        return cells
    return list(range(0, len(values), math.ceil(len(values) / most)))


def plot_goal_map(goal_map: GoalMap, *, show: Literal["chance", "loss"] = "chance") -> Figure:
    """A heat map over goals x loss limits of the chance of reaching the goal
    (`show="chance"`) or of a session's expected loss (`show="loss"`), each
    axis labelled at round numbers when its cells are many, and the figures
    written in where the cells are large enough to read.  Either way the
    better cells are the brighter: a high chance, a low loss."""
    if show not in ("chance", "loss"):
        raise ValueError(f"show must be 'chance' or 'loss', not {show!r}")
    goals, losses = goal_map.goals, goal_map.losses
    if show == "chance":
        values = [[p * 100 for p in row] for row in goal_map.p_goal]
        low, high, colours, label, what = 0.0, 100.0, "viridis", "chance of the goal (%)", "Chance of reaching the goal"
    else:
        values = [list(row) for row in goal_map.expected_loss]
        low, high = 0.0, max(max(max(row) for row in values), 0.01)
        colours, label, what = "viridis_r", "expected loss of a session", "Expected loss of a session"
    # Room for the words however few the cells; no wider than a page however many.
    figure = Figure(figsize=(max(6.4, 2.0 + 0.5 * min(len(goals), 20)),
                             max(3.8, 1.9 + 0.42 * min(len(losses), 16))), layout="constrained")
    axes = figure.subplots()
    image = axes.imshow(values, origin="lower", cmap=colours, vmin=low, vmax=high, aspect="auto")
    goal_cells = _tick_cells(goals, 12)
    loss_cells = _tick_cells(losses, 10)
    axes.set_xticks(goal_cells, [f"{goals[k]:g}" for k in goal_cells])
    axes.set_yticks(loss_cells, [f"{losses[k]:g}" for k in loss_cells])
    axes.set_xlabel("goal (profit above the bankroll)")
    axes.set_ylabel("loss limit")
    figure.colorbar(image, ax=axes, label=label)
    session = goal_map.session
    _set_title(figure, axes, [f"{what}: {session.describe(goal_and_loss=False)}"])
    # The cells' size once the words have their room.
    figure.draw_without_rendering()
    box = axes.get_position()
    cell_width = box.width * figure.get_figwidth() * 72 / len(goals)
    cell_height = box.height * figure.get_figheight() * 72 / len(losses)
    size = min(9.0, cell_width / 2.4, cell_height / 1.6)
    if size >= 5.5:
        for row, row_values in enumerate(values):
            for column, value in enumerate(row_values):
                # White on the dark end of the colours: viridis starts dark.
                share = (value - low) / (high - low)
                dark = share < 0.6 if show == "chance" else share > 0.4
                text = f"{value:.0f}" if show == "chance" or value >= 10 else f"{value:.1f}"
                axes.text(column, row, text, ha="center", va="center", fontsize=size,
                          color="white" if dark else "black")
    return figure


def plot_session_length(length: SessionLength, seconds_per_spin: float | None = None) -> Figure:
    """A bar chart of P(spins == t), the quantiles marked, and with
    `seconds_per_spin` a second axis in hours at the table.  From a session
    in progress, the spins still to play."""
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.add_subplot()
    survival = length.survival
    chances = [(1.0 - survival[0]) * 100] + [(a - b) * 100 for a, b in zip(survival, survival[1:])]
    # The bars the pass followed are exact; past them, the tail is marked as
    # what it is (geometric from the exact mean, or sampled sessions).
    exact = length.survival_exact
    if exact:
        axes.bar(range(exact), chances[:exact], width=1.0, color="tab:blue", alpha=0.75, label="exact")
    if exact < len(chances):
        label = "sampled sessions" if length.tail == "sampled" else "tail beyond the exact spins (geometric)"
        axes.bar(range(exact, len(chances)), chances[exact:], width=1.0, color="tab:blue", alpha=0.3,
                 hatch="//" if length.tail != "sampled" else None, label=label)
    for q in length.quantiles:
        name = "median" if q.level == 0.5 else f"{q.level * 100:g}%"
        axes.axvline(q.spins, color="black", linestyle="--", linewidth=1)
        axes.annotate(f"{name}: {q.spins}", (q.spins, 0.5), xycoords=("data", "axes fraction"),
                      xytext=(3, 0), textcoords="offset points", fontsize=8, rotation=90)
    axes.axvline(length.mean, color="tab:red", linewidth=1, label=f"mean {length.mean:.1f}")
    how = "exact" if length.exact else f"{length.sessions:,} sampled sessions"
    session = length.session
    what = "Spins in a session" if session.state is None else "Spins still to play"
    _set_title(figure, axes, [f"{what} ({how}): {session.describe()}", session.in_progress])
    axes.set_xlabel("spins" if session.state is None else "spins from here")
    axes.set_ylabel("chance (%)")
    # The pass follows the tail far past anything a bar could show.
    shown = next((t for t, s in enumerate(survival) if s < TAIL), len(survival))
    axes.set_xlim(-0.5, max(shown * 1.05, max((q.spins for q in length.quantiles), default=0) + 5, 5))
    axes.legend(loc="upper right")
    if seconds_per_spin is not None:
        hours_a_spin = length.hours(seconds_per_spin, 1)

        # matplotlib passes arrays of positions both ways.
        def to_hours(spins: Any) -> Any:
            return spins * hours_a_spin

        def to_spins(hours: Any) -> Any:
            return hours / hours_a_spin

        axes.secondary_xaxis("top", functions=(to_hours, to_spins)).set_xlabel(
            f"hours at the table ({seconds_per_spin:g} s a spin)")
    return figure


def _season_endings(season: SeasonOutlook) -> list[tuple[str, str, list[tuple[float, float]]]]:
    """The pot's end by how the season ended: broke, still in play after its
    sessions, the pot goal reached (label, colour, pots)."""
    bankroll = season.session.start_balance
    goal = math.inf if season.pot_goal is None else round(season.pot_goal, 2)
    pairs = season.pot_distribution
    return [("broke", FLOOR_COLOUR, [(x, p) for x, p in pairs if x < bankroll]),
            ("in play after the last session", IN_PLAY_COLOUR, [(x, p) for x, p in pairs if bankroll <= x < goal]),
            ("pot goal reached", GOAL_COLOUR, [(x, p) for x, p in pairs if x >= goal])]


def plot_season(season: SeasonOutlook) -> Figure:
    """Two pictures of a season from one pot: on the left the pot at the
    end (its chance in bins of equal width, coloured by how the season
    ended: broke, still in play, the pot goal reached), with the start, the
    bankroll (the line below which the pot is broke), the pot goal and the
    expected end marked, bar a tail of 0.01%; on the right the chance of
    ruin by each session, beside what the normal formula on the same line says for
    the whole season."""
    figure = Figure(figsize=(11, 4.8), layout="constrained")
    ends, ruin = figure.subplots(1, 2, width_ratios=[3, 2])
    bankroll = season.session.start_balance
    pot = round(season.pot, 2)
    low, high = _mass_range(season.pot_distribution)
    marks = [(pot, "black", ":", f"start {pot:.2f}"), (bankroll, FLOOR_COLOUR, "--", f"bankroll {bankroll:.2f}")]
    if season.pot_goal is not None:
        goal = round(season.pot_goal, 2)
        marks.append((goal, GOAL_COLOUR, "--", f"pot goal {goal:.2f}"))
    marks.append((season.expected_pot, "tab:orange", "-", f"expected end {season.expected_pot:.2f}"))
    low = min([low] + [x for x, *_ in marks])
    high = max([high] + [x for x, *_ in marks])
    # Bins of a whole number of the pot's steps, one edge half a step below
    # the bankroll: each bin holds as many of the pots as the next, and the
    # broke ones bins of their own.
    pots = [x for x, _ in season.pot_distribution]
    step = min((b - a for a, b in zip(pots, pots[1:])), default=0.01)
    width = max(math.ceil((high - low) / SEASON_BINS / step), 1) * step
    first = bankroll - step / 2 - math.ceil((bankroll - step / 2 - low) / width) * width
    edges = [first + k * width for k in range(math.ceil((high - first) / width) + 2)]
    groups = [(label, colour, pairs) for label, colour, pairs in _season_endings(season) if pairs]
    ends.hist([[x for x, _ in pairs] for _, _, pairs in groups], bins=edges,
              weights=[[p * 100 for _, p in pairs] for _, _, pairs in groups], stacked=True,
              color=[colour for _, colour, _ in groups],
              label=[f"{label} ({math.fsum(p for _, p in pairs):.2%})" for label, _, pairs in groups])
    for x, colour, style, label in marks:
        ends.axvline(x, color=colour, linestyle=style, linewidth=1.2, label=label, zorder=3)
    ends.set_xlim(edges[0] - width, edges[-1] + width)
    ends.set_xlabel("the pot at the end")
    ends.set_ylabel(f"chance (%) per {width:.2f} of pot")
    ends.legend(loc="upper right", fontsize=8)

    by_session = season.ruin_by_session
    if by_session:
        ruin.plot(range(1, len(by_session) + 1), [p * 100 for p in by_session], color=FLOOR_COLOUR,
                  drawstyle="steps-post", label=f"exact: {season.p_ruin:.2%} in all")
    ruin.axhline(season.normal_p_ruin * 100, color="grey", linestyle=":", linewidth=1.2,
                 label=f"normal formula, same line: {season.normal_p_ruin:.2%} in all")
    ruin.set_ylim(-2, 102)
    ruin.set_xlabel("sessions played")
    ruin.set_ylabel("chance of ruin by then (%)")
    ruin.legend(loc="upper left", fontsize=8)

    played = "until ruin or the pot goal" if season.sessions is None else f"{season.sessions:,} sessions"
    figure.suptitle(textwrap.fill(f"A season, {played}, from a pot of {pot:.2f}: {season.session.describe()}",
                                  110))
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
    low, high = _mass_range(pairs) if pairs else (played, played)
    low, high = min(low, played), max(high, played)
    totals = [x for x, _ in pairs]
    step = min((b - a for a, b in zip(totals, totals[1:])), default=0.01)
    width = max(math.ceil((high - low) / SEASON_BINS / step), 1) * step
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
