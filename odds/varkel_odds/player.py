"""What the command line prints for a player: how long a session lasts
(--length) and how its chance compares with the yardsticks (--compare)."""

from __future__ import annotations

from typing import Any

from .length import SessionLength
from .yardsticks import Yardsticks


def _level(level: float) -> str:
    return "median" if level == 0.5 else f"{level * 100:g}%"


def length_table(length: SessionLength, seconds_per_spin: float | None = None) -> str:
    """The median, 90% and 99% spins (whichever quantiles were asked for),
    and with `seconds_per_spin` the hours at the table they take."""
    if length.exact:
        head = "Session length, exact"
    else:
        head = f"Session length, sampled over {length.sessions:,} sessions (95% ranges)"
    if length.state is not None:
        balance, peak, step = length.state
        head += f", from balance {balance}, peak {peak}, step {step}"
    lines = [f"{head}:"]
    rows = [(f"{_level(q.level)} session", q.spins, q.low, q.high) for q in length.quantiles]
    for name, spins, low, high in rows:
        text = f"  {name:<16} {spins:>8,} spins"
        if seconds_per_spin is not None:
            text += f"  {length.hours(spins, seconds_per_spin):7.2f} h"
        if (low, high) != (spins, spins):
            text += f"  ({low:,} to {high:,})"
        lines.append(text)
    mean = f"  {'mean':<16} {length.mean:>8,.1f} spins"
    if seconds_per_spin is not None:
        mean += f"  {length.hours(length.mean, seconds_per_spin):7.2f} h"
    if not length.exact:
        mean += f"  ({length.mean_range[0]:,.1f} to {length.mean_range[1]:,.1f})"
    lines.append(mean)
    lines.append(f"  {'std deviation':<16} {length.std:>8,.1f} spins")
    if seconds_per_spin is not None:
        lines.append(f"  (at {seconds_per_spin:g} s a spin)")
    return "\n".join(lines)


def compare_table(p_goal: float, sticks: Yardsticks) -> str:
    """Varkel's chance of the goal beside the three yardsticks."""
    rows = [
        ("Varkel", p_goal),
        ("no strategy passes", sticks.fair_ceiling),
        ("bold play, one chance", sticks.bold_play),
        ("flat one-unit bets", sticks.flat_play),
    ]
    lines = ["Chance of the goal, same limits, same wheel:"]
    lines += [f"  {name:<22} {p * 100:7.2f}%" for name, p in rows]
    return "\n".join(lines)


def length_json(length: SessionLength, seconds_per_spin: float | None = None) -> dict[str, Any]:
    document: dict[str, Any] = {
        "exact": length.exact,
        "mean": length.mean,
        "mean_range": list(length.mean_range),
        "std": length.std,
        "std_range": list(length.std_range),
        "quantiles": [{"level": q.level, "spins": q.spins, "low": q.low, "high": q.high}
                      for q in length.quantiles],
        "states": length.states,
        "sessions": length.sessions,
    }
    if seconds_per_spin is not None:
        document["seconds_per_spin"] = seconds_per_spin
        document["hours"] = {str(q.level): length.hours(q.spins, seconds_per_spin) for q in length.quantiles}
    return document


def yardsticks_json(p_goal: float, sticks: Yardsticks) -> dict[str, Any]:
    return {"varkel": p_goal, "fair_ceiling": sticks.fair_ceiling, "bold_play": sticks.bold_play,
            "flat_play": sticks.flat_play}
