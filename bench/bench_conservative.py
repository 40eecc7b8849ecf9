"""Conservative mode's solve against the plain solve of the same settings,
side by side in one run.

For each setting prints the time of the plain solve, the time of the
Conservative solve, their ratio, the forward passes per block (the
Conservative solve's passes over those of the plain solve, one a block), the
residual and the error bound the Conservative solve reports.

    python bench/bench_conservative.py [--large] [--threads N]

`--large` adds (0.1, 100, 100, 100).
"""

import argparse
import time

from varkel_odds import session_odds

SETTINGS = [(0.5, 100, 20, 50), (0.1, 100, 10, 50), (0.05, 100, 10, 50)]
LARGE = [(0.1, 100, 100, 100)]


def timed(arguments, mode, rounds, threads):
    best, odds = float("inf"), None
    for _ in range(rounds):
        started = time.perf_counter()
        odds = session_odds(*arguments, mode=mode, threads=threads)
        best = min(best, time.perf_counter() - started)
    return best, odds


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--large", action="store_true", help="add (0.1, 100, 100, 100)")
    parser.add_argument("--threads", type=int, help="worker threads (default: every core)")
    options = parser.parse_args(argv)
    print(f"{'settings':>22} {'plain':>10} {'conservative':>13} {'ratio':>7} {'passes/block':>13} {'residual':>9} "
          f"{'error_bound':>11}")
    for arguments in SETTINGS + (LARGE if options.large else []):
        plain, plain_odds = timed(arguments, "plain", 3, options.threads)
        conservative, odds = timed(arguments, "conservative", 3, options.threads)
        print(f"{str(arguments):>22} {plain * 1e3:>8.1f}ms {conservative:>12.3f}s {conservative / plain:>6.1f}x "
              f"{odds.iterations / plain_odds.iterations:>13.2f} {odds.residual:>9.1e} {odds.error_bound:>11.1e}",
              flush=True)


if __name__ == "__main__":
    main()
