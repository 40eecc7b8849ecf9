// Sessions played on random spins over the chain's own moves: a check of the
// exact solve by sampling.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace varkel::odds {

// Thrown when `interrupted` answered true; the sampling is abandoned.
struct Interrupted {};

struct Sampled {
    long long sessions = 0;
    long long goal = 0;
    long long loss_limit = 0;
    long long table_limit = 0;
    double spins = 0.0;  // all sessions together
};

// Plays `sessions` sessions with spins drawn from std::mt19937_64 seeded with
// `seed`; pockets are drawn without bias by rejection, so a seed gives the
// same sessions with every compiler and standard library.  `interrupted` is
// asked every few sessions.
Sampled simulate(const Chain& chain, long long sessions, std::uint64_t seed,
                 const std::function<bool()>& interrupted);

// The same sessions, each played from `start` rather than the chain's start
// (the same spins for the same seed).  With `lengths`, (*lengths)[t] counts
// the sessions that played t spins, the vector as long as the longest needs.
Sampled simulate(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                 const std::function<bool()>& interrupted, std::vector<long long>* lengths);

}  // namespace varkel::odds
