// What the engine's work costs, per unit, in seconds of one thread of a
// desktop machine of today: rough figures (within a factor of two or so,
// measured with bench/bench_long_work.py), for judging work before it
// starts: whether it is worth giving the interpreter's lock up for, and
// what share of one progress each part of a longer job stands for.
#pragma once

namespace varkel::odds::costs {

inline constexpr double solve_state = 4e-10;        // a state of a solve's bound (states_bound)
inline constexpr double timed_solve_state = 9e-10;  // ... with the time channel beside the visits
inline constexpr double pass_state_spin = 8e-10;    // a state moved one spin by the length's pass
inline constexpr double sampled_spin = 2.2e-8;      // a spin of a sampled session
inline constexpr double yardstick_balance = 2e-7;   // a balance of flat play's session, both sessions solved
inline constexpr double season_operation = 7e-11;   // an operation of a season's pass (a multiply-add of its sums)
inline constexpr double season_plan_session = 1.5e-7;  // a session of a season's plan (its reach's bound walked)
inline constexpr double step_table = 1e-7;         // a step of the tables by step (the chain's and the geometry's)
inline constexpr double bounded_solve = 1e-5;      // a solve's needs bounded from its lines alone (needs_bound)

// What each worker adds to every turn of work shared out in turns (a
// block of a solve merged in order, a session of a season): its wake-ups
// and its turns at the shared lock (workers_for).
inline constexpr double worker_turn = 6e-6;
inline constexpr double system_state = 3e-9;        // a state of a betting system's walk (a cycle's once a sweep)

// Work shorter than this keeps the interpreter's lock: handing it over
// would cost more than it frees (taking it back from a busy thread waits a
// switch interval, 5 ms by default).
inline constexpr double worth_releasing = 1e-3;

}  // namespace varkel::odds::costs
