"""Speed of the estimates against the floor: the host's spin calls alone.

Every simulated spin costs one call of the host's `Tabrinth.spin_wheel`; the
rest of the estimate should be close to free.  This script times
`Varkel_Percentage` and `Varkel_Optimal_Base_Unit` on a wheel drawing
`random.randrange(37)`, then the same number of bare calls of that wheel from
the tightest loops Python offers (the floor), with the same seed, and prints
spins per second and the ratio of the two times.  The best of several rounds
counts; rounds alternate between the estimate and the floor.

    python bench/bench_estimates.py [--rounds N] [--seed S]

`Varkel` and the host's modules must be importable; from a checkout the
stand-in host in `host/` is used when no other is found.
"""

import argparse
import collections
import contextlib
import io
import itertools
import random
import sys
import time
import types
from pathlib import Path

_HOST = Path(__file__).resolve().parent.parent / "host"
if _HOST.is_dir():
    sys.path.append(str(_HOST))  # after everything else: an installed host wins

import Varkel  # noqa: E402

TARGET = 1.15
CHIPS = [0.5, 1, 2, 5, 10]


def spin_wheel():
    return random.randrange(37)


def wheel_module(spin):
    module = types.ModuleType("Tabrinth")
    module.spin_wheel = spin
    return module


@contextlib.contextmanager
def bound(**values):
    saved = {name: getattr(Varkel, name) for name in values}
    for name, value in values.items():
        setattr(Varkel, name, value)
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(Varkel, name, value)


def count_spins(job, seed):
    spins = 0

    def counting():
        nonlocal spins
        spins += 1
        return spin_wheel()

    with bound(Tabrinth=wheel_module(counting)), contextlib.redirect_stdout(io.StringIO()):
        random.seed(seed)
        job()
    return spins


def time_job(job, seed):
    # The search prints its progress line through sys.stdout: kept out of the
    # figures' way, written all the same.
    with bound(Tabrinth=wheel_module(spin_wheel)), contextlib.redirect_stdout(io.StringIO()):
        random.seed(seed)
        start = time.perf_counter()
        result = job()
        return time.perf_counter() - start, result


def floor_for_loop(spin, n):
    for _ in itertools.repeat(None, n):
        spin()


def floor_consumed_map(spin, n):
    collections.deque(itertools.starmap(spin, itertools.repeat((), n)), maxlen=0)


def time_floor(n, seed):
    """The faster of the two tightest loops, over the same draws."""
    best = float("inf")
    for loop in (floor_for_loop, floor_consumed_map):
        random.seed(seed)
        start = time.perf_counter()
        loop(spin_wheel, n)
        best = min(best, time.perf_counter() - start)
    return best


def measure(title, job, rounds, seed):
    spins = count_spins(job, seed)
    best_job = best_floor = float("inf")
    result = None
    for _ in range(rounds):
        elapsed, result = time_job(job, seed)
        best_job = min(best_job, elapsed)
        best_floor = min(best_floor, time_floor(spins, seed))
    ratio = best_job / best_floor
    print(title)
    print(f"  result   {result!r}")
    print(f"  spins    {spins:,}")
    print(f"  Varkel   {spins / best_job / 1e6:6.3f} M spins/s  ({best_job * 1e3:8.1f} ms)")
    print(f"  floor    {spins / best_floor / 1e6:6.3f} M spins/s  ({best_floor * 1e3:8.1f} ms, bare spin_wheel calls)")
    print(f"  ratio    {ratio:6.3f}  (target <= {TARGET})")
    return ratio


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7, help="timed rounds of each job (best counts)")
    parser.add_argument("--seed", type=int, default=20240601, help="seed of the wheel")
    options = parser.parse_args(argv)

    print(f"Python {sys.version.split()[0]}, Varkel from {Varkel.__file__}")
    ratios = [
        measure('Varkel_Percentage(1, 100, 10, 50, "u", True)',
                lambda: Varkel.Varkel_Percentage(1, 100, 10, 50, "u", True), options.rounds, options.seed),
    ]
    host = types.SimpleNamespace(get_base_units=lambda casino, table, currency: list(CHIPS))
    with bound(Rondivo=host):
        ratios.append(measure(f"Varkel_Optimal_Base_Unit over the chips {CHIPS} (100, 10, 50)",
                              lambda: Varkel.Varkel_Optimal_Base_Unit("casino", "table", "EUR", 100, 10, 50, "u"),
                              options.rounds, options.seed))
    print(f"worst ratio {max(ratios):.3f}: {'within' if max(ratios) <= TARGET else 'ABOVE'} the target of {TARGET}")


if __name__ == "__main__":
    main()
