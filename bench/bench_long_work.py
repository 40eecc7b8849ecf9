"""Long work at the edges: sampling beside a busy Python thread, the
yardsticks' hard settings, and how soon refusals come.  Prints, each
measured in this run:

1. `simulate_odds` beside a Python thread that never sleeps, against the
   same call beside a thread as busy in hashing, which goes without the
   interpreter's lock (the ratio; the aim is at most 1.5x: on a machine
   shared with other work, the time alone says less), for short sessions in
   great numbers and for few long ones.  The exact solve's figure on one
   worker beside it, for comparison.
2. The yardsticks of settings that once ran for minutes or hours: bold play
   under a table's limit far below the distances, and a base unit of 1e-12.
3. The time of each refusal (the aim is under 0.5 s).
4. What a unit of each kind of work costs here, in seconds of one thread,
   beside the figures odds/engine/costs.hpp plans by (they need only be
   right within a factor of two or so).
5. A progress callback that sleeps 50 ms: the solve's time with it, against
   without (the aim: the callback's own time and no more, some 2x at a poll
   interval of 50 ms), and the share a length job reports when a third of
   its time has passed (the aim: about a third, its parts weighed by cost).
6. The check before a list of solves (a map, a ranking) and a few entries
   at large goals: each call's time and the longest another Python thread
   waited meanwhile (the aims: a refused map within 1 s, a wait of at most
   0.25 s there and a few milliseconds elsewhere).
7. The solve's threads: its time on 1, 2, 4, 8 and every CPU, and by
   default (the aim: never slower than a smaller count; the 1-cent solve
   some 5x faster on 8 threads than on one).

    python bench/bench_long_work.py
"""

import hashlib
import os
import statistics
import threading
import time

from varkel_odds import (Session, SolveLimitError, _engine, goal_map, rank_base_units, season_outlook, session_length,
                         session_odds, simulate_odds, yardsticks)

# odds/engine/costs.hpp's figures, in seconds of one thread.
PLANNED = {"solve_state": 4e-10, "timed_solve_state": 9e-10, "pass_state_spin": 8e-10, "sampled_spin": 2.2e-8,
           "yardstick_balance": 2e-7}


def seconds(call, repeat=3):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def beside_a_busy_thread(call, holds_the_lock, repeat=3):
    """The call's time beside a thread that keeps a core busy: in Python
    (holding the interpreter's lock but for its switch intervals), or in
    hashing (which goes without the lock), so that the two differ only in
    the lock and a busy machine slows both alike."""
    done = threading.Event()
    block = bytes(8 << 20)

    def spin():
        n = 0
        while not done.is_set():
            n += 1

    def hash_blocks():
        while not done.is_set():
            hashlib.sha256(block).digest()

    busy = threading.Thread(target=spin if holds_the_lock else hash_blocks)
    busy.start()
    try:
        return seconds(call, repeat)
    finally:
        done.set()
        busy.join()


def refusal_seconds(call):
    started = time.perf_counter()
    try:
        call()
    except SolveLimitError as e:
        return time.perf_counter() - started, e.limit
    return time.perf_counter() - started, "not refused"


def main():
    print("1. Beside a busy Python thread, against beside a thread as busy without the interpreter's lock\n"
          "   (median of 3 each; the ratio is what the lock costs, the machine's own load taken out)")
    cases = [
        ("simulate_odds(1, 100, 10, 50, sessions=200000)", lambda: simulate_odds(1, 100, 10, 50, sessions=200_000)),
        ("simulate_odds(0.5, 100, 20, 50, sessions=100000)", lambda: simulate_odds(0.5, 100, 20, 50, sessions=100_000)),
        ("simulate_odds(0.0001, 100, 10, 10, sessions=20)", lambda: simulate_odds(0.0001, 100, 10, 10, sessions=20)),
        ("session_length(0.2, 100, 20, 50, max_state_spins=0)",
         lambda: session_length(0.2, 100, 20, 50, max_state_spins=0)),
        # On one worker: with one a core, the busy thread would take a core
        # from the solve, which says nothing of the interpreter's lock.
        ("session_odds(0.02, 100, 10, 50, threads=1)", lambda: session_odds(0.02, 100, 10, 50, threads=1)),
    ]
    for name, call in cases:
        call()  # warm
        alone = seconds(call)
        unlocked = beside_a_busy_thread(call, holds_the_lock=False)
        locked = beside_a_busy_thread(call, holds_the_lock=True)
        unlocked = min(unlocked, beside_a_busy_thread(call, holds_the_lock=False))
        print(f"   {name:52s} alone {alone:6.3f} s; beside: lock-free {unlocked:6.3f} s, "
              f"Python {locked:6.3f} s: {locked / unlocked:5.2f}x")

    print("2. Yardsticks at the edges")
    for name, call in [
        ("(222.88, 247.13, 10.64, base_unit=0.01, max_bet_per_chance=81.18)",
         lambda: yardsticks(0.01, 222.88, 247.13, 10.64, max_bet_per_chance=81.18)),
        ("(100, 250, 10, base_unit=0.01, max_bet_per_chance=81.18)",
         lambda: yardsticks(0.01, 100, 250, 10, max_bet_per_chance=81.18)),
        ("(100, 20, 50, base_unit=3)", lambda: yardsticks(3, 100, 20, 50)),
        ("(10000, 4999, 4999, base_unit=0.01): a million balances",
         lambda: yardsticks(0.01, 10000, 4999, 4999)),
    ]:
        t = seconds(call)
        print(f"   {name:68s} {t * 1000:8.1f} ms  bold_play={call().bold_play:.6f}")
    for name, call in [
        ("(100, 20, 50, base_unit=1e-12)", lambda: yardsticks(1e-12, 100, 20, 50)),
        ("(10000, 4999, 4999, base_unit=0.01, max_bet_per_chance=81.18)",
         lambda: yardsticks(0.01, 10000, 4999, 4999, max_bet_per_chance=81.18)),
    ]:
        t, limit = refusal_seconds(call)
        print(f"   {name:68s} {t * 1000:8.1f} ms  refused: {limit}")

    print("3. Refusals")
    for name, call in [
        ("simulate_odds(0.00003, 100, 0.05, 0.1, sessions=1000)",
         lambda: simulate_odds(0.00003, 100, 0.05, 0.1, sessions=1000)),
        ("simulate_odds(0.01, 100, 10, 50, sessions=10**7)",
         lambda: simulate_odds(0.01, 100, 10, 50, sessions=10**7)),
        ("session_length(0.00003, 100, 0.05, 0.1, max_state_spins=0)",
         lambda: session_length(0.00003, 100, 0.05, 0.1, max_state_spins=0)),
        ("session_length(0.0001, 100, 10, 10, max_state_spins=0)",
         lambda: session_length(0.0001, 100, 10, 10, max_state_spins=0)),
        ("session_odds(0.01, 20000, 10000, 19000, max_memory=1e6)",
         lambda: session_odds(0.01, 20000, 10000, 19000, max_memory=1e6)),
        ("session_odds(0.01, 100, 1000, 1000)", lambda: session_odds(0.01, 100, 1000, 1000)),
    ]:
        t, limit = refusal_seconds(call)
        print(f"   {name:60s} {t * 1000:8.1f} ms  refused: {limit}")

    print("4. What a unit of work costs, one thread (median of 3)")
    arguments = (0.02, 100, 10, 50)
    bound = states_bound(*arguments)
    solve = seconds(lambda: session_odds(*arguments, threads=1))
    # A length whose quantiles are sampled from one session: its solve with the time channel.
    timed = seconds(lambda: session_length(*arguments, threads=1, max_state_spins=0, sessions=1))
    passed = session_length(0.1, 100, 20, 50, threads=1)
    length = seconds(lambda: session_length(0.1, 100, 20, 50, threads=1))
    pass_seconds = length - seconds(lambda: session_length(0.1, 100, 20, 50, threads=1, max_state_spins=0,
                                                           sessions=1))
    sampled = simulate_odds(0.5, 100, 20, 50, sessions=100_000)
    sampling = seconds(lambda: simulate_odds(0.5, 100, 20, 50, sessions=100_000))
    sticks = yardsticks(0.01, 10000, 4999, 4999)
    sticks_seconds = seconds(lambda: yardsticks(0.01, 10000, 4999, 4999))
    for name, measured in [
        ("solve_state", solve / bound),
        ("timed_solve_state", timed / bound),
        ("pass_state_spin", pass_seconds / passed.state_spins),
        ("sampled_spin", sampling / (sampled.mean_spins * sampled.sessions)),
        ("yardstick_balance", sticks_seconds / sticks.balances),
    ]:
        print(f"   {name:18s} {measured:9.2e} s   planned {PLANNED[name]:9.2e} s   ({measured / PLANNED[name]:4.2f}x)")

    print("5. A slow progress callback, and the length's share over its whole job")
    arguments = (0.01, 100, 10, 50)
    alone = seconds(lambda: session_odds(*arguments, threads=1), repeat=1)
    slowed = seconds(lambda: session_odds(*arguments, threads=1, progress=lambda share: time.sleep(0.05)), repeat=1)
    print(f"   session_odds{arguments}, threads=1: {alone:6.2f} s; with a callback of 50 ms: {slowed:6.2f} s "
          f"({slowed / alone:4.2f}x)")
    for arguments in [(0.01, 100, 20, 50), (0.1, 100, 20, 50)]:
        shares = []
        started = time.perf_counter()
        session_length(*arguments, progress=lambda share: shares.append((time.perf_counter() - started, share)))
        total = shares[-1][0]
        third = max((share for t, share in shares if t <= total / 3), default=0.0)
        two_thirds = max((share for t, share in shares if t <= 2 * total / 3), default=0.0)
        print(f"   session_length{arguments}: {total:6.2f} s; share at a third of it {third:4.2f}, "
              f"at two thirds {two_thirds:4.2f}")

    print("6. A check before a list of solves, and the lock: each call's time, and the longest another\n"
          "   Python thread (ticking every millisecond) waited for the interpreter meanwhile (the result\n"
          "   kept: letting go of a large one is the caller's own time)")
    for name, call, anchor in [
        ("goal_map(1, 100, [1e6], range(1000, 20001, 1000))",
         lambda: goal_map(1, 100, [1e6], range(1000, 20001, 1000)), "refused within 1 s, waits at most 0.25 s"),
        ("rank_base_units(1:1.99:0.01, 100, 1e6, 1e6)",
         lambda: rank_base_units([k / 100 for k in range(100, 200)], 100, 1e6, 1e6), "waits at most 0.25 s"),
        ("goal_map(0.125, 100, [1e5], range(1000, 10001, 1000)): no closed form",
         lambda: goal_map(0.125, 100, [1e5], range(1000, 10001, 1000)), "waits at most 0.25 s"),
        ("session_odds(1, 100, 1e6, 1000): refused", lambda: session_odds(1, 100, 1e6, 1000), "waits a few ms"),
        ("_engine.steps at goal 1e6 (333,333 steps)",
         lambda: _engine.steps(Session(1, 100, 1e6, 1000), max_memory=1e10), "waits a few ms"),
        ("season_outlook(1, 100, 20, 50, pot=1000, sessions=10**6)",
         lambda: season_outlook(1, 100, 20, 50, pot=1000, sessions=10**6), "waits a few ms"),
    ]:
        t, waited, limit = with_a_ticker(call)
        kept.clear()
        print(f"   {name:72s} {t:6.3f} s, waited {waited * 1000:6.1f} ms ({limit}; anchor: {anchor})")

    print("7. Threads by the work's size: each count and the default (a thread a CPU) in turn, best of 5;\n"
          "   the anchors: the default against the best smaller count at most 1x (within the noise of a shared\n"
          "   machine), the 1-cent solve some 5.2x faster on 8 threads than on one")
    counts = sorted({1, 2, 4, 8, os.cpu_count() or 1} - {os.cpu_count() or 1}) + [None]
    for name, call in [
        ("session_odds(0.01, 100, 10, 50)", lambda n: session_odds(0.01, 100, 10, 50, threads=n)),
        ("session_odds(0.05, 100, 10, 50)", lambda n: session_odds(0.05, 100, 10, 50, threads=n)),
        ("session_odds(0.02, 100, 10, 50)", lambda n: session_odds(0.02, 100, 10, 50, threads=n)),
    ]:
        times = dict.fromkeys(counts, float("inf"))
        for _ in range(5):
            for n in counts:
                times[n] = min(times[n], seconds(lambda: call(n), repeat=1))
        default = times.pop(None)
        listed = ", ".join(f"{n}: {t * 1000:.0f} ms" for n, t in times.items())
        eight = times.get(8, default)
        print(f"   {name:34s} {listed}; default {default * 1000:.0f} ms, {default / min(times.values()):.2f}x the "
              f"best smaller count; on 8 {times[1] / eight:.1f}x faster than on one")


kept = []


def with_a_ticker(call):
    """The call's seconds, the longest wait of a thread ticking beside it,
    and the limit that refused it (if any)."""
    done = threading.Event()
    waits = []

    def tick():
        last = time.perf_counter()
        while not done.is_set():
            now = time.perf_counter()
            waits.append(now - last)
            last = now
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.01)
    started = time.perf_counter()
    limit = "answered"
    try:
        kept.append(call())
    except SolveLimitError as e:
        limit = f"refused: {e.limit}"
    t = time.perf_counter() - started
    done.set()
    ticker.join()
    return t, max(waits), limit


def states_bound(*arguments):
    """The states a solve of these settings could visit: the figure max_states is held against."""
    try:
        session_odds(*arguments, max_states=1)
    except SolveLimitError as e:
        return e.needed
    return 1.0


if __name__ == "__main__":
    main()
