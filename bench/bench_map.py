"""The goal map against one solve of its largest cell, side by side in one run.

Prints, for a map of 100 goals (1 to 100) x 10 loss limits (10 to 100) at
base unit 0.5 and bankroll 100:

1. `goal_map` (one solve per loss limit) and one `session_odds` of the
   map's largest cell (goal 100, loss limit 100), each the best of several
   rounds taken in turn, and their ratio (at most 15x wanted).
2. The same map solved cell by cell (1,000 solves, once), for scale.

    python bench/bench_map.py [--rounds N] [--skip-per-cell]
"""

import argparse
import time

from varkel_odds import goal_map, session_odds

BASE_UNIT, INITIAL = 0.5, 100
GOALS = list(range(1, 101))
LOSSES = list(range(10, 101, 10))


def timed(job):
    started = time.perf_counter()
    job()
    return time.perf_counter() - started


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20, help="rounds of each, taken in turn (default 20)")
    parser.add_argument("--skip-per-cell", action="store_true", help="leave out the cell-by-cell map (some 10 s)")
    options = parser.parse_args(argv)

    def whole_map():
        return goal_map(BASE_UNIT, INITIAL, GOALS, LOSSES)

    def largest_cell():
        return session_odds(BASE_UNIT, INITIAL, max(GOALS), max(LOSSES))

    # Side by side, so that whatever else the machine runs weighs on both.
    map_best = cell_best = float("inf")
    for _ in range(options.rounds):
        map_best = min(map_best, timed(whole_map))
        cell_best = min(cell_best, timed(largest_cell))
    cell = largest_cell()
    print(f"1. goal_map({BASE_UNIT}, {INITIAL}, {len(GOALS)} goals, {len(LOSSES)} loss limits): "
          f"{map_best * 1e3:.2f} ms ({len(LOSSES)} solves)")
    print(f"   session_odds({BASE_UNIT}, {INITIAL}, {max(GOALS)}, {max(LOSSES)}), the largest cell: "
          f"{cell_best * 1e3:.2f} ms ({cell.states:,} states)")
    print(f"   ratio: {map_best / cell_best:.1f}x (at most 15x wanted)")

    if not options.skip_per_cell:
        def per_cell():
            return [[session_odds(BASE_UNIT, INITIAL, goal, loss).p_goal for goal in GOALS] for loss in LOSSES]

        seconds = timed(per_cell)
        print(f"2. the same map cell by cell ({len(GOALS) * len(LOSSES):,} solves): {seconds:.2f} s, "
              f"{seconds / cell_best:,.0f}x the largest cell")


if __name__ == "__main__":
    main()
