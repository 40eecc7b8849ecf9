"""Stand-in for the host's `Morvane` module: the live balance graph.

The real graph is a window that redraws as the session goes; this one keeps
what it was shown and, on `run()`, draws it with matplotlib (no window: the
Agg canvas) into a PNG in the graph folder, RONDIVO_GRAPH_DIR or "graphs" in
the host's data folder.

The host knows the session's goal and loss limit, which the strategy does
not hand to its graph: `show_limits(goal_line, floor)` tells this module, and
every graph opened afterwards draws both lines.
"""

from __future__ import annotations

import os
from datetime import datetime
from pathlib import Path

import storage

# The last PNG written, for the demo to report.
last_png: Path | None = None
# The balances at which the host's session is won and below which no stake
# may take it, as the host set them: (goal line, floor), or None.
limits: tuple[float, float] | None = None


def show_limits(goal_line, floor) -> None:
    """The goal line and the floor the graphs opened from now on draw
    (None for neither)."""
    global limits
    limits = None if goal_line is None else (float(goal_line), float(floor))


def graph_folder() -> Path:
    configured = os.environ.get("RONDIVO_GRAPH_DIR")
    return Path(configured) if configured else storage.data_folder() / "graphs"


class LiveGraph:
    def __init__(self, caption, strategy, icon_path, starting_balance):
        self.caption = caption
        self.strategy = strategy
        self.icon_path = icon_path
        self.starting_balance = starting_balance
        self.x_values: list = []
        self.balances: list = []
        self.stakes: dict = {}  # x value -> the stake of the spin drawn at it
        self.updates = 0
        self.alive_calls = 0
        self.saved_to: Path | None = None
        self.limits = limits

    def update_graph(self, name, x_values, balances, stake):
        # The session goes on appending to its lists: keep a copy of what was shown.
        self.x_values, self.balances = list(x_values), list(balances)
        if self.x_values and stake:
            self.stakes[self.x_values[-1]] = stake
        self.updates += 1

    def keep_alive(self):
        self.alive_calls += 1

    def outcome(self, goal_line) -> str:
        """How the balances shown end against the goal line, as the start
        of the title's line of limits."""
        if not self.balances:
            return ""
        last = float(self.balances[-1])
        if last >= goal_line:
            return f"won at {last:.2f}; "
        return f"ended at {last:.2f}, short of the goal; "

    def figure(self):
        """The graph as shown: the balances and the stakes the session
        handed over, with the limits the host set."""
        # Only drawing needs matplotlib: importing the host's modules must not.
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure

        figure = Figure(figsize=(9, 5.5), dpi=100, layout="constrained")
        FigureCanvasAgg(figure)
        balance_axes, stake_axes = figure.subplots(2, 1, sharex=True, height_ratios=[3, 1])
        balance_axes.plot(self.x_values, [float(b) for b in self.balances], marker="o", markersize=3,
                          label="balance")
        start = float(self.starting_balance)
        balance_axes.axhline(start, color="grey", linestyle="--", linewidth=1, label=f"starting balance {start:.2f}")
        title = f"{self.caption}: {self.strategy}"
        if self.limits is not None:
            goal_line, floor = self.limits
            balance_axes.axhline(goal_line, color="tab:green", linestyle="--", linewidth=1.2,
                                 label=f"goal line {goal_line:.2f}")
            balance_axes.axhline(floor, color="tab:red", linestyle="--", linewidth=1.2, label=f"floor {floor:.2f}")
            title += f"\n{self.outcome(goal_line)}goal line {goal_line:.2f}, floor {floor:.2f}"
        balance_axes.set_ylabel("balance")
        balance_axes.set_title(title)
        balance_axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9)
        balance_axes.grid(True, alpha=0.3)
        stake_axes.bar(list(self.stakes), [float(s) for s in self.stakes.values()], color="tab:orange")
        stake_axes.set_ylabel("stake")
        stake_axes.set_xlabel("spin")
        return figure

    def run(self):
        global last_png
        figure = self.figure()
        folder = graph_folder()
        folder.mkdir(parents=True, exist_ok=True)
        stem = f"{self.strategy}-{datetime.now():%Y%m%d-%H%M%S}"
        path = folder / f"{stem}.png"
        counter = 1
        while path.exists():
            counter += 1
            path = folder / f"{stem}-{counter}.png"
        figure.savefig(path)
        self.saved_to = last_png = path
        return path
