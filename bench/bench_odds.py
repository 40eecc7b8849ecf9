"""The exact odds against the host's estimate, side by side in one run.

Prints, each measured in this run:

1. `session_odds(0.5, 100, 20, 50)` against one `Varkel_Percentage` of the
   same settings (10,000 sessions on the stand-in wheel): the ratio of the
   times (the solve's best of many runs).
2. `session_odds(0.01, 100, 10, 50)` against one `Varkel_Percentage` of the
   same settings: the ratio, and the states solved per second per core.
3. `session_odds(0.1, 1000, 200, 1000)` (a 1000 bankroll with 10-cent chips)
   against one `Varkel_Percentage` of the same settings.
4. Conservative mode against plain for (0.05, 100, 10, 50), and the time of
   (0.1, 100, 100, 100) in Conservative mode.
5. The speed-up of (0.02, 100, 10, 50) on 1, 2 and all cores.
6. Peak memory, each solve in a fresh interpreter: (0.01, 100, 10, 50) and
   (0.333, 100, 45000, 50, max_states=1e7), which is refused before the work.
7. The odds from a session in progress against those from the start.
8. The cost's growth: time and states for goal = loss limit = 10, 100 and
   1000 base units.
9. How soon a setting out of reach is refused.

    python bench/bench_odds.py [--skip-slow-estimates]

`Varkel`, `varkel_odds` and the host's modules must be importable; from a
checkout the stand-in host in `host/` is used when no other is found.
"""

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

_HOST = Path(__file__).resolve().parent.parent / "host"
if _HOST.is_dir():
    sys.path.append(str(_HOST))  # after everything else: an installed host wins

import Tabrinth  # noqa: E402
import Varkel  # noqa: E402
from varkel_odds import SolveLimitError, session_odds  # noqa: E402

# Solves one session in this (fresh) interpreter and reports its time and
# the process's peak resident memory.
_CHILD = r"""
import json, sys, time
from varkel_odds import SolveLimitError, session_odds
arguments, options = json.loads(sys.argv[1])
started = time.perf_counter()
try:
    odds = session_odds(*arguments, **options)
    figures = {"states": odds.states, "p_goal": odds.p_goal, "error_bound": odds.error_bound,
               "missing": abs(1 - (odds.p_goal + odds.p_loss_limit + odds.p_table_limit))}
except SolveLimitError as e:
    figures = {"refused": str(e)}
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
print(json.dumps({"seconds": seconds, "peak": peak, **figures}))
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


def against_estimate(arguments, seconds, target):
    """One estimate of the same settings, and its time over the solve's."""
    estimate, percentage = one_estimate(arguments)
    print(f"   one Varkel_Percentage{arguments}: {estimate:.2f} s ({percentage}%)")
    print(f"   ratio: {estimate / seconds:.1f}x (target: {target})")


def in_child(arguments, **options):
    done = subprocess.run([sys.executable, "-c", _CHILD, json.dumps([arguments, options])],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def megabytes(peak):
    return "n/a" if peak is None else f"{peak / 2**20:.0f} MB"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--skip-slow-estimates", action="store_true",
                        help="leave out the estimates of the 0.01 and 0.1 cases (a minute or more)")
    options = parser.parse_args(argv)
    Tabrinth.seed(2024)
    cores = os.cpu_count()
    print(f"machine: {cores} cores")

    arguments = (0.5, 100, 20, 50)
    odds = session_odds(*arguments)
    solve = best_time(lambda: session_odds(*arguments), 200)
    estimate, percentage = one_estimate(arguments)
    print(f"1. session_odds{arguments}: {solve * 1e3:.3f} ms (exact {odds.p_goal:.2%}, {odds.states:,} states)")
    print(f"   one Varkel_Percentage{arguments}: {estimate * 1e3:.0f} ms ({percentage}%)")
    print(f"   ratio: {estimate / solve:,.0f}x")

    arguments = (0.01, 100, 10, 50)
    child = in_child(arguments)
    print(f"2. session_odds{arguments}: {child['seconds']:.2f} s, {child['states']:,} states, "
          f"{child['states'] / child['seconds'] / 1e6:.0f} M states/s on {cores} cores "
          f"({child['states'] / child['seconds'] / cores / 1e6:.0f} M per core), "
          f"|1 - sum of ends| {child['missing']:.1e} <= error_bound {child['error_bound']:.1e}")
    if not options.skip_slow_estimates:
        against_estimate(arguments, child["seconds"], "at least 5x")

    arguments = (0.1, 1000, 200, 1000)
    child = in_child(arguments)
    print(f"3. session_odds{arguments}: {child['seconds']:.2f} s, {child['states']:,} states, "
          f"peak memory {megabytes(child['peak'])}")
    if not options.skip_slow_estimates:
        against_estimate(arguments, child["seconds"], "the solve faster")

    arguments = (0.05, 100, 10, 50)
    plain = best_time(lambda: session_odds(*arguments), 5)
    conservative_odds = session_odds(*arguments, mode="conservative")
    conservative = best_time(lambda: session_odds(*arguments, mode="conservative"), 3)
    print(f"4. Conservative{arguments}: {conservative * 1e3:.0f} ms against {plain * 1e3:.0f} ms plain: "
          f"{conservative / plain:.1f}x (target: within 5x), {conservative_odds.iterations} passes over "
          f"{session_odds(*arguments).iterations} blocks")
    arguments = (0.1, 100, 100, 100)
    child = in_child(arguments, mode="conservative")
    print(f"   Conservative{arguments}: {child['seconds']:.1f} s (target: under 10 s), "
          f"error_bound {child['error_bound']:.1e}")

    arguments = (0.02, 100, 10, 50)
    timing = {n: best_time(lambda n=n: session_odds(*arguments, threads=n), 3) for n in sorted({1, 2, cores})}
    print(f"5. session_odds{arguments}: " + ", ".join(
        f"{n} thread{'s' * (n > 1)} {seconds * 1e3:.0f} ms ({timing[1] / seconds:.2f}x)"
        for n, seconds in timing.items()))

    for arguments, extra in [((0.01, 100, 10, 50), {}), ((0.333, 100, 45000, 50), {"max_states": 1e7})]:
        child = in_child(arguments, **extra)
        what = "refused" if "refused" in child else f"{child['states']:,} states"
        print(f"6. peak memory of session_odds{arguments}{', max_states=1e7' if extra else ''}: "
              f"{megabytes(child['peak'])} ({what} in {child['seconds']:.2f} s)")

    arguments = (0.5, 100, 20, 50)
    start = best_time(lambda: session_odds(*arguments), 200)
    midway = best_time(lambda: session_odds(*arguments, state=(85, 100, 7)), 200)
    print(f"7. session_odds{arguments}, state=(85, 100, 7): {midway * 1e3:.3f} ms against "
          f"{start * 1e3:.3f} ms from the start")

    print("8. growth, base unit 1, initial balance 100000, goal = loss limit = n:")
    print(f"   {'n':>6} {'time':>10} {'states':>14} {'ns/state':>9}")
    for n in (10, 100, 1000):
        arguments = (1, 100000, n, n)
        rounds = 20 if n < 1000 else 3
        seconds = best_time(lambda: session_odds(*arguments), rounds)
        states = session_odds(*arguments).states
        print(f"   {n:>6} {seconds * 1e3:>8.2f} ms {states:>14,} {seconds / states * 1e9:>9.2f}")
    started = time.perf_counter()
    try:
        session_odds(0.01, 100, 1000, 1000)
    except SolveLimitError as e:
        print(f"9. session_odds(0.01, 100, 1000, 1000) refused in {(time.perf_counter() - started) * 1e3:.0f} ms: {e}")


if __name__ == "__main__":
    main()
