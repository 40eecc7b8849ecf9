"""Pictures of the odds.  matplotlib (and tqdm for the map's progress bar)
are imported only here, when a picture is asked for."""

from __future__ import annotations

import importlib
from pathlib import Path
from typing import Callable, Sequence

from . import SessionOdds


class MissingPackage(RuntimeError):
    """A package that a picture needs is not installed."""


def _need(name: str, what: str):
    try:
        return importlib.import_module(name)
    except ImportError:
        raise MissingPackage(f"{what} needs the package {name.split('.')[0]} "
                             f"(pip install {name.split('.')[0]})") from None


def _pyplot(what: str):
    matplotlib = _need("matplotlib", what)
    matplotlib.use("Agg")  # files only: no window, no display needed
    return importlib.import_module("matplotlib.pyplot")


def plot_final_balances(odds: SessionOdds, path: str | Path) -> None:
    """A bar chart of the final balance's distribution, with the start and
    the goal marked."""
    plt = _pyplot("--plot")
    balances = [b for b, _ in odds.final_balances]
    chances = [p * 100 for _, p in odds.final_balances]
    figure, axes = plt.subplots(figsize=(9, 4.5), layout="constrained")
    width = min((b - a for a, b in zip(balances, balances[1:])), default=1.0) * 0.9
    goal_line = round(odds.initial_balance, 2) + round(odds.goal, 2)
    colours = ["tab:green" if b >= goal_line else "tab:red" for b in balances]
    axes.bar(balances, chances, width=width, color=colours)
    axes.axvline(round(odds.initial_balance, 2), color="black", linestyle="--", linewidth=1,
                 label=f"start {odds.initial_balance}")
    axes.axvline(odds.expected_final_balance, color="tab:blue", linewidth=1,
                 label=f"expected end {odds.expected_final_balance:.2f}")
    axes.set_xlabel("final balance")
    axes.set_ylabel("chance (%)")
    axes.set_title(f"Final balance: base unit {odds.base_unit}, goal +{odds.goal}, loss limit {odds.max_loss} "
                   f"({odds.mode}) — goal reached {odds.p_goal:.2%}")
    axes.legend()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def goal_map(goals: Sequence[float], losses: Sequence[float],
             chance: Callable[[float, float], float]) -> list[list[float]]:
    """chance(goal, loss) over the grid, rows by loss limit, with a progress
    bar on standard error."""
    tqdm = _need("tqdm", "--map").tqdm
    grid = [[0.0] * len(goals) for _ in losses]
    with tqdm(total=len(goals) * len(losses), desc="solving", unit="session", leave=False) as bar:
        for row, loss in enumerate(losses):
            for column, goal in enumerate(goals):
                grid[row][column] = chance(goal, loss)
                bar.update()
    return grid


def plot_goal_map(goals: Sequence[float], losses: Sequence[float], grid: list[list[float]],
                  title: str, path: str | Path) -> None:
    """A heat map of the chance of reaching the goal over goals x loss limits."""
    plt = _pyplot("--map")
    figure, axes = plt.subplots(figsize=(1.2 + 0.55 * len(goals), 1.5 + 0.45 * len(losses)),
                                layout="constrained")
    image = axes.imshow([[p * 100 for p in row] for row in grid], origin="lower", cmap="viridis",
                        vmin=0, vmax=100, aspect="auto")
    axes.set_xticks(range(len(goals)), [f"{g:g}" for g in goals])
    axes.set_yticks(range(len(losses)), [f"{l:g}" for l in losses])
    axes.set_xlabel("goal (profit)")
    axes.set_ylabel("loss limit")
    if len(goals) * len(losses) <= 400:
        for row, values in enumerate(grid):
            for column, p in enumerate(values):
                axes.text(column, row, f"{p * 100:.0f}", ha="center", va="center", fontsize=7,
                          color="white" if p < 0.6 else "black")
    figure.colorbar(image, ax=axes, label="chance of reaching the goal (%)")
    axes.set_title(title)
    figure.savefig(path, dpi=110)
    plt.close(figure)
