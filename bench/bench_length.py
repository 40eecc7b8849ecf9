"""How long a session lasts, timed side by side with the odds of the same
settings in one run.

For each setting, best of a few rounds, alternating the two:

- `session_odds` (the exact solve): its time, its states, its states per
  second per core;
- `session_length` (the solve with E[spins^2], then the pass spin by spin
  until the largest quantile is settled, or sampled quantiles): its time, the
  ratio to the solve, whether the quantiles are exact, the pass's
  state-spins and its state-spins per second per core (the pass's share of
  the time: the length's time less a solve with moments, measured apart);
- the length's mean beside the solve's expected spins.

Then the pass on 1 and on all cores (the same bits), the cost of the
solve's time channel (the solve as session_length runs it, against the
plain solve), and the length at fine units against the host's own
10,000-session estimate of the same settings (`Varkel_Percentage`; the
aims: at most 0.5x at 0.1 units, 1x at 0.05), its mean beside the solve's.
`Varkel` and the host's modules must be importable; from a checkout the
stand-in host in `host/` is used when no other is found.

    python bench/bench_length.py [--rounds N]
"""

import argparse
import os
import sys
import time
from pathlib import Path

_HOST = Path(__file__).resolve().parent.parent / "host"
if _HOST.is_dir():
    sys.path.append(str(_HOST))  # after everything else: an installed host wins

import Tabrinth  # noqa: E402
import Varkel  # noqa: E402
from varkel_odds import session_length, session_odds  # noqa: E402

# (settings, what the issue wants of the length)
CASES = [
    ((0.5, 100, 20, 50), "exact"),
    ((0.2, 100, 20, 50), "exact within 0.3 s"),
    ((0.1, 100, 20, 50), "exact within 1.5 s"),
    ((0.05, 100, 10, 50), "exact within 3 s"),
    ((0.01, 100, 10, 50), "exact within 10x the solve, or sampled with exact mean and sd"),
]


def timed(job):
    started = time.perf_counter()
    result = job()
    return time.perf_counter() - started, result


def best_of(rounds, *jobs):
    """Each job's best time over `rounds`, the jobs alternating; and the
    last result of each."""
    best = [float("inf")] * len(jobs)
    results = [None] * len(jobs)
    for _ in range(rounds):
        for k, job in enumerate(jobs):
            seconds, results[k] = timed(job)
            best[k] = min(best[k], seconds)
    return best, results


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds of each measure (default 3)")
    options = parser.parse_args(argv)
    cores = os.cpu_count() or 1
    print(f"machine: {cores} cores")
    print(f"{'setting':<22} {'odds':>9} {'states/s/core':>14} {'length':>9} {'ratio':>6} {'quantiles':>9} "
          f"{'state-spins':>12} {'per s/core':>11}  mean (length / solve)   wanted")
    for arguments, wanted in CASES:
        rounds = options.rounds if arguments[0] >= 0.05 else 1
        (odds_time, length_time), (odds, length) = best_of(
            rounds, lambda: session_odds(*arguments), lambda: session_length(*arguments))
        per_core = odds.states / odds_time / cores
        how = "exact" if length.exact else "sampled"
        line = (f"{str(arguments):<22} {odds_time * 1e3:7.1f}ms {per_core / 1e6:11.0f} M/s {length_time:8.2f}s "
                f"{length_time / odds_time:5.0f}x {how:>9} ")
        if length.exact:
            # The pass's time: the length's, less its solve (which carries
            # the time channel; timed apart as the part of a length with no
            # quantile left to settle but the smallest).
            solve_time, _ = best_of(rounds, lambda: session_length(*arguments, quantiles=(1e-300,)))
            pass_time = max(length_time - solve_time[0], 1e-9)
            line += f"{length.state_spins:12.3g} {length.state_spins / pass_time / cores / 1e6:8.0f} M/s"
        else:
            line += f"{'':>12} {'':>11}"
        line += f"  {length.mean:.6f} / {odds.expected_spins:.6f}   {wanted}"
        print(line)

    arguments = (0.1, 100, 20, 50)
    timing = {n: best_of(options.rounds, lambda n=n: session_length(*arguments, threads=n)) for n in sorted({1, cores})}
    one = timing[1][1][0]
    print(f"pass threads, session_length{arguments}: " + ", ".join(
        f"{n} thread{'s' * (n > 1)} {seconds[0]:.2f} s ({timing[1][0][0] / seconds[0]:.2f}x)"
        for n, (seconds, _) in timing.items()) +
        f"; the same figures: {all(result[0] == one for _, result in timing.values())}")

    arguments = (0.05, 100, 10, 50)
    (plain, moments), _ = best_of(options.rounds, lambda: session_odds(*arguments),
                                  lambda: session_length(*arguments, quantiles=(1e-300,)))
    print(f"the solve's time channel, {arguments}: the solve {plain * 1e3:.0f} ms, with E[spins^2] "
          f"(and a pass of a spin or two) {moments * 1e3:.0f} ms ({moments / plain:.1f}x)")

    print("the length against the host's 10,000-session estimate (Varkel_Percentage of the same settings, on the "
          f"stand-in wheel), alternately, best of {options.rounds}:")
    Tabrinth.seed(2024)
    for arguments, anchor in [((0.1, 100, 20, 50), 0.5), ((0.05, 100, 10, 50), 1.0)]:
        (estimate, length_time), (_, length) = best_of(
            options.rounds, lambda: Varkel.Varkel_Percentage(*arguments, "bench", True),
            lambda: session_length(*arguments))
        odds = session_odds(*arguments)
        print(f"   session_length{arguments}: {length_time:.2f} s, the estimate {estimate:.2f} s: "
              f"{length_time / estimate:.2f}x (anchor: at most {anchor}x); exact: {length.exact}, quantiles "
              f"{[q.spins for q in length.quantiles]}, the mean {length.mean!r} and the solve's expected spins "
              f"{odds.expected_spins!r}: {'equal' if length.mean == odds.expected_spins else 'DIFFERENT'}")


if __name__ == "__main__":
    main()
