"""Stand-in for the host's `Morvane` module: the live balance graph.

The real graph is a window that redraws as the session goes; this one keeps
what it was shown and, on `run()`, draws it with matplotlib (no window: the
Agg canvas) into a PNG in the graph folder, RONDIVO_GRAPH_DIR or "graphs" in
the host's data folder.
"""

from __future__ import annotations

import os
from datetime import datetime
from pathlib import Path

import storage

# The last PNG written, for the demo to report.
last_png: Path | None = None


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

    def update_graph(self, name, x_values, balances, stake):
        # The session goes on appending to its lists: keep a copy of what was shown.
        self.x_values, self.balances = list(x_values), list(balances)
        if self.x_values and stake:
            self.stakes[self.x_values[-1]] = stake
        self.updates += 1

    def keep_alive(self):
        self.alive_calls += 1

    def run(self):
        global last_png
        # Only drawing needs matplotlib: importing the host's modules must not.
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure

        figure = Figure(figsize=(9, 5.5), dpi=100)
        FigureCanvasAgg(figure)
        balance_axes, stake_axes = figure.subplots(2, 1, sharex=True, height_ratios=[3, 1])
        balance_axes.plot(self.x_values, [float(b) for b in self.balances], marker="o", markersize=3)
        balance_axes.axhline(float(self.starting_balance), color="grey", linestyle="--", linewidth=1,
                             label="starting balance")
        balance_axes.set_ylabel("balance")
        balance_axes.set_title(f"{self.caption}: {self.strategy}")
        balance_axes.legend(loc="best")
        balance_axes.grid(True, alpha=0.3)
        stake_axes.bar(list(self.stakes), [float(s) for s in self.stakes.values()], color="tab:orange")
        stake_axes.set_ylabel("stake")
        stake_axes.set_xlabel("spin")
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
