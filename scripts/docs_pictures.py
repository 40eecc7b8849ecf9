"""Draws the README's pictures into docs/ with the package's own helpers, so
that they show what the package draws today.  Run it after a change to a
picture or to the figures it shows (after either set-up command):

    .venv/bin/python scripts/docs_pictures.py
"""

from __future__ import annotations

import sys
from pathlib import Path

from varkel_odds import goal_map, session_length, session_odds
from varkel_odds.plots import plot_final_balances, plot_goal_map, plot_session_length

DOCS = Path(__file__).resolve().parent.parent / "docs"
# The command line's resolution, so that a picture it draws looks like these.
DPI = 110

PICTURES = {
    # varkel-odds 0.5 100 20 50 --map 5:50:5 10:100:10 docs/goal-map.png
    "goal-map.png": lambda: plot_goal_map(goal_map(0.5, 100, range(5, 51, 5), range(10, 101, 10))),
    # varkel-odds 0.5 100 20 50 --length --seconds-per-spin 40
    "session-length.png": lambda: plot_session_length(session_length(0.5, 100, 20, 50), seconds_per_spin=40),
    # varkel-odds 0.5 100 20 50 --max-bet 5 --plot docs/final-balances.png
    "final-balances.png": lambda: plot_final_balances(session_odds(0.5, 100, 20, 50, max_bet_per_chance=5)),
}


def main() -> int:
    for name, draw in PICTURES.items():
        draw().savefig(DOCS / name, dpi=DPI)
        print(f"drew {DOCS / name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
