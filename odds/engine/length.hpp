// How many spins a session plays.  The mean and the standard deviation come
// from the exact solve (its time channel gives E[spins^2]); the quantiles
// from the pass spin by spin (spin_pass.hpp), which runs only until the
// largest is settled, where that fits its work limit, and otherwise from
// sampled sessions; the survival curve exact as far as the pass went.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/pace.hpp"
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
    // The share of the whole job's progress the exact part reached: the
    // sampling, where it follows, goes on from there.
    double progress = 0.0;
};

struct LengthOptions {
    std::vector<double> levels;  // strictly between 0 and 1
    Limits limits;               // the solve's, and the memory the pass may hold
    double max_work = 1e10;      // the pass's state-spins
    Pace pace;                   // threads; poll gets the share of the whole job done
    // The sessions sampled where the pass does not fit, and their seed: what
    // they cost sets their part of the progress.
    long long sessions = 0;
    std::uint64_t seed = 0;
};

// The mean and the deviation from the solve, and the quantiles and the
// survival from the pass where it fits its limits (quantiles_exact); else
// those are left for sampled_quantiles.  The poll's share spans the whole
// job: each part (the solve, the pass, the sampling that follows a pass cut
// short at its limit or not tried) takes the share of it that its expected
// cost stands for, and `progress` says where the exact part left it.
// `start` is a state the session can be in and has not stopped at.  Throws
// LimitExceeded when the solve is refused, before the work, and Abandoned
// when the caller stopped it (through Pace::poll).
SpinCount exact_length(const Chain& chain, const ChainState& start, const LengthOptions& options);

// The quantiles and the survival of `count` from `sessions` sessions played
// from `start` on random spins (simulate's, with the same seed and options):
// the quantiles with 95% intervals by their order statistics.
void sampled_quantiles(const Chain& chain, const ChainState& start, const std::vector<double>& levels,
                       long long sessions, std::uint64_t seed, const SampleOptions& options, SpinCount& count);

}  // namespace varkel::odds
