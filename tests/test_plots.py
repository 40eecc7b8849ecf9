"""The pictures: every word inside the canvas whatever the grid, the map of
the expected loss, the lines and colours of the final balances and of a
season's pot, and a session in progress named as one."""

import math

import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.colors import to_rgba

from varkel_odds import Session, goal_map, season_outlook, session_odds
from varkel_odds.plots import (FLOOR_COLOUR, GOAL_COLOUR, IN_PLAY_COLOUR, TABLE_LIMIT_COLOUR, plot_final_balances,
                               plot_goal_map, plot_history, plot_season, plot_session_length, plot_systems)


def drawn(figure):
    """The figure drawn at the command line's resolution, and its renderer."""
    figure.set_dpi(110)
    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    return canvas.get_renderer()


@pytest.mark.parametrize("goals, losses", [
    ([20], [50]),
    (range(5, 21, 5), [50]),
    ([5, 10, 20, 40], [20, 50, 100]),
    (range(1, 101), range(10, 101, 10)),
])
def test_a_maps_title_and_colour_bar_label_stay_inside_the_canvas(goals, losses):
    figure = plot_goal_map(goal_map(0.5, 100, goals, losses))
    renderer = drawn(figure)
    axes, bar = figure.axes
    canvas = figure.bbox
    for text in (axes.title, bar.yaxis.label, axes.xaxis.label, axes.yaxis.label):
        box = text.get_window_extent(renderer)
        assert text.get_text() and canvas.x0 <= box.x0 and box.x1 <= canvas.x1 and \
            canvas.y0 <= box.y0 and box.y1 <= canvas.y1, (text.get_text(), box, canvas)
    labels = [label.get_text() for label in axes.get_xticklabels()]
    if len(goals) > 20:  # many cells: labelled at round numbers only
        assert labels == [str(g) for g in range(10, 101, 10)]
    else:  # few: every cell labelled, its chance written in
        assert labels == [f"{g:g}" for g in goals]
        assert len(axes.texts) == len(goals) * len(losses)


def test_the_map_of_the_expected_loss_draws_the_maps_own_figures():
    grid = goal_map(0.5, 100, [5, 10, 20], [20, 50])
    axes, bar = plot_goal_map(grid, show="loss").axes
    assert axes.images[0].get_array().tolist() == [list(row) for row in grid.expected_loss]
    assert bar.yaxis.label.get_text() == "expected loss of a session"
    assert axes.title.get_text().startswith("Expected loss of a session: base unit 0.5")
    assert [t.get_text() for t in axes.texts] == [f"{x:.1f}" if x < 10 else f"{x:.0f}"
                                                  for row in grid.expected_loss for x in row]
    with pytest.raises(ValueError, match="show must be 'chance' or 'loss'"):
        plot_goal_map(grid, show="cost")


def bars_by_label(axes):
    return {container.get_label().split(" (")[0]: container for container in axes.containers}


def test_the_final_balances_mark_goal_floor_start_and_colour_each_ending():
    odds = session_odds(0.5, 100, 20, 50, max_bet_per_chance=5)
    axes = plot_final_balances(odds).axes[0]
    lines = {line.get_label(): line for line in axes.lines}
    assert {label: line.get_xdata()[0] for label, line in lines.items()} == {
        "goal line 120.00": 120, "floor 50.00": 50, "start 100.00": 100,
        f"expected end {odds.expected_final_balance:.2f}": odds.expected_final_balance}
    assert to_rgba(lines["goal line 120.00"].get_color()) == to_rgba(GOAL_COLOUR)
    assert to_rgba(lines["floor 50.00"].get_color()) == to_rgba(FLOOR_COLOUR)
    bars = bars_by_label(axes)
    # Each ending in its colour, holding the engine's share of sessions.
    for label, colour, share in (("goal reached", GOAL_COLOUR, odds.p_goal),
                                 ("stopped at the floor", FLOOR_COLOUR, odds.p_loss_limit),
                                 ("stopped at the table limit", TABLE_LIMIT_COLOUR, odds.p_table_limit)):
        assert {patch.get_facecolor() for patch in bars[label]} == {to_rgba(colour)}
        assert math.isclose(math.fsum(patch.get_height() for patch in bars[label]), share * 100, abs_tol=1e-9)
    assert set(bars) == {"goal reached", "stopped at the floor", "stopped at the table limit"}
    assert "bankroll 100" in title(axes) and "table limit 5 a chance" in title(axes)
    # The x-range: from the floor to where the last 0.01% begins, not to the
    # highest balance a session can end at (170.00 with no table limit).
    low, high = plot_final_balances(session_odds(0.5, 100, 20, 50)).axes[0].get_xlim()
    assert 45 < low < 50 and 120 < high < 150


def title(axes):
    """The title's words, however its lines were wrapped."""
    return " ".join(axes.get_title().split())


@pytest.mark.parametrize("draw, marks", [
    (lambda session: plot_final_balances(session.odds()), {"now 85.00", "goal line 120.00", "floor 50.00"}),
    (lambda session: plot_session_length(session.length()), set()),
])
def test_a_picture_from_a_session_in_progress_says_so(draw, marks):
    axes = draw(Session(0.5, 100, 20, 50, mode="conservative").at(85, 100, 7)).axes[0]
    assert "from a session in progress at balance 85.00, best balance so far 100.00, step 7" in title(axes)
    assert "conservative mode" in title(axes)
    assert marks <= {line.get_label() for line in axes.lines}


def test_a_season_marks_start_bankroll_and_pot_goal_and_colours_each_ending():
    season = season_outlook(0.5, 100, 20, 50, pot=300, sessions=40, pot_goal=450)
    figure = plot_season(season)
    ends, ruin = figure.axes
    assert {line.get_label(): line.get_xdata()[0] for line in ends.lines} == {
        "start 300.00": 300, "bankroll 100.00": 100, "pot goal 450.00": 450,
        f"expected end {season.expected_pot:.2f}": season.expected_pot}
    # A histogram labels the first bar of each of its sets.
    bars = {container[0].get_label().split(" (")[0]: container for container in ends.containers}
    in_play = 1 - season.p_ruin - season.p_pot_goal
    # Each ending in its colour, holding its share but for the tail of 0.01%
    # the picture leaves off.
    for label, colour, share in (("broke", FLOOR_COLOUR, season.p_ruin),
                                 ("in play after the last session", IN_PLAY_COLOUR, in_play),
                                 ("pot goal reached", GOAL_COLOUR, season.p_pot_goal)):
        assert {patch.get_facecolor() for patch in bars[label]} == {to_rgba(colour)}
        assert math.isclose(math.fsum(patch.get_height() for patch in bars[label]), share * 100, abs_tol=0.011)
    exact = ruin.lines[0]
    assert list(exact.get_xdata()) == list(range(1, 41))
    assert list(exact.get_ydata()) == [p * 100 for p in season.ruin_by_session]
    assert "A season, 40 sessions, from a pot of 300.00" in figure.texts[0].get_text()


def test_the_history_marks_the_total_played_and_colours_the_totals_as_low_or_lower():
    history = Session(0.5, 100, 20, 50).history([62, 120.5, 101.5, 50.5, 121])
    axes = plot_history(history).axes[0]
    assert {line.get_label() for line in axes.lines} >= {"played -44.50"}
    bars = {container[0].get_label().split(" (")[0]: container for container in axes.containers}
    # Every total at or below the one played is in the red bars: their share is the exact chance.
    assert math.isclose(math.fsum(patch.get_height() for patch in bars["as low or lower"]),
                        history.p_total_at_most * 100, abs_tol=0.011)  # bar a tail of 0.01%
    assert "5 sessions played" in title(axes)


def test_the_systems_picture_draws_each_system_where_its_chance_and_loss_are():
    systems = Session(0.5, 100, 20, 50, max_bet_per_chance=5).systems()
    axes = plot_systems(systems).axes[0]
    names = {text.get_text(): text.xy for text in axes.texts}
    assert set(names) == {row.name for row in systems.rows}
    for row in systems.rows:
        assert names[row.name] == pytest.approx((row.expected_loss, row.p_goal * 100))
    hollow = sum(1 for collection in axes.collections if len(collection.get_offsets()) and
                 not collection.get_facecolor().any())
    assert hollow == sum(row.dominated_by is not None for row in systems.rows)
