// Sessions played on random spins over the chain's own moves: a check of the
// exact solve by sampling.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/limits.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>
#include <functional>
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

struct SampleOptions {
    // Spins, all sessions together: past this the sampling throws
    // LimitExceeded (work, counted).  The caller refuses a run whose
    // expected spins pass it before it starts; this catches the rest.
    double max_spins = std::numeric_limits<double>::infinity();
    // Asked every few thousand spins (and sessions), inside long sessions
    // too: it should answer at once unless its poll interval has passed.
    std::function<bool()> interrupted;
};

// Plays `sessions` sessions from `start` with spins drawn from
// std::mt19937_64 seeded with `seed`; pockets are drawn without bias by
// rejection, so a seed gives the same sessions with every compiler and
// standard library.  With `lengths`, (*lengths)[t] counts the sessions that
// played t spins, the vector as long as the longest needs.
Sampled simulate(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                 const SampleOptions& options, std::vector<long long>* lengths = nullptr);

// Sessions played for about `seconds` (spins of a session not finished by
// then included): how fast the sampler goes on this chain, and a first
// look at how long its sessions are.
struct Pilot {
    double spins = 0.0;
    long long finished = 0;  // sessions played to their end
    double seconds = 0.0;
    double spins_per_second() const { return seconds > 0.0 ? spins / seconds : 0.0; }
};
Pilot pilot(const Chain& chain, const ChainState& start, std::uint64_t seed, double seconds);

}  // namespace varkel::odds
