#include "odds/engine/length.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/costs.hpp"
#include "odds/engine/geometry.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/solver.hpp"
#include "odds/engine/spin_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace varkel::odds {
namespace {

// The states the pass moves per state of the solve and spin, about (0.6 to
// 0.75 measured): the pass is tried where this many state-spins fit its limit.
constexpr double pass_fill = 0.7;
// The solved tail goes on until it holds this little.
constexpr double tail_end = 1e-7;
// Below this many states (with their passes) the parts of the progress are
// not planned, the whole job taking well under a second: the solve stands
// for a tenth of it.
constexpr double planned_from = 1e7;
constexpr double unplanned_solve_part = 0.1;
// The spins of sessions played to plan the parts of the progress by (some
// 20 ms): the mean the parts' costs are guessed from.
constexpr double planning_spins = 0x1p20;

// The least z with P(N <= z) >= q for a standard normal N, closely enough
// to plan by.
double normal_quantile(double q) {
    double low = -40.0;
    double high = 40.0;
    for (int k = 0; k < 100; ++k) {
        const double middle = (low + high) / 2.0;
        (0.5 * std::erfc(-middle / std::sqrt(2.0)) < q ? low : high) = middle;
    }
    return high;
}

SpinCount stopped_at_once(const std::vector<double>& levels) {
    // The session has stopped: it plays no spin.
    SpinCount count;
    count.quantiles_exact = true;
    count.survival.assign(1, 0.0);
    count.survival_exact = 1;
    for (double level : levels) {
        count.quantiles.push_back({level, 0, 0, 0});
    }
    return count;
}

// The mean and the standard deviation of the solve, with their bounds.
void exact_moments(const Odds& odds, SpinCount& count) {
    const double mean = odds.expected_spins;
    const double mean_error = odds.spins_error_bound;
    const double second = odds.expected_spins_squared;
    const double second_error = odds.spins_squared_error_bound;
    count.mean = {mean, mean - mean_error, mean + mean_error};
    // The difference loses what the rounding of its two terms holds.
    const double cancelled = 4.0 * unit_roundoff * second;
    const double variance = second - mean * mean;
    const double least = (second - second_error) - (mean + mean_error) * (mean + mean_error) - cancelled;
    const double below = greater(mean - mean_error, 0.0);
    const double most = (second + second_error) - below * below + cancelled;
    auto root = [](double v) { return std::sqrt(greater(v, 0.0)); };
    count.deviation = {root(variance), root(least), root(most)};
}

// From the pass: each quantile with the spins its bounds leave open, the
// survival curve, and past it the solved tail.
void exact_quantiles(const SpinPassResult& pass, const std::vector<double>& levels, double mean, SpinCount& count) {
    const auto last = static_cast<long long>(pass.at_most.size()) - 1;
    for (double level : levels) {
        SpinQuantile q{level, -1, -1, -1};
        for (long long t = 0; t <= last && q.high < 0; ++t) {
            const double at_most = pass.at_most[static_cast<std::size_t>(t)];
            const double r = spin_pass_rounding(t);
            // What was dropped by spin t may have ended by then, or not.
            if (q.low < 0 && at_most * (1.0 + r) + pass.dropped[static_cast<std::size_t>(t)] >= level) {
                q.low = t;
            }
            if (q.spins < 0 && at_most >= level) {
                q.spins = t;
            }
            if (at_most * (1.0 - r) >= level) {
                q.high = t;
            }
        }
        // Every session followed has ended and the level lies within what
        // was dropped: the last spin bounds it.
        q.low = q.low < 0 ? last : q.low;
        q.spins = q.spins < 0 ? last : q.spins;
        q.high = q.high < 0 ? last : q.high;
        count.quantiles.push_back(q);
    }
    count.quantiles_exact = true;
    count.survival = pass.survival;
    count.survival_exact = count.survival.size();
    count.states = pass.held;
    count.state_spins = pass.work;
    const double left = count.survival.back();
    if (left == 0.0) {
        return;
    }
    // Past the pass: geometric, holding what the exact mean leaves for the
    // spins from there on (the mean is the sum of the curve).
    count.tail = Tail::solved;
    double before = 0.0;
    for (std::size_t t = 0; t + 1 < count.survival.size(); ++t) {
        before += count.survival[t];
    }
    const double rest = mean - before;
    const double ratio = rest > left ? 1.0 - left / rest : 0.0;
    const std::size_t longest = 4 * count.survival.size() + 100;
    for (double s = left * ratio; s >= tail_end && count.survival.size() < longest; s *= ratio) {
        count.survival.push_back(s);
    }
}

}  // namespace

void sampled_quantiles(const Chain& chain, const ChainState& start, const std::vector<double>& levels,
                       long long sessions, std::uint64_t seed, const SampleOptions& options, SpinCount& count) {
    std::vector<long long> lengths;
    simulate(chain, start, sessions, seed, options, &lengths);
    const double n = static_cast<double>(sessions);
    count.sessions = sessions;
    count.quantiles_exact = false;
    std::vector<long long> at_most(lengths.size(), 0);  // sessions of t spins or fewer
    long long running = 0;
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        running += lengths[t];
        at_most[t] = running;
    }
    // The r-th shortest session's spins, r from 1.
    auto ranked = [&](double r) {
        const auto rank = static_cast<long long>(std::clamp(r, 1.0, n));
        return static_cast<long long>(std::lower_bound(at_most.begin(), at_most.end(), rank) - at_most.begin());
    };
    constexpr double z = 1.96;
    for (double level : levels) {
        // The order statistics whose ranks bound the quantile's rank with 95%
        // confidence, by the normal approximation of the binomial count.
        const double centre = n * level;
        const double spread = z * std::sqrt(n * level * (1.0 - level));
        count.quantiles.push_back({level, ranked(std::ceil(centre)), ranked(std::floor(centre - spread)),
                                   ranked(std::ceil(centre + spread) + 1.0)});
    }
    count.survival.reserve(lengths.size());
    for (std::size_t t = 0; t < lengths.size(); ++t) {
        count.survival.push_back(static_cast<double>(sessions - at_most[t]) / n);
    }
    count.survival_exact = 0;
    count.tail = Tail::sampled;
}

namespace {

// Whether the pass is tried, for these figures of the solve: where its work
// (about pass_fill of the states for each spin up to `reach`) and its
// memory fit.
bool pass_fits(double states, double reach, double memory, const LengthOptions& options) {
    return options.max_work > 0.0 && pass_fill * states * reach <= options.max_work &&
           memory <= options.limits.max_memory;
}

// The seconds of the sampling that follows a pass not tried or cut short.
double sampling_seconds(const LengthOptions& options, double mean) {
    return static_cast<double>(options.sessions) * mean * costs::sampled_spin;
}

// The share of the whole job's progress the solve stands for: its cost
// beside what follows it, the pass or the sampling, guessed before the
// solve from sessions played for a moment (their mean, and a deviation
// as large, as the lengths of sessions that end by chance have).
double solve_part(const Geometry& g, const ChainState& start, const LengthOptions& options, double until,
                  double memory) {
    const double bound = states_bound(g, start, true);
    if (bound < planned_from) {
        return unplanned_solve_part;
    }
    const double threads = static_cast<double>(greater(options.pace.threads, 1));
    const double solve_seconds = bound * costs::timed_solve_state / threads;
    const Pilot p = pilot(g.chain(), start, options.seed, planning_spins);
    const double mean = p.spins / static_cast<double>(greater(p.finished, 1LL));
    const double reach = greater(mean * (1.0 + normal_quantile(until)), 1.0);
    const double states = states_bound(g, start);
    const double after = pass_fits(states, reach, memory, options)
                             ? pass_fill * states * reach * costs::pass_state_spin / threads
                             : sampling_seconds(options, mean);
    return solve_seconds / (solve_seconds + after);
}

}  // namespace

SpinCount exact_length(const Chain& chain, const ChainState& start, const LengthOptions& options) {
    const std::vector<double>& levels = options.levels;
    if (stopped_at(chain, start)) {
        return stopped_at_once(levels);
    }
    const Pace& pace = options.pace;
    const double until = levels.empty() ? 0.5 : *std::max_element(levels.begin(), levels.end());
    double memory = 0.0;
    double solved = 0.0;
    {
        // Planned on a geometry of its own, let go before the solve makes
        // its own: the solve's memory check counts one.
        const Geometry planned(chain);
        memory = spin_pass_memory(planned, planned.index_of(start.peak), pace.threads);
        solved = pace.poll ? solve_part(planned, start, options, until, memory) : 0.0;
    }

    SolveOptions solve_options;
    solve_options.limits = options.limits;
    solve_options.pace = within(pace, 0.0, solved);
    solve_options.start = start;
    solve_options.moments = true;
    const Odds odds = solve(chain, solve_options);

    SpinCount count;
    exact_moments(odds, count);
    count.progress = solved;
    const double mean = count.mean.value;
    const double spread = count.deviation.value;

    // The pass, where its work and memory fit: it runs until the largest
    // level is settled, about where a normal law of the exact mean and
    // deviation puts it (the runs are planned a little short of that).
    const double z = normal_quantile(until);
    const double reach = greater(mean + z * spread, 1.0);
    if (pass_fits(odds.states, reach, memory, options)) {
        SpinPassOptions pass_options;
        pass_options.until = until;
        pass_options.expected_end = greater(mean + z * spread * (z > 0.0 ? 0.9 : 1.1), 0.0);
        pass_options.max_work = options.max_work;
        // Should the pass be cut short at its limit, the sampling follows:
        // the limit's share of the rest is what its work stands for beside
        // the sampling's.
        const double threads = static_cast<double>(greater(pace.threads, 1));
        const double pass_seconds = options.max_work * costs::pass_state_spin / threads;
        pass_options.limit_share = pass_seconds / (pass_seconds + sampling_seconds(options, mean));
        pass_options.pace = within(pace, solved, 1.0);
        const SpinPassResult pass = run_spin_pass(Geometry(chain), start, pass_options);
        if (pass.finished) {
            exact_quantiles(pass, levels, mean, count);
            return count;
        }
        count.progress = solved + (1.0 - solved) * pass.share;
    }

    // The quantiles are left to the sampled sessions; the mean and the
    // deviation stay exact.
    return count;
}

}  // namespace varkel::odds
