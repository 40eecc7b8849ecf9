"""Pictures of the odds, on matplotlib `Figure` objects: no pyplot, so the
caller's backend is left as it is.  Save one with `figure.savefig(path)`,
or show it in a notebook.  Needs matplotlib (the extra `varkel[plots]`)."""

from __future__ import annotations

from matplotlib.figure import Figure

from . import GoalMap, SessionOdds


def plot_final_balances(odds: SessionOdds) -> Figure:
    """A bar chart of the final balance's distribution, the bars of sessions
    that reached the goal apart from the others, with the start and the
    expected end marked."""
    figure = Figure(figsize=(9, 4.5), layout="constrained")
    axes = figure.subplots()
    balances = [b for b, _ in odds.final_balances]
    width = min((b - a for a, b in zip(balances, balances[1:])), default=1.0) * 0.9
    goal_line = round(odds.initial_balance, 2) + round(odds.goal, 2)
    for reached, colour, label in ((True, "tab:green", "goal reached"), (False, "tab:red", "goal not reached")):
        bars = [(b, p * 100) for b, p in odds.final_balances if (not b < goal_line) == reached]
        if bars:
            axes.bar([b for b, _ in bars], [p for _, p in bars], width=width, color=colour, label=label)
    axes.axvline(round(odds.initial_balance, 2), color="black", linestyle="--", linewidth=1,
                 label=f"start {odds.initial_balance}")
    axes.axvline(odds.expected_final_balance, color="tab:blue", linewidth=1,
                 label=f"expected end {odds.expected_final_balance:.2f}")
    axes.set_xlabel("final balance")
    axes.set_ylabel("chance (%)")
    axes.set_title(f"Final balance: base unit {odds.base_unit}, goal +{odds.goal}, loss limit {odds.max_loss} "
                   f"({odds.mode}) — goal reached {odds.p_goal:.2%}")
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
    axes.set_title(f"Chance of the goal: base unit {goal_map.base_unit}, bankroll {goal_map.initial_balance} "
                   f"({goal_map.mode})")
    return figure
