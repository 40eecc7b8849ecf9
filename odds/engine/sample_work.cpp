#include "odds/engine/sample_work.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/montecarlo.hpp"
#include "odds/engine/solver.hpp"

#include <cstdint>
#include <limits>

namespace varkel::odds {
namespace {

// A chain of at most this many states (every pass counted) is solved for
// its expected spins: some 20 ms.
constexpr double solved_states = 5e7;
// The spins played for an estimate (some 0.1 s), or for the sampler's pace:
// a count, not a time, so that a seed gives the same estimate on any
// machine and at any load.
constexpr double estimate_spins = 0x1p22;
constexpr double pace_spins = 0x1p19;

// The bound from the house's edge, or infinity where a step has none.
double edge_bound(const Chain& chain, const ChainState& start) {
    if (chain.last_step() == 0) {
        return 0.0;
    }
    // In cents times pockets: a whole number for every step.
    const Cents least_edge = chain.least_edge();
    if (least_edge <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(start.balance - lesser(start.balance, chain.lowest_balance())) * chain.pockets() /
           static_cast<double>(least_edge);
}

}  // namespace

SessionSpins session_spins(const Chain& chain, const ChainState& start, const Pace& pace, std::uint64_t seed,
                           double sessions, double max_spins) {
    if (chain.stop_at(start.balance, start.step) != Stop::none) {
        return {0.0, SpinsKnown::exact, 0.0};
    }
    if (states_bound(chain, start) <= solved_states) {
        SolveOptions options;
        options.limits.max_states = 4.0 * solved_states;
        options.pace = pace;
        options.start = start;
        try {
            return {solve(chain, options).expected_spins, SpinsKnown::exact, 0.0};
        } catch (const LimitExceeded&) {
            // Its memory, or a Conservative solve's passes: bound it instead.
        }
    }
    const double bound = edge_bound(chain, start);
    if (bound * sessions <= max_spins) {
        return {bound, SpinsKnown::bound, 0.0};
    }
    const Pilot p = pilot(chain, start, seed, estimate_spins);
    const double estimate = p.spins / static_cast<double>(greater(p.finished, 1LL));
    if (bound < estimate) {
        return {bound, SpinsKnown::bound, p.spins_per_second()};
    }
    return {estimate, SpinsKnown::estimate, p.spins_per_second()};
}

double sampler_pace(const Chain& chain, const ChainState& start, std::uint64_t seed) {
    return pilot(chain, start, seed, pace_spins).spins_per_second();
}

}  // namespace varkel::odds
