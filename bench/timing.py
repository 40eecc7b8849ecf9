"""How the benchmarks time their work: jobs side by side, round after
round, each its best time, so that a ratio is measured in one run."""

import time


def timed(job):
    started = time.perf_counter()
    job()
    return time.perf_counter() - started


def side_by_side(jobs, rounds):
    """Each job's best time, the jobs taking turns round after round."""
    best = [float("inf")] * len(jobs)
    for _ in range(rounds):
        for k, job in enumerate(jobs):
            best[k] = min(best[k], timed(job))
    return best
