"""Speed of the estimates against the floor: the host's spin calls alone.

Every simulated spin costs one call of the host's `Tabrinth.spin_wheel`; the
rest of the estimate should be close to free.  This script times
`Varkel_Percentage` and `Varkel_Optimal_Base_Unit` on a wheel drawing
`random.randrange(37)`, then the same number of bare calls of that wheel from
the tightest loops Python offers (the floor), with the same seed, and prints
the ratio of the two times (target: at most 1.15).

Each round runs in a fresh interpreter, which times every job and the floor
alternately `--repeat` times and keeps the best of each; the figures are the
rounds' ratios and their medians.  Times are the CPU time of the timing
thread (Linux, macOS), so that other work on a busy machine takes nothing
away from either side; on Windows, which counts that time in coarse ticks,
they are wall-clock times.

    python bench/bench_estimates.py [--rounds N] [--repeat K] [--seed S] [--old DIR]

With `--old DIR`, a folder holding another build of the module (the one
before a change), every round runs that build and the current one, one after
the other in alternating order, so that both meet the same load of the
machine, and says whether they give the same results, as they must.  To get
the build of `main`:

    git worktree add --detach /tmp/varkel-main main
    python -m pip install --no-deps --no-build-isolation --target /tmp/varkel-main-build /tmp/varkel-main
    git worktree remove --force /tmp/varkel-main
    python bench/bench_estimates.py --old /tmp/varkel-main-build

(`--no-build-isolation` wants the build tools of requirements-dev.txt.)
Without `--old` only the current build is measured.

`Varkel` and the host's modules must be importable; from a checkout the
stand-in host in `host/` is used when no other is found.
"""

import argparse
import collections
import contextlib
import io
import itertools
import json
import os
import random
import statistics
import subprocess
import sys
import time
import types
from pathlib import Path

_HOST = Path(__file__).resolve().parent.parent / "host"
if _HOST.is_dir():
    sys.path.append(str(_HOST))  # after everything else: an installed host wins

TARGET = 1.15
# The timing thread's CPU time, except on Windows, which counts it in
# scheduler ticks of 15.6 ms whatever time.get_clock_info says.
CLOCK = "perf_counter" if sys.platform == "win32" else "thread_time"
now = getattr(time, CLOCK)
CHIPS = [0.5, 1, 2, 5, 10]
JOBS = {
    "Percentage": 'Varkel_Percentage(1, 100, 10, 50, "u", True)',
    "Optimal_Base_Unit": f"Varkel_Optimal_Base_Unit over the chips {CHIPS} (100, 10, 50)",
}


# --- one process: the jobs of the build it imports ----------------------------------------

def spin_wheel():
    return random.randrange(37)


def wheel_module(spin):
    module = types.ModuleType("Tabrinth")
    module.spin_wheel = spin
    return module


@contextlib.contextmanager
def bound(varkel, **values):
    saved = {name: getattr(varkel, name) for name in values}
    for name, value in values.items():
        setattr(varkel, name, value)
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(varkel, name, value)


def count_spins(varkel, job, seed):
    spins = 0

    def counting():
        nonlocal spins
        spins += 1
        return spin_wheel()

    with bound(varkel, Tabrinth=wheel_module(counting)), contextlib.redirect_stdout(io.StringIO()):
        random.seed(seed)
        job()
    return spins


def time_job(varkel, job, seed):
    # The search prints its progress line through sys.stdout: kept out of the
    # figures' way, written all the same.
    with bound(varkel, Tabrinth=wheel_module(spin_wheel)), contextlib.redirect_stdout(io.StringIO()):
        random.seed(seed)
        start = now()
        result = job()
        return now() - start, result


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
        start = now()
        loop(spin_wheel, n)
        best = min(best, now() - start)
    return best


def jobs(varkel):
    def search():
        host = types.SimpleNamespace(get_base_units=lambda casino, table, currency: list(CHIPS))
        with bound(varkel, Rondivo=host):
            return varkel.Varkel_Optimal_Base_Unit("casino", "table", "EUR", 100, 10, 50, "u")

    return {
        "Percentage": lambda: varkel.Varkel_Percentage(1, 100, 10, 50, "u", True),
        "Optimal_Base_Unit": search,
    }


def measure_here(repeat, seed):
    """Times every job of the `Varkel` this interpreter imports."""
    import Varkel

    figures = {"module": Varkel.__file__, "jobs": {}}
    for name, job in jobs(Varkel).items():
        spins = count_spins(Varkel, job, seed)
        best_job = best_floor = float("inf")
        result = None
        for _ in range(repeat):
            elapsed, result = time_job(Varkel, job, seed)
            best_job = min(best_job, elapsed)
            best_floor = min(best_floor, time_floor(spins, seed))
        figures["jobs"][name] = {"spins": spins, "time": best_job, "floor": best_floor, "result": repr(result)}
    return figures


# --- the rounds: fresh processes, old and current builds alternating -----------------------

def run_round(old_dir, repeat, seed):
    """One fresh process on the current build, or on the build in `old_dir`."""
    env = dict(os.environ)
    if old_dir is not None:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(old_dir), env.get("PYTHONPATH")]))
    command = [sys.executable, __file__, "--child", "--repeat", str(repeat), "--seed", str(seed)]
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"a round failed:\n{done.stderr}")
    figures = json.loads(done.stdout.splitlines()[-1])
    if old_dir is not None and Path(figures["module"]).resolve().parent != Path(old_dir).resolve():
        sys.exit(f"--old {old_dir}: the round imported {figures['module']} instead")
    return figures


def ratio(job):
    return job["time"] / job["floor"]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="fresh processes per build (the median counts)")
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each job in a process (best counts)")
    parser.add_argument("--seed", type=int, default=20240601, help="seed of the wheel")
    parser.add_argument("--old", type=Path, help="folder holding the build to compare with")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args(argv)

    if options.child:
        print(json.dumps(measure_here(options.repeat, options.seed)))
        return

    builds = {"current": None} if options.old is None else {"old": options.old, "current": None}
    rounds = {label: [] for label in builds}
    print(f"Python {sys.version.split()[0]}; {options.rounds} rounds, best of {options.repeat} runs in each "
          f"(time.{CLOCK}); ratio = time of the job / time of the bare spin calls")
    print(f"{'round':>5}  {'build':8}" + "".join(f"{name:>20}" for name in JOBS))
    for number in range(1, options.rounds + 1):
        # Alternating order, so that neither build always runs second.
        labels = list(builds) if number % 2 else list(reversed(builds))
        for label in labels:
            figures = run_round(builds[label], options.repeat, options.seed)
            rounds[label].append(figures)
            cells = "".join(f"{ratio(figures['jobs'][name]):>9.3f} ({figures['jobs'][name]['time'] * 1e3:5.0f} ms)"
                            for name in JOBS)
            print(f"{number:>5}  {label:8}{cells}", flush=True)

    print()
    medians = {}
    for label, runs in rounds.items():
        medians[label] = {name: statistics.median(ratio(run["jobs"][name]) for run in runs) for name in JOBS}
        print(f"median {label:8}" + "".join(f"{medians[label][name]:>20.3f}" for name in JOBS)
              + f"   {runs[0]['module']}")
    for name, title in JOBS.items():
        job = rounds["current"][0]["jobs"][name]
        print(f"{title}: {job['spins']:,} spins, result {job['result']}")
    if options.old is not None:
        same = all(run["jobs"][name]["result"] == rounds["current"][0]["jobs"][name]["result"]
                   for runs in rounds.values() for run in runs for name in JOBS)
        print(f"old and current builds give the same results: {'yes' if same else 'NO'}")
    worst = max(medians["current"].values())
    print(f"worst median ratio of the current build {worst:.3f}: "
          f"{'within' if worst <= TARGET else 'ABOVE'} the target of {TARGET}")


if __name__ == "__main__":
    main()
