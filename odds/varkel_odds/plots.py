"""Pictures of the odds, on matplotlib `Figure` objects: no pyplot, so the
caller's backend is left as it is.  Save one with `figure.savefig(path)`,
or show it in a notebook.  Needs matplotlib (the extra `varkel[plots]`)."""

from __future__ import annotations

from typing import Any

from matplotlib.figure import Figure

from . import GoalMap, SessionLength, SessionOdds


def picture_formats() -> set[str]:
    """The file suffixes matplotlib can draw a picture into (png, pdf, svg, ...)."""
    return set(Figure().canvas.get_supported_filetypes())


def plot_final_balances(odds: SessionOdds) -> Figure:
    """A bar chart of the final balance's distribution, the bars of sessions
    that reached the goal apart from the others, with the start and the
    expected end marked."""
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.subplots()
    balances = [b for b, _ in odds.final_balances]
    width = min((b - a for a, b in zip(balances, balances[1:])), default=1.0) * 0.9
    session = odds.session
    goal_line = session.goal_line
    for reached, colour, label in ((True, "tab:green", "goal reached"), (False, "tab:red", "goal not reached")):
        bars = [(b, p * 100) for b, p in odds.final_balances if (not b < goal_line) == reached]
        if bars:
            axes.bar([b for b, _ in bars], [p for _, p in bars], width=width, color=colour, label=label)
    axes.axvline(session.start_balance, color="black", linestyle="--", linewidth=1,
                 label=f"start {session.start_balance:.2f}")
    axes.axvline(odds.expected_final_balance, color="tab:blue", linewidth=1,
                 label=f"expected end {odds.expected_final_balance:.2f}")
    axes.set_xlabel("final balance")
    axes.set_ylabel("chance (%)")
    axes.set_title(f"Final balance: base unit {session.base_unit}, goal +{session.goal}, "
                   f"loss limit {session.max_loss} ({session.mode}) — goal reached {odds.p_goal:.2%}")
    axes.legend()
    return figure


def plot_goal_map(goal_map: GoalMap) -> Figure:
    """A heat map of the chance of reaching the goal over goals x loss
    limits, with the figures written in when the cells are few enough."""
    goals, losses = goal_map.goals, goal_map.losses
    figure = Figure(figsize=(1.2 + 0.55 * min(len(goals), 20), 1.5 + 0.45 * min(len(losses), 20)),
                    layout="constrained")
    axes = figure.subplots()
    image = axes.imshow([[p * 100 for p in row] for row in goal_map.p_goal], origin="lower", cmap="viridis",
                        vmin=0, vmax=100, aspect="auto")
    # Every tick where they fit, else about 20 of them.
    goal_ticks = range(0, len(goals), max(1, len(goals) // 20))
    loss_ticks = range(0, len(losses), max(1, len(losses) // 20))
    axes.set_xticks(list(goal_ticks), [f"{goals[k]:g}" for k in goal_ticks])
    axes.set_yticks(list(loss_ticks), [f"{losses[k]:g}" for k in loss_ticks])
    axes.set_xlabel("goal (profit above the initial balance)")
    axes.set_ylabel("loss limit")
    if len(goals) * len(losses) <= 400:
        for row, values in enumerate(goal_map.p_goal):
            for column, p in enumerate(values):
                axes.text(column, row, f"{p * 100:.0f}", ha="center", va="center", fontsize=7,
                          color="white" if p < 0.6 else "black")
    figure.colorbar(image, ax=axes, label="chance of reaching the goal (%)")
    session = goal_map.session
    axes.set_title(f"Chance of the goal: base unit {session.base_unit}, bankroll {session.initial_balance} "
                   f"({session.mode})")
    return figure


def plot_session_length(length: SessionLength, seconds_per_spin: float | None = None) -> Figure:
    """A bar chart of P(spins == t), the quantiles marked, and with
    `seconds_per_spin` a second axis in hours at the table."""
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.add_subplot()
    survival = length.survival
    chances = [(1.0 - survival[0]) * 100] + [(a - b) * 100 for a, b in zip(survival, survival[1:])]
    axes.bar(range(len(chances)), chances, width=1.0, color="tab:blue", alpha=0.75)
    for q in length.quantiles:
        name = "median" if q.level == 0.5 else f"{q.level * 100:g}%"
        axes.axvline(q.spins, color="black", linestyle="--", linewidth=1)
        axes.annotate(f"{name}: {q.spins}", (q.spins, 0.5), xycoords=("data", "axes fraction"),
                      xytext=(3, 0), textcoords="offset points", fontsize=8, rotation=90)
    axes.axvline(length.mean, color="tab:red", linewidth=1, label=f"mean {length.mean:.1f}")
    how = "exact" if length.exact else f"{length.sessions:,} sampled sessions"
    session = length.session
    axes.set_title(f"Spins in a session: base unit {session.base_unit}, bankroll {session.initial_balance}, "
                   f"goal +{session.goal}, loss limit {session.max_loss} ({session.mode}, {how})")
    axes.set_xlabel("spins")
    axes.set_ylabel("chance (%)")
    # The pass follows the tail far past anything a bar could show.
    shown = next((t for t, s in enumerate(survival) if s < 1e-4), len(survival))
    axes.set_xlim(-0.5, max(shown * 1.05, max((q.spins for q in length.quantiles), default=0) + 5, 5))
    axes.legend(loc="upper right")
    if seconds_per_spin is not None:
        per_hour = 3600 / seconds_per_spin

        # matplotlib passes arrays of positions both ways.
        def to_hours(spins: Any) -> Any:
            return spins / per_hour

        def to_spins(hours: Any) -> Any:
            return hours * per_hour

        axes.secondary_xaxis("top", functions=(to_hours, to_spins)).set_xlabel(
            f"hours at the table ({seconds_per_spin:g} s a spin)")
    return figure
