// How many spins a session plays.  The mean and the standard deviation come
// from the exact solve (its time channel gives E[spins^2]); the quantiles
// from the pass spin by spin (spin_pass.hpp), which runs only until the
// largest is settled, where that fits its work limit, and otherwise from
// sampled sessions; the survival curve exact as far as the pass went.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/ordered_merge.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>
#include <vector>

namespace varkel::odds {

// A figure and the range it lies in: for an exact figure a bound (the
// rounding, the mass not followed, Conservative mode's residual), for a
// sampled one a 95% confidence interval.
struct Ranged {
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// The least t with P(spins <= t) >= level, and its range.
struct SpinQuantile {
    double level = 0.0;
    long long spins = 0;
    long long low = 0;
    long long high = 0;
};

// How the survival curve goes on past the pass.
enum class Tail : unsigned char {
    none,     // it is exact to its end (the pass followed every session out)
    solved,   // geometric, holding what the exact mean leaves for it
    sampled,  // the whole curve is from the sampled sessions
};

struct SpinCount {
    Ranged mean;       // exact
    Ranged deviation;  // exact: the standard deviation
    bool quantiles_exact = false;
    std::vector<SpinQuantile> quantiles;  // in the order asked for
    // P(spins > t) for t = 0, 1, ...: the first `survival_exact` values
    // exact (to the pass's rounding and the mass it dropped), then `tail`.
    std::vector<double> survival;
    std::size_t survival_exact = 0;
    Tail tail = Tail::none;
    double states = 0.0;       // the most states the pass held
    double state_spins = 0.0;  // the states it moved, all spins counted
    long long sessions = 0;    // sampled
};

struct LengthOptions {
    std::vector<double> levels;  // strictly between 0 and 1
    Limits limits;               // the solve's, and the memory the pass may hold
    double max_work = 1e10;      // the pass's state-spins
    long long sessions = 100'000;
    std::uint64_t seed = 0;
    double max_spins = 1e9;      // the sampled sessions' spins, sessions x the exact mean
    Pace pace;                   // threads; poll gets the share of the whole
};

// About how many spins a second the sampled sessions play, for the time a
// refusal names.
inline constexpr double sampled_spins_per_second = 4e7;

// The figures from `start`, a possible state (see impossible_state).  Throws
// LimitExceeded when the solve is refused (Limit::states, Limit::memory) or
// the sampled sessions would play more than max_spins (Limit::spins), before
// the work; Abandoned when the caller stopped it (through Pace::poll).
SpinCount session_length(const Chain& chain, const ChainState& start, const LengthOptions& options);

}  // namespace varkel::odds
