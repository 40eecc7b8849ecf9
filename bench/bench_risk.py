"""The pot a risk needs and a history of sessions, against what they are measured by, side by side in one run.

Prints, each measured in this run (every group timed alternately, the best
of each kept, so that all meet the same load of the machine):

1. The engine's pot_for_risk at (0.5, 100, 20, 50), risk 5%, 30 sessions,
   against 20 seasons of 30 sessions from the pot it finds (each a solve
   and a pass, as season_outlook makes them): the ratio (target: at most 1).
2. The engine's history of 1,000 final balances at (0.5, 100, 20, 50)
   against one season of 1,000 sessions: from a pot of 1,000, and from a
   pot of 20,000 that the season's ruin line barely cuts, as the total of
   the history is never cut (target: at most 1 against the season).
3. The pot for 1%, 5% and 10% risk over 30 and 365 sessions at
   (0.5, 100, 20, 50), beside the pot the normal formula on the same line
   names, with the search's seasons and time.

    python bench/bench_risk.py [--rounds N]
"""

import argparse
import os
import random
import time

from varkel_odds import Session, _engine
from timing import side_by_side  # noqa: E402

LIMITS = {"max_operations": 1e11, "max_states": 1e11, "max_memory": 4e9, "threads": None, "progress": None}



def pot_for(session, risk, sessions):
    return _engine.pot_for_risk(session, risk=risk, sessions=sessions, pot_goal=None, **LIMITS)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5, help="rounds of each group (5)")
    options = parser.parse_args(argv)
    print(f"machine: {os.cpu_count()} cores")
    session = Session(0.5, 100, 20, 50)

    found = pot_for(session, 0.05, 30)
    search, seasons = side_by_side(
        [lambda: pot_for(session, 0.05, 30),
         lambda: [session.season(pot=found.pot, sessions=30) for _ in range(20)]], options.rounds)
    print(f"1. pot_for_risk(0.5, 100, 20, 50), risk 5%, 30 sessions: {search * 1e3:.1f} ms "
          f"(pot {found.pot:.2f}, {found.steps} seasons played)")
    print(f"   20 seasons of 30 sessions from {found.pot:.2f}: {seasons * 1e3:.1f} ms")
    print(f"   ratio: {search / seasons:.3f} (target: at most 1)")

    ends = session.odds().final_balances
    finals = random.Random(2024).choices([b for b, _ in ends], [p for _, p in ends], k=1000)
    history, low, high = side_by_side(
        [lambda: _engine.history(session, results=finals, **LIMITS),
         lambda: session.season(pot=1000, sessions=1000),
         lambda: session.season(pot=20000, sessions=1000)], options.rounds)
    got = _engine.history(session, results=finals, **LIMITS)
    print(f"2. history of 1,000 final balances at (0.5, 100, 20, 50): {history * 1e3:.1f} ms "
          f"(total {got.total_change:.2f}, percentile {got.percentile:.2f}, error_bound {got.error_bound:.1e})")
    print(f"   a season of 1,000 sessions from a pot of 1,000: {low * 1e3:.1f} ms; ratio {history / low:.3f}")
    print(f"   a season of 1,000 sessions from a pot of 20,000: {high * 1e3:.1f} ms; ratio {history / high:.3f} "
          "(target: at most 1)")

    print("3. the pot a risk needs at (0.5, 100, 20, 50), beside the normal formula's on the same line")
    for sessions in (30, 365):
        for risk in (0.01, 0.05, 0.10):
            started = time.perf_counter()
            found = pot_for(session, risk, sessions)
            seconds = time.perf_counter() - started
            print(f"   risk {risk:4.0%}, {sessions:3} sessions: pot {found.pot:8.2f} (broke {found.season.p_ruin:.4%}, "
                  f"a cent below {found.p_ruin_below:.4%}); normal formula {found.normal_pot:8.2f}; "
                  f"{found.steps} seasons, {seconds * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
