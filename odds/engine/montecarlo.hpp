// Sessions played on random spins over the chain's own moves: a check of the
// exact solve by sampling.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace varkel::odds {

struct Sampled {
    long long sessions = 0;
    long long goal = 0;
    long long loss_limit = 0;
    long long table_limit = 0;
    double spins = 0.0;  // all sessions together
};

// A run's spins are counted as it goes, and it is stopped once they pass
// this many times the spins it was let through for: the figure it was let
// through by was short (an estimate), or a few sessions ran far past their
// mean.  A run let through by its expected spins finishes well within it.
inline constexpr double spins_past_expected = 4.0;

struct SampleOptions {
    // The spins the sessions are expected to play, all together, that the
    // caller let the run through for: past spins_past_expected times this
    // the sampling throws LimitExceeded (spins, counted).
    double max_spins = std::numeric_limits<double>::infinity();
    // The spins expected, for the share of the work done (0: by sessions).
    double expected_spins = 0.0;
    // Polled every few thousand spins (and sessions), inside long sessions too.
    Pace pace;
};

// Plays `sessions` sessions from `start` with spins drawn from
// std::mt19937_64 seeded with `seed`; pockets are drawn without bias by
// rejection, so a seed gives the same sessions with every compiler and
// standard library.  With `lengths`, (*lengths)[t] counts the sessions that
// played t spins, the vector as long as the longest needs.
Sampled simulate(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                 const SampleOptions& options, std::vector<long long>* lengths = nullptr);

// Sessions played until `spins` spins in all (the last session cut short
// there): a first look at how long its sessions are, the same for a seed on
// every machine, and how fast the sampler goes on this chain.
struct Pilot {
    double spins = 0.0;
    long long finished = 0;  // sessions played to their end
    double seconds = 0.0;
    double spins_per_second() const { return seconds > 0.0 ? spins / seconds : 0.0; }
};
Pilot pilot(const Chain& chain, const ChainState& start, std::uint64_t seed, double spins);

}  // namespace varkel::odds
