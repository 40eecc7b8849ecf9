"""A season from one pot against what it is measured by, side by side in one run.

Prints, each measured in this run (every pair timed alternately, the best
of each kept, so that both meet the same load of the machine):

1. 365 sessions from a pot of 1,000 at (0.5, 100, 20, 50) against one
   `Varkel_Percentage` of the same settings (the host's 10,000 sessions on
   the stand-in wheel): the ratio of the times (target: at most 0.25).
2. 100 sessions from a pot of 1,000 at 1-cent units, (0.01, 100, 10, 50),
   against the odds solve of the same settings: what the season takes
   beyond the solve (target: at most one second); the season on one and on
   two threads, and with its sums made term by term (a test build only).
3. The chance of ruin against the normal formula's on the same line, for a few
   seasons, with each one's time and error bound.
4. A few seasons on 4 threads against the default (a thread a CPU): the
   default is never to be the slower.

    python bench/bench_season.py [--rounds N]

`Varkel`, `varkel_odds` and the host's modules must be importable; from a
checkout the stand-in host in `host/` is used when no other is found.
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
from varkel_odds import _engine, season_outlook, session_odds  # noqa: E402
from timing import side_by_side, timed  # noqa: E402



def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5, help="rounds of each pair (5)")
    options = parser.parse_args(argv)
    Tabrinth.seed(2024)
    print(f"machine: {os.cpu_count()} cores")

    arguments = (0.5, 100, 20, 50)
    season = season_outlook(*arguments, pot=1000, sessions=365)
    estimate, exact = side_by_side([lambda: Varkel.Varkel_Percentage(*arguments, "bench", True),
                                    lambda: season_outlook(*arguments, pot=1000, sessions=365)], options.rounds)
    print(f"1. season_outlook{arguments}, pot=1000, sessions=365: {exact * 1e3:.1f} ms "
          f"(broke {season.p_ruin:.2%}, error_bound {season.error_bound:.1e})")
    print(f"   one Varkel_Percentage{arguments}: {estimate * 1e3:.0f} ms")
    print(f"   ratio: {exact / estimate:.3f} (target: at most 0.25)")

    arguments = (0.01, 100, 10, 50)
    season = season_outlook(*arguments, pot=1000, sessions=100)
    rounds = max(2, options.rounds // 2)
    solve, exact, alone = side_by_side([lambda: session_odds(*arguments),
                                        lambda: season_outlook(*arguments, pot=1000, sessions=100),
                                        lambda: season_outlook(*arguments, pot=1000, sessions=100, threads=1)],
                                       rounds)
    print(f"2. season_outlook{arguments}, pot=1000, sessions=100: {exact:.2f} s "
          f"(broke {season.p_ruin:.8%}, error_bound {season.error_bound:.1e})")
    print(f"   session_odds{arguments}: {solve:.2f} s; the season beyond it: {exact - solve:.2f} s "
          f"(target: at most 1 s)")
    print(f"   on one thread: {alone:.2f} s")
    use = getattr(_engine, "_use_season_sums", None)
    if use is not None:
        use("direct")
        try:
            direct = timed(lambda: season_outlook(*arguments, pot=1000, sessions=100))
        finally:
            use("chosen")
        print(f"   its sums all term by term: {direct:.2f} s, {direct - solve:.2f} s beyond the solve "
              f"({(direct - solve) / (exact - solve):.1f}x)")

    print("3. broke: exact against the normal formula on the same line")
    for arguments, extra, pot, sessions, goal in [
            ((0.5, 100, 20, 50), {}, 500, 30, None),
            ((0.5, 100, 20, 50), {"mode": "conservative"}, 500, 30, None),
            ((0.1, 100, 20, 50), {}, 1000, 100, None),
            ((1, 100, 10, 50), {}, 300, 50, None),
            ((0.5, 100, 20, 50), {}, 1000, None, 1500)]:
        started = time.perf_counter()
        season = season_outlook(*arguments, pot=pot, sessions=sessions, pot_goal=goal, **extra)
        seconds = time.perf_counter() - started
        settings = ", ".join([*map(str, arguments), *(f"{k}={v!r}" for k, v in extra.items())])
        season_text = f"{sessions} sessions" if sessions is not None else f"until ruin or {goal}"
        print(f"   ({settings}), pot {pot}, {season_text}: exact {season.p_ruin:.2%}, "
              f"normal {season.normal_p_ruin:.2%} ({seconds * 1e3:.0f} ms, error_bound {season.error_bound:.1e})")

    cpus = os.cpu_count() or 1
    print(f"4. Threads: each season on 4 threads and by default (one a CPU, {cpus} here), alternately, best of "
          f"{options.rounds} (the aim: the default never the slower)")
    for arguments, pot, sessions in [((0.5, 100, 20, 50), 1000, 365), ((0.1, 100, 20, 50), 1000, 100),
                                     ((0.01, 100, 10, 50), 1000, 100)]:
        four, default = side_by_side([
            lambda: season_outlook(*arguments, pot=pot, sessions=sessions, threads=4),
            lambda: season_outlook(*arguments, pot=pot, sessions=sessions)], options.rounds)
        print(f"   season_outlook{arguments}, pot={pot}, sessions={sessions}: 4 threads {four * 1e3:.0f} ms, "
              f"default {default * 1e3:.0f} ms ({default / four:.2f}x)")


if __name__ == "__main__":
    main()
