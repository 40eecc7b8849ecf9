"""The betting systems compared against the odds solve, side by side in one run.

Prints, each measured in this run (every pair timed alternately, the best
of each kept, so that both meet the same load of the machine):

1. Every system (flat, martingale, d'Alembert, Fibonacci, Oscar's grind,
   bold play and Varkel) at the demo's settings, (0.5, 100, 20, 50), against
   one `session_odds` of the same settings: the ratio of the times (target:
   at most 5), each system alone beside it, and the table of the rows.
2. At 1-cent units, (0.01, 100, 20, 50), every system whose states fit the
   default limits, Varkel's row aside, against the odds solve of the same
   settings (target: within it); the systems refused, with their need.

    python bench/bench_systems.py [--rounds N]
"""

import argparse
import os

from varkel_odds import DEFAULT_MAX_MEMORY, DEFAULT_MAX_STATES, Session, _engine
from timing import side_by_side  # noqa: E402

EVERY = ("flat", "martingale", "dalembert", "fibonacci", "oscars-grind", "bold", "varkel")



def systems(session, names=None, threads=None):
    return _engine.systems(session, names=names, max_states=DEFAULT_MAX_STATES, max_memory=DEFAULT_MAX_MEMORY,
                           threads=threads, progress=None)


def table(rows):
    print(f"   {'system':<13} {'goal':>8} {'floor':>8} {'table':>8} {'final':>8} {'loss':>7} {'share':>7} "
          f"{'spins':>9} {'bound':>8}")
    for row in rows:
        if isinstance(row, _engine.SystemRefused):
            print(f"   {row.name:<13} refused: {row.what}")
            continue
        print(f"   {row.name:<13} {row.p_goal:8.4%} {row.p_floor:8.4%} {row.p_table_limit:8.4%} "
              f"{row.expected_final_balance:8.2f} {row.expected_loss:7.2f} {row.loss_share:7.3%} "
              f"{row.expected_spins:9.2f} {row.error_bound:8.1e}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20, help="rounds of each pair at the demo's settings (20)")
    options = parser.parse_args(argv)
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"machine: {os.cpu_count()} cores, {usable} usable")

    demo = Session(0.5, 100, 20, 50)
    odds, every, alone = side_by_side([lambda: demo.odds(), lambda: systems(demo),
                                       lambda: systems(demo, threads=1)], options.rounds)
    print(f"1. every system at {demo!r}: {every * 1e3:.2f} ms (one thread: {alone * 1e3:.2f} ms)")
    print(f"   one session_odds: {odds * 1e3:.2f} ms")
    print(f"   ratio: {every / odds:.2f} (target: at most 5)")
    each = side_by_side([(lambda name=name: systems(demo, [name])) for name in EVERY], options.rounds)
    print("   each alone: " + ", ".join(f"{name} {t * 1e3:.2f} ms" for name, t in zip(EVERY, each)))
    table(systems(demo))

    cent = Session(0.01, 100, 20, 50)
    rows = systems(cent, list(EVERY[:-1]))
    fit = [row.name for row in rows if isinstance(row, _engine.SystemRow)]
    rounds = max(2, options.rounds // 10)
    odds, fitting = side_by_side([lambda: cent.odds(), lambda: systems(cent, fit)], rounds)
    print(f"2. at {cent!r}, the systems whose states fit ({', '.join(fit)}): {fitting:.3f} s")
    print(f"   session_odds: {odds:.3f} s")
    print(f"   ratio: {fitting / odds:.3f} (target: at most 1)")
    table(rows)


if __name__ == "__main__":
    main()
