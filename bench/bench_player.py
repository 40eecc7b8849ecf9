"""How long a session lasts and the yardsticks, timed side by side in one run.

Prints:

1. `session_length(0.5, 100, 20, 50)`: exact, in under a second wanted; the
   pass's state-spins and the time per state-spin (best of several runs).
2. `yardsticks(0.5, 100, 20, 50)`: milliseconds wanted.
3. The length's growth with a finer base unit (0.5 to 0.02), and where the
   pass's work limit samples the quantiles (0.02): the time of the sampled
   figures there, and of the sampling alone.  bench_length.py sets the
   length beside the odds of the same settings.
4. `yardsticks(0.1, 100, 20, 50, max_bet_per_chance=3)` at the default
   `max_operations` and at 3e10: the ratio of the times, and whether the
   answers are the same (they should be: the limit only cuts the work
   short).
5. `Session(0.01, 10000, 4999, 4999)` (some 333,000 steps) made the first
   time and again, and `.at(...)` of it: a state checked against the
   session's lines and step rule, no chain built (microseconds wanted);
   the same for the demo's `Session(0.5, 100, 20, 50)`.

    python bench/bench_player.py
"""

import time

from varkel_odds import Session, session_length, session_odds, yardsticks
from varkel_odds.defaults import DEFAULT_MAX_STATE_SPINS


def best_time(job, rounds):
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        job()
        best = min(best, time.perf_counter() - started)
    return best


def main():
    arguments = (0.5, 100, 20, 50)
    length = session_length(*arguments)
    seconds = best_time(lambda: session_length(*arguments), 10)
    quantiles = ", ".join(f"{q.level:g}: {q.spins}" for q in length.quantiles)
    print(f"1. session_length{arguments}: {seconds * 1e3:.1f} ms, exact={length.exact} "
          f"(under a second wanted: {'yes' if seconds < 1 else 'NO'})")
    print(f"   {length.state_spins:,} state-spins over {length.survival_exact - 1} spins, "
          f"{seconds / length.state_spins * 1e9:.2f} ns a state-spin; quantiles {quantiles}; "
          f"mean {length.mean:.6f} (expected_spins {session_odds(*arguments).expected_spins:.6f})")

    sticks = yardsticks(0.5, 100, 20, 50)
    seconds = best_time(lambda: yardsticks(0.5, 100, 20, 50), 200)
    print(f"2. yardsticks(0.5, 100, 20, 50): {seconds * 1e3:.3f} ms "
          f"(fair {sticks.fair_ceiling:.4%}, bold {sticks.bold_play:.4%}, flat {sticks.flat_play:.4%}, "
          f"{sticks.balances} balances)")
    seconds = best_time(lambda: yardsticks(0.01, 100, 10, 50), 5)
    print(f"   yardsticks(0.01, 100, 10, 50): {seconds * 1e3:.2f} ms "
          f"({yardsticks(0.01, 100, 10, 50).balances:,} balances)")

    print(f"3. growth (max_state_spins {DEFAULT_MAX_STATE_SPINS:.0e} state-spins):")
    print(f"   {'base':>5} {'how':>8} {'state-spins':>14} {'spins':>6} {'time':>10} {'ns/state-spin':>14}")
    for base in (0.5, 0.25, 0.2, 0.1, 0.02):
        started = time.perf_counter()
        length = session_length(base, 100, 20, 50)
        seconds = time.perf_counter() - started
        if length.exact:
            spins = length.survival_exact - 1
            per = f"{seconds / length.state_spins * 1e9:.2f}"
            print(f"   {base:>5} {'exact':>8} {length.state_spins:>14,} {spins:>6} {seconds * 1e3:>7.0f} ms {per:>14}")
        else:
            print(f"   {base:>5} {'sampled':>8} {'':>14} {'':>6} {seconds * 1e3:>7.0f} ms   "
                  f"(the solve, then {length.sessions:,} sessions)")
            started = time.perf_counter()
            session_length(base, 100, 20, 50, max_state_spins=0)
            sampled = time.perf_counter() - started
            print(f"   {base:>5} {'sampled':>8} {'':>11} {'':>6} {sampled * 1e3:>7.0f} ms   "
                  "(max_state_spins=0: sampling alone)")

    arguments, options = (0.1, 100, 20, 50), {"max_bet_per_chance": 3}
    default = yardsticks(*arguments, **options)
    raised = yardsticks(*arguments, **options, max_operations=3e10)
    at_default = best_time(lambda: yardsticks(*arguments, **options), 20)
    at_raised = best_time(lambda: yardsticks(*arguments, **options, max_operations=3e10), 20)
    print(f"4. yardsticks{arguments}, max_bet_per_chance=3: {at_default * 1e3:.2f} ms at the default max_operations, "
          f"{at_raised * 1e3:.2f} ms at 3e10 ({at_raised / at_default:.2f}x); "
          f"the same answer: {'yes' if raised == default else 'NO'}")

    print("5. a session made, and a state of it checked:")
    for arguments, state in (((0.01, 10000, 4999, 4999), (9990, 10000, 40)), ((0.5, 100, 20, 50), (85, 100, 7))):
        first = best_time(lambda: Session(*arguments), 1)
        session = Session(*arguments)
        again = best_time(lambda: Session(*arguments), 200)
        at = best_time(lambda: session.at(*state), 200)
        print(f"   Session{arguments}: {first * 1e3:.2f} ms the first time ({session.last_step:,} steps counted), "
              f"{again * 1e6:.1f} us again; .at{state}: {at * 1e6:.1f} us")


if __name__ == "__main__":
    main()
