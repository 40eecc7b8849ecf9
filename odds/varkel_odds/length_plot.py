"""The picture of how long a session lasts, on a matplotlib `Figure` of its
own: no backend is chosen for the process and pyplot's state is left
alone.  Needs matplotlib (the extra `varkel[plots]`)."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from matplotlib.figure import Figure

from .length import SessionLength


def session_length_figure(length: SessionLength, seconds_per_spin: float | None = None) -> Figure:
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
    axes.set_title(f"Spins in a session: base unit {length.base_unit}, bankroll {length.initial_balance}, "
                   f"goal +{length.goal}, loss limit {length.max_loss} ({length.mode}, {how})")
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


def plot_session_length(length: SessionLength, path: str | Path, seconds_per_spin: float | None = None) -> None:
    """session_length_figure, saved to `path` (PNG, SVG, ... by its suffix)."""
    session_length_figure(length, seconds_per_spin).savefig(path, dpi=110)
