"""What the command line prints for a player: the odds of a session, the
ranking of chips with what each costs, how long a session lasts (--length),
how its chance compares with the systems players know (compare), the progression's
stakes (--steps) and a season from one pot (--season)."""

from __future__ import annotations

import dataclasses
import textwrap
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any, Literal

from .length import SessionLength
from .risk import PotForRisk
from .season import SeasonOutlook
from .settings import Number, Settings
from .errors import SolveLimitError
from .systems import Systems

if TYPE_CHECKING:
    from .goal_map import GoalMap
    from .history import History
    from .odds import SessionOdds
    from .ranking import Candidate, Ranking
    from .steps import Progression


def session_head(session: Settings, what: str, *, base_unit: bool = True) -> str:
    """The settings a table's figures belong to, in words (the session's
    own; without the base unit where the table's rows are chips), wrapped
    to a terminal's width."""
    words = str(session) if base_unit else session.describe(base_unit=False)
    return textwrap.fill(f"{what}: {words}", width=78, subsequent_indent="  ")


def session_json(session: Settings) -> dict[str, Any]:
    document = {field.name: getattr(session, field.name) for field in dataclasses.fields(session) if field.init}
    if session.state is not None:
        document["state"] = list(session.state)
    return document


def _notes(lines: list[str]) -> list[str]:
    """Notes under a table, each wrapped to a terminal's width."""
    return [textwrap.fill(line, width=78, initial_indent="  ", subsequent_indent="    ") for line in lines]


#: Below this chance (or above one less it) a percentage is read beside "1 in N".
RARE = 0.05


def one_in(p: float) -> str:
    """A chance under 5% as "1 in N", one over 95% as "all but 1 in N"
    (N rounded; a chance of 0 or 1 as itself); "" between."""
    rare = p if p < RARE else 1.0 - p if p > 1.0 - RARE else None
    if rare is None or rare <= 0.0:
        return ""
    n = 1.0 / rare
    count = f"{n:,.0f}" if n < 1e7 else f"{n:.1e}"
    return f"1 in {count}" if rare == p else f"all but 1 in {count}"


def percent(p: float, places: int, width: int = 9) -> str:
    """A chance in percent, with "1 in N" beside it where it is rare either way."""
    rarely = one_in(p)
    return f"{p * 100:{width}.{places}f} %" + (f" ({rarely})" if rarely else "")


def end_rows(odds: SessionOdds) -> list[tuple[str, str]]:
    """How the session ends, a (name, value) row each: the goal line
    reached, stopped at the floor, stopped at the table's limit."""
    session = odds.session
    return [
        (f"reach the goal line {session.goal_line:.2f}", percent(odds.p_goal, 4)),
        (f"stop: next stake would pass the floor {session.floor:.2f}", percent(odds.p_loss_limit, 4)),
        ("stop: next stake over the table limit", percent(odds.p_table_limit, 4)),
    ]


def cost_rows(odds: SessionOdds) -> list[tuple[str, str]]:
    """What the session costs on average, a (name, value) row each: its
    spins, the money it stakes, its final balance, its loss."""
    share = odds.loss_share
    return [
        ("expected spins", f"{odds.expected_spins:11.2f}"),
        ("expected money staked", f"{odds.expected_staked:11.2f}"),
        ("expected final balance", f"{odds.expected_final_balance:11.2f}"),
        ("expected loss", f"{odds.expected_loss:11.2f}  ({share:.2%} of the money staked)"),
    ]


def solve_rows(odds: SessionOdds, seconds: float) -> list[tuple[str, str]]:
    """What the solve took: its states and time, in Conservative mode its passes."""
    rows = [("states solved", f"{odds.states:11,}  in {seconds * 1000:.1f} ms")]
    if odds.session.mode == "conservative":
        rows.append(("passes over blocks", f"{odds.iterations:11,}  (residual {odds.residual:.1e})"))
    return rows


def odds_table(odds: SessionOdds, seconds: float) -> str:
    """The session's exact figures, a row each."""
    rows = end_rows(odds) + cost_rows(odds) + solve_rows(odds, seconds)
    width = max(len(name) for name, _ in rows)
    lines = [f"  {name:<{width}}  {value}" for name, value in rows]
    return "\n".join([session_head(odds.session, "Exact odds"), *lines, *_notes(odds.session.line_notes())])


#: The ranking's columns, as its table heads them, and their widths there.
RANKING_COLUMNS = ("", "chip", "chance", "noise", "loss", "share", "spins")
_RANKING_WIDTHS = (3, 8, 7, 5, 8, 6, 8)


def ranking_head(sessions: int) -> list[str]:
    """What the ranking's columns say, in lines."""
    return ["Base units by their exact chance of the goal, highest first, and what a session",
            f"costs: the chance ± the 95% noise of a {sessions:,}-session estimate (in percentage",
            "points), the expected loss, its share of the money staked, the expected spins:"]


def ranking_cells(ranking: Ranking, notes: Callable[[Candidate], Sequence[str]] | None = None,
                  chip: Callable[[Number], str] = str) -> list[tuple[str, str, str, str, str, str, str, str]]:
    """The rated chips from the highest chance down, a row each: the rank,
    the chip (as `chip` writes it), the chance, the noise of an estimate,
    the expected loss, its share of the money staked and the expected
    spins, then the marks (`notes(candidate)` first, then best, within an
    estimate's noise of the best, dominated by another chip)."""
    rows = []
    for rank, c in enumerate(ranking.ranked, start=1):
        assert c.p_goal is not None and c.half_width is not None
        assert c.expected_loss is not None and c.loss_share is not None and c.expected_spins is not None
        marks = list(notes(c)) if notes is not None else []
        if c is ranking.best:
            marks.append("best")
        elif c.overlaps_best:
            marks.append("within an estimate's noise of the best")
        if c.dominated_by is not None:
            marks.append(f"dominated by {chip(c.dominated_by)}")
        rows.append((f"{rank}.", chip(c.base_unit), f"{c.p_goal * 100:.2f}%", f"±{c.half_width * 100:.2f}",
                     f"{c.expected_loss:.2f}", f"{c.loss_share:.2%}", f"{c.expected_spins:.1f}", "; ".join(marks)))
    return rows


def unrated_chips(ranking: Ranking, chip: Callable[[Number], str] = str) -> list[str]:
    """The chips the host's search does not rate (above the goal, the bankroll or the loss limit)."""
    return [chip(c.base_unit) for c in ranking.candidates if c.p_goal is None]


def ranking_rows(ranking: Ranking, notes: Callable[[Candidate], Sequence[str]] | None = None,
                 chip: Callable[[Number], str] = str) -> list[str]:
    """The chips from the highest chance down (`ranking_cells`), a row each
    under a row of column names; the chips not rated last."""
    lines = ["  " + "  ".join(f"{name:>{width}}" for name, width in zip(RANKING_COLUMNS, _RANKING_WIDTHS))]
    for rank, name, chance, noise, loss, share, spins, marks in ranking_cells(ranking, notes, chip):
        lines.append(f"  {rank:>4} {name:>8}  {chance:>7}  {noise}  {loss:>8}  {share:>6}  {spins:>8}  "
                     f"{marks}".rstrip())
    unrated = unrated_chips(ranking, chip)
    if unrated:
        lines.append(f"  not rated (above the goal, the bankroll or the loss limit): {', '.join(unrated)}")
    return lines


def ranking_json(ranking: Ranking) -> dict[str, Any]:
    return {"best": ranking.best.base_unit, "candidates": [dataclasses.asdict(c) for c in ranking.candidates]}


def ranking_table(ranking: Ranking, sessions: int) -> str:
    """The chips from the highest chance down, with what a session costs
    with each, marking those a `sessions`-session estimate could not tell
    from the best and those another chip beats on both the chance and the
    cost."""
    return "\n".join(ranking_head(sessions) + ranking_rows(ranking))


def _level(level: float) -> str:
    return "median" if level == 0.5 else f"{level * 100:g}%"


def length_head(length: SessionLength) -> str:
    """What the length's figures are of: from the start or from a state,
    and whether the quantiles are sampled."""
    head = "Session length"
    if length.session.in_progress is not None:
        head += f", {length.session.in_progress}"
    if not length.exact:
        head += f" (quantiles sampled over {length.sessions:,} sessions, with 95% ranges)"
    return head


def length_rows(length: SessionLength, seconds_per_spin: float | None = None) -> list[tuple[str, str, str, str]]:
    """A row each for the quantiles, the mean and the standard deviation:
    (name, spins, hours at `seconds_per_spin` or "", exact or sampled)."""
    rows: list[tuple[str, str, float | None, str]] = []
    for q in length.quantiles:
        note = "exact" if q.exact else "sampled"
        if (q.low, q.high) != (q.spins, q.spins):
            note += f" ({q.low:,} to {q.high:,})"
        rows.append((f"{_level(q.level)} session", f"{q.spins:,}", q.spins, note))
    # One mean, the solve's: exact whether or not the quantiles are.
    rows.append(("mean", f"{length.mean:,.1f}", length.mean, "exact"))
    rows.append(("std deviation", f"{length.std:,.1f}", None, "exact"))
    return [(name, spins, "" if seconds_per_spin is None or hours_of is None
             else f"{length.hours(seconds_per_spin, hours_of):.2f} h", note)
            for name, spins, hours_of, note in rows]


def loss_per_hour(odds: SessionOdds, length: SessionLength, seconds_per_spin: float) -> str:
    """The expected loss a session and an hour at the table: the expected
    loss over the expected hours of the same session."""
    hours = length.hours(seconds_per_spin)
    hourly = f", {odds.expected_loss / hours:.2f} an hour" if hours > 0 else ""
    return f"expected loss {odds.expected_loss:.2f} a session{hourly} (at {seconds_per_spin:g} s a spin)"


def length_table(length: SessionLength, seconds_per_spin: float | None = None,
                 odds: SessionOdds | None = None) -> str:
    """The median, 90% and 99% spins (whichever quantiles were asked for),
    the mean and the standard deviation, each said to be exact or sampled,
    and with `seconds_per_spin` the hours at the table they take (and, with
    the session's `odds`, the expected loss an hour)."""
    rows = length_rows(length, seconds_per_spin)
    width = max(len(spins) for _, spins, _, _ in rows)
    lines = [f"{length_head(length)}:"]
    for name, spins, hours, note in rows:
        text = f"  {name:<16} {spins:>{width}} spins"
        if seconds_per_spin is not None:
            text += f"  {hours:>9}"
        lines.append(f"{text}  {note}")
    if seconds_per_spin is not None:
        lines.append(f"  {loss_per_hour(odds, length, seconds_per_spin)}" if odds is not None
                     else f"  (at {seconds_per_spin:g} s a spin)")
    return "\n".join(lines)


#: The systems' columns, as their table heads them.
SYSTEM_COLUMNS = ("system", "chance", "floor", "table", "loss", "share", "spins")


def compare_head(systems: Systems) -> str:
    """What the systems are set against: the same limits and wheel, from the start."""
    return session_head(systems.session, "The systems on the same limits, the same wheel, from the start")


def fair_row(systems: Systems) -> tuple[str, str]:
    """The fair line, called a ceiling only where every system's bets are subfair."""
    name = "ceiling for any system (the fair line)" if systems.subfair else "the fair line, no ceiling"
    return name, f"{systems.fair_ceiling * 100:.2f}%"


def system_cells(systems: Systems) -> list[tuple[str, str, str, str, str, str, str, str]]:
    """The systems from the highest chance of the goal down, a row each: the
    name, the chances of the goal, the floor and the table's limit, the
    expected loss, its share of the money staked, the expected spins, and
    the marks (best, dominated by another)."""
    rows: list[tuple[str, str, str, str, str, str, str, str]] = []
    for rank, row in enumerate(systems.rows):
        marks = ["the highest chance"] if rank == 0 else []
        if row.dominated_by is not None:
            marks.append(f"dominated by {row.dominated_by}")
        rare = one_in(row.p_goal)
        rows.append((row.name, f"{row.p_goal * 100:.2f}%" + (f" ({rare})" if rare else ""), f"{row.p_floor * 100:.2f}%",
                     f"{row.p_table_limit * 100:.2f}%", f"{row.expected_loss:.2f}", f"{row.loss_share:.2%}",
                     f"{row.expected_spins:,.1f}", "; ".join(marks)))
    return rows


def compare_notes(systems: Systems) -> list[str]:
    """Each system refused and why; and where the session's own bets are not
    subfair, why the fair line caps nothing, with the session's edge."""
    # Systems refused alike (a base unit of no whole cents refuses five) share a note.
    refused: dict[str, list[str]] = {}
    for name, error in systems.refused:
        refused.setdefault(error.told() if isinstance(error, SolveLimitError) else f"the base unit {error.reason}",
                           []).append(name)
    notes = [f"{', '.join(names)}: {why}" for why, names in refused.items()]
    if not systems.subfair:
        edge = next((row.loss_share for row in systems.rows if row.name == "varkel"), None)
        own = "" if edge is None else f" The session's own edge is {edge:.2%} of the money staked, and the fair " \
                                      f"line caps nothing."
        notes.append(f"The base unit {systems.session.base_unit} is not a whole number of cents: the host's simulator "
                     f"rounds each stake and each payout to cents on its own, and at some step that pays back at "
                     f"least the stake.{own} The figures follow the simulator's rounding.")
    return notes


def compare_table(systems: Systems) -> str:
    """The fair line, then every system's row from the highest chance of the
    goal down with what a session costs beside it, the dominated marked;
    then the notes."""
    name, ceiling = fair_row(systems)
    rows = [SYSTEM_COLUMNS] + [cells[:-1] for cells in system_cells(systems)]
    marks = [""] + [cells[-1] for cells in system_cells(systems)]
    widths = [max(len(row[k]) for row in rows) for k in range(len(SYSTEM_COLUMNS))]
    lines = [compare_head(systems), f"  {name}: {ceiling}"]
    for row, mark in zip(rows, marks, strict=True):
        cells = [f"{row[0]:<{widths[0]}}"] + [f"{cell:>{width}}" for cell, width in zip(row[1:], widths[1:])]
        lines.append(("  " + "  ".join(cells) + f"  {mark}").rstrip())
    lines += _notes(compare_notes(systems))
    return "\n".join(lines)


def systems_json(systems: Systems) -> dict[str, Any]:
    document = result_json(systems, "refused")
    document["refused"] = {name: str(error) for name, error in systems.refused}
    return document


def map_table(grid: GoalMap, *, show: Literal["chance", "loss"] = "chance") -> str:
    """The map as a table: a row for each loss limit, a column for each
    goal, each cell the chance of the goal in percent or the expected loss."""
    what = "Chance of the goal" if show == "chance" else "Expected loss"
    head = textwrap.fill(f"{what} by goal (across) and loss limit (down): "
                         f"{grid.session.describe(goal_and_loss=False)}", width=78, subsequent_indent="  ")
    cells = grid.p_goal if show == "chance" else grid.expected_loss
    rows = [["", *(f"+{goal}" for goal in grid.goals)]]
    rows += [[f"{loss}", *(f"{value * 100:.2f}%" if show == "chance" else f"{value:.2f}" for value in row)]
             for loss, row in zip(grid.losses, cells, strict=True)]
    widths = [max(len(row[k]) for row in rows) for k in range(len(rows[0]))]
    lines = ["  " + "  ".join(f"{cell:>{width}}" for cell, width in zip(row, widths)) for row in rows]
    return "\n".join([head, *lines])


def steps_table(progression: Progression) -> str:
    """The progression's steps, a row each: the stake on one chance, the
    spin's stake, the least balance that plays it and how far that is above
    the floor; then why no step past the last plays."""
    session = progression.session
    lowered = (", or the least step whose stake covers the shortfall where that stakes less"
               if session.mode == "conservative" else "")
    rule = ("the step of the next spin: 1 at the start and after a win that reaches a new best balance; one "
            f"more after a spin that does not gain; the same after a gain below the best balance{lowered}")
    lines = [session_head(session.from_start(), "The steps"),
             textwrap.fill(rule, width=78, initial_indent="  ", subsequent_indent="  "),
             "  each: the stake on each of the spin's three chances; total: the three together"]
    rows = [("step", "each", "total", "plays from", "above floor")]
    rows += [(f"{s.step:,}", f"{s.stake_per_chance:.2f}", f"{s.stake:.2f}", f"{s.plays_from:.2f}",
              f"{s.above_floor:.2f}") for s in progression.steps]
    widths = [max(len(row[k]) for row in rows) for k in range(5)]
    # A session in progress: the step its next spin plays.
    now = None if session.state is None else session.state[2]
    for index, row in enumerate(rows):
        text = "  " + "  ".join(f"{cell:>{width}}" for cell, width in zip(row, widths))
        lines.append(text + ("  the next spin" if index == now else ""))
    after = len(progression.steps) + 1
    if progression.next_refused_by == "table limit":
        lines.append(f"  step {after:,}: the table's limit, {session.table_limit}, refuses its stake")
    else:
        lines.append(f"  step {after:,}: no balance below the goal line {session.goal_line:.2f} pays its stake "
                     f"above the floor {session.floor:.2f}")
    return "\n".join(lines)


def result_json(result: Any, *left_out: str) -> dict[str, Any]:
    """A result's fields for a JSON document, its session (told once, at the
    document's head) and those `left_out` aside."""
    return {name: value for name, value in dataclasses.asdict(result).items() if name not in ("session", *left_out)}


def steps_json(progression: Progression) -> dict[str, Any]:
    return result_json(progression)


def length_json(length: SessionLength, seconds_per_spin: float | None = None) -> dict[str, Any]:
    # The survival curve is the picture's: as long as the longest session.
    document = result_json(length, "survival")
    if seconds_per_spin is not None:
        document["seconds_per_spin"] = seconds_per_spin
        document["hours"] = {str(q.level): length.hours(seconds_per_spin, q.spins) for q in length.quantiles}
    return document




#: The pot at the end as the season's table gives it: these quantiles.
SEASON_QUANTILES = (0.05, 0.5, 0.95)
#: The row under the chance of ruin giving the usual normal formula's, the one figure not exact.
SEASON_NORMAL_ROW = "  the normal formula, on the same line"


def _checkpoints(season: SeasonOutlook) -> list[int]:
    """The sessions at which the table gives the chance of ruin so far: a
    third and two thirds of the way and the last; without a count of
    sessions, the powers of ten the season was followed to (the last three)."""
    followed = len(season.ruin_by_session)
    if season.sessions is None:
        return [10**k for k in range(len(str(followed))) if 10**k <= followed][-3:]
    return sorted({max(1, round(followed / 3)), max(1, round(2 * followed / 3)), followed})


def season_head(season: SeasonOutlook) -> str:
    """The season in words: its sessions, its pot, what a session takes
    from it and its pot goal."""
    pot = round(season.pot, 2) + 0.0  # -0.0 reads 0.00
    bankroll = season.session.start_balance
    if season.sessions is None:
        assert season.pot_goal is not None
        return (f"A season from a pot of {pot:.2f}, {bankroll:.2f} a session, until ruin or the pot "
                f"{round(season.pot_goal, 2):.2f}")
    head = f"A season of {season.sessions:,} sessions from a pot of {pot:.2f}, {bankroll:.2f} a session"
    if season.pot_goal is not None:
        head += f", or until the pot reaches {round(season.pot_goal, 2):.2f}"
    return head


def season_rows(season: SeasonOutlook) -> list[tuple[str, str]]:
    """Broke (beside the usual normal formula's figure), ahead, the pot goal,
    the pot's expected end and its range, the sessions played and the
    chance of ruin by a few sessions on the way, a (name, figure) row each."""
    pot = round(season.pot, 2) + 0.0  # -0.0 reads 0.00
    rows = [
        (f"broke: the pot below {season.session.start_balance:.2f} after a session", percent(season.p_ruin, 2)),
        (SEASON_NORMAL_ROW, percent(season.normal_p_ruin, 2)),
        (f"ahead: the pot above {pot:.2f} at the end", percent(season.p_ahead, 2)),
    ]
    if season.pot_goal is not None:
        rows.append((f"the pot reaches {round(season.pot_goal, 2):.2f}", percent(season.p_pot_goal, 2)))
    rows += [
        ("expected pot at the end", f"{season.expected_pot:11.2f}"),
        ("the pot at the end: 5% / median / 95%",
         " / ".join(f"{season.quantile(level):.2f}" for level in SEASON_QUANTILES)),
        ("expected sessions played", f"{season.expected_sessions:11.2f}"),
    ]
    marks = _checkpoints(season)
    if marks:
        rows.append((f"broke by session {' / '.join(f'{k:,}' for k in marks)}",
                     " / ".join(f"{season.ruin_by_session[k - 1] * 100:.2f}%" for k in marks)))
    return rows


def season_note(season: SeasonOutlook) -> str:
    """Which formula the normal figure comes from, and where it cannot
    follow the season."""
    goalless = season.sessions is not None and season.pot_goal is not None
    return ("(the normal formula: the pot a normal walk with one session's exact mean and deviation, broke below "
            "one bankroll as the exact chance counts it" + ("; it knows no pot goal)" if goalless else ")"))


def season_table(season: SeasonOutlook) -> str:
    """A season from one pot: its head, its rows, and which formula the
    normal figure comes from."""
    rows = season_rows(season)
    width = max(len(name) for name, _ in rows)
    lines = [textwrap.fill(season_head(season) + ":", width=78, subsequent_indent="  ")]
    lines += [f"  {name:<{width}}  {value}" for name, value in rows]
    lines.append(textwrap.fill(season_note(season), width=78, initial_indent="  ", subsequent_indent="   "))
    return "\n".join(lines)


def season_json(season: SeasonOutlook) -> dict[str, Any]:
    document = result_json(season)
    document["quantiles"] = {str(level): season.quantile(level) for level in SEASON_QUANTILES}
    return document


def pot_head(pot: PotForRisk) -> str:
    """The question in words: the risk, the sessions and the pot goal."""
    sessions = ("until ruin or the pot " + f"{round(pot.pot_goal or 0, 2):.2f}" if pot.sessions is None
                else f"over {pot.sessions:,} sessions")
    goal = "" if pot.sessions is None or pot.pot_goal is None else f", or until the pot reaches {pot.pot_goal:.2f}"
    return (f"The pot a chance of ruin of at most {pot.risk:.2%} needs, {sessions}{goal}, "
            f"{pot.session.start_balance:.2f} a session")


def pot_rows(pot: PotForRisk) -> list[tuple[str, str]]:
    """The least pot, its chance of ruin and one cent below's, and the
    normal formula's pot beside it, a (name, figure) row each."""
    below = round(pot.pot - 0.01, 2)
    normal = "none" if pot.normal_pot is None else f"{pot.normal_pot:11.2f}"
    return [
        ("the least pot", f"{pot.pot:11.2f}"),
        (f"  broke from {pot.pot:.2f}", percent(pot.season.p_ruin, 2)),
        (f"  broke from {below:.2f}, a cent less", percent(pot.p_ruin_below, 2)),
        (SEASON_NORMAL_ROW.rstrip() + ": its pot", normal),
    ]


def pot_table(pot: PotForRisk) -> str:
    """The least pot, then its season, as the season's table gives it."""
    rows = pot_rows(pot)
    width = max(len(name) for name, _ in rows)
    lines = [textwrap.fill(pot_head(pot) + ":", width=78, subsequent_indent="  ")]
    lines += [f"  {name:<{width}}  {value}" for name, value in rows]
    return "\n".join(lines) + "\n\n" + season_table(pot.season)


def pot_json(pot: PotForRisk) -> dict[str, Any]:
    document = result_json(pot, "season")
    document["season"] = season_json(pot.season)
    return document


def history_head(history: History) -> str:
    return f"The sessions played beside the exact odds of {history.sessions:,} such sessions"


def history_rows(history: History) -> list[tuple[str, str]]:
    """The total, the goals and (spin by spin) the spins by chances won,
    each beside the exact chance of doing as badly or as well, a (name,
    figure) row each."""
    rows = [
        ("total change", f"{history.total_change:+11.2f}"),
        ("  as many sessions total this little or less", percent(history.p_total_at_most, 2)),
        ("  ... this much or more", percent(history.p_total_at_least, 2)),
        ("  its percentile among them", f"{history.percentile:11.1f}"),
        ("goals reached", f"{history.goals:11,}"),
        ("  as many sessions reach the goal this few times or fewer", percent(history.p_goals_at_most, 2)),
    ]
    if history.spins is not None and history.spin_counts is not None and history.expected_spin_counts is not None:
        rows.append(("spins", f"{history.spins:11,}"))
        counted = " / ".join(f"{n:,}" for n in history.spin_counts)
        expected = " / ".join(f"{n:,.1f}" for n in history.expected_spin_counts)
        rows.append(("  won 0 / 1 / 2 / 3 chances", counted))
        rows.append(("  the wheel's expected", expected))
        if history.p_spins is not None:
            rows.append(("  a fit this far off the wheel or farther (chi-square)", percent(history.p_spins, 2)))
    return rows


def history_table(history: History) -> str:
    rows = history_rows(history)
    width = max(len(name) for name, _ in rows)
    lines = [session_head(history.session, history_head(history))]
    lines += [f"  {name:<{width}}  {value}" for name, value in rows]
    return "\n".join(lines)


def history_json(history: History) -> dict[str, Any]:
    return result_json(history)
