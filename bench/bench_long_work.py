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

    python bench/bench_long_work.py
"""

import hashlib
import statistics
import threading
import time

from varkel_odds import SolveLimitError, session_length, session_odds, simulate_odds, yardsticks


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
        ("session_length(0.2, 100, 20, 50, max_state_spins=0)", lambda: session_length(0.2, 100, 20, 50, max_state_spins=0)),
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


if __name__ == "__main__":
    main()
