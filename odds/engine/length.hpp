// How many spins a session plays: the distribution of the count, exact from
// a pass over the chain spin by spin, or from sampled sessions beyond the
// pass's work limit.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace varkel::odds {

// A figure and the range it lies in: for the exact pass a bound (the pass's
// rounding and the tail it did not follow), for sampled sessions a 95%
// confidence interval.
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

struct SpinCount {
    bool exact = false;
    Ranged mean;
    Ranged deviation;                     // the standard deviation
    std::vector<SpinQuantile> quantiles;  // in the order asked for
    // P(spins > t) for t = 0, 1, ...: up to the spin at which the pass
    // stopped, or up to the longest sampled session (where it is 0).
    std::vector<double> survival;
    double states = 0.0;     // exact: the states the pass held
    long long sessions = 0;  // sampled
};

// The most states the pass holds: two doubles each, 160 MB at most.
inline constexpr double max_pass_states = 1e7;

// The states the pass holds from `start`: every state of the blocks of
// equal peak from the start's up to the goal line, known before it starts.
// A count above `cap` may stop early, at some number above it.
double length_states(const Chain& chain, const ChainState& start, double cap);

// The exact distribution of the spins played from `start`, or nothing when
// the pass would take more than `max_work` state-spins (states x spins) or
// hold more than max_pass_states states.  The states are counted before the
// pass starts, the spins as it goes.
// `levels` lie strictly between 0 and 1.  `interrupted` is asked now and then.
std::optional<SpinCount> exact_spin_count(const Chain& chain, const ChainState& start,
                                          const std::vector<double>& levels, double max_work,
                                          const std::function<bool()>& interrupted);

// The same figures from `sessions` sessions played from `start` on random
// spins (simulate's, with the same seed and options).
SpinCount sampled_spin_count(const Chain& chain, const ChainState& start, const std::vector<double>& levels,
                             long long sessions, std::uint64_t seed, const SampleOptions& options);

}  // namespace varkel::odds
