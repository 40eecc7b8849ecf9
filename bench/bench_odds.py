"""The exact odds against the host's estimate, side by side in one run.

Prints three figures:

1. `session_odds(0.5, 100, 20, 50)` against one `Varkel_Percentage` of the
   same settings (10,000 sessions on the stand-in wheel): the ratio of the
   times (the solve's best of many runs).
2. `session_odds(0.01, 100, 10, 50)`, solved in a fresh interpreter whose
   peak resident memory is read, against one `Varkel_Percentage` of the same
   settings (run once: it takes a while); states solved per second.
3. The cost's growth: time and states for goal = loss limit = 10, 100 and
   1000 base units.

    python bench/bench_odds.py [--skip-slow-estimate]

`Varkel`, `varkel_odds` and the host's modules must be importable; from a
checkout the stand-in host in `host/` is used when no other is found.
"""

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

_HOST = Path(__file__).resolve().parent.parent / "host"
if _HOST.is_dir():
    sys.path.append(str(_HOST))  # after everything else: an installed host wins

import Tabrinth  # noqa: E402
import Varkel  # noqa: E402
from varkel_odds import session_odds  # noqa: E402

# Solves one session in this (fresh) interpreter and reports its time and
# the process's peak resident memory.
_CHILD = r"""
import json, sys, time
from varkel_odds import session_odds
arguments = json.loads(sys.argv[1])
started = time.perf_counter()
odds = session_odds(*arguments)
seconds = time.perf_counter() - started
try:
    import resource
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * (1 if sys.platform == "darwin" else 1024)
except ImportError:  # Windows
    try:
        import psutil
        peak = psutil.Process().memory_info().peak_wset
    except ImportError:
        peak = None
print(json.dumps({"seconds": seconds, "states": odds.states, "peak": peak, "p_goal": odds.p_goal,
                  "neglected": odds.neglected}))
"""


def best_time(job, rounds):
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        job()
        best = min(best, time.perf_counter() - started)
    return best


def one_estimate(arguments):
    started = time.perf_counter()
    percentage = Varkel.Varkel_Percentage(*arguments, "bench", True)
    return time.perf_counter() - started, percentage


def solve_in_child(arguments):
    done = subprocess.run([sys.executable, "-c", _CHILD, json.dumps(arguments)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--skip-slow-estimate", action="store_true",
                        help="leave out the estimate of the 0.01 case (about 18 s)")
    options = parser.parse_args(argv)
    Tabrinth.seed(2024)

    arguments = (0.5, 100, 20, 50)
    odds = session_odds(*arguments)
    solve = best_time(lambda: session_odds(*arguments), 200)
    estimate, percentage = one_estimate(arguments)
    print(f"1. session_odds{arguments}: {solve * 1e3:.3f} ms (exact {odds.p_goal:.2%}, {odds.states:,} states)")
    print(f"   one Varkel_Percentage{arguments}: {estimate * 1e3:.0f} ms ({percentage}%)")
    print(f"   ratio: {estimate / solve:,.0f}x (at least 100x wanted)")

    arguments = (0.01, 100, 10, 50)
    child = solve_in_child(list(arguments))
    peak = "n/a" if child["peak"] is None else f"{child['peak'] / 2**20:.0f} MB"
    print(f"2. session_odds{arguments}: {child['seconds']:.2f} s, {child['states']:,} states, "
          f"{child['states'] / child['seconds'] / 1e6:.0f} M states/s, peak memory {peak} "
          f"(exact {child['p_goal']:.4%}, neglected {child['neglected']:.1e})")
    if not options.skip_slow_estimate:
        estimate, percentage = one_estimate(arguments)
        print(f"   one Varkel_Percentage{arguments}: {estimate:.2f} s ({percentage}%)")
        print(f"   ratio: {estimate / child['seconds']:.1f}x")

    print("3. growth, base unit 1, initial balance 100000, goal = loss limit = n:")
    print(f"   {'n':>6} {'time':>10} {'states':>14} {'ns/state':>9}")
    for n in (10, 100, 1000):
        arguments = (1, 100000, n, n)
        rounds = 20 if n < 1000 else 1
        seconds = best_time(lambda: session_odds(*arguments), rounds)
        states = session_odds(*arguments).states
        print(f"   {n:>6} {seconds * 1e3:>8.2f} ms {states:>14,} {seconds / states * 1e9:>9.2f}")


if __name__ == "__main__":
    main()
