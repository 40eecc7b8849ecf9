// How many spins sampled sessions will play, known before they are played,
// so that a run too long to finish is refused before it starts.
#pragma once

#include "odds/engine/chain.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/start.hpp"

#include <cstdint>

namespace varkel::odds {

enum class SpinsKnown {
    exact,     // the exact solve's expected spins
    bound,     // a bound from the house's edge: the expectation is at most this
    estimate,  // the mean of the sessions of some spins played first (at least this, where none finished)
};

struct SessionSpins {
    double spins = 0.0;  // per session
    SpinsKnown known = SpinsKnown::exact;
    double spins_per_second = 0.0;  // the sampler's pace, where sessions were played to find the figure
};

// The expected spins of a session from `start`, known well enough to tell
// whether `sessions` of them stay within `max_spins`:
// - where the chain is small enough (some milliseconds of solving), the
//   exact solve's, on `pace`'s threads and with its poll;
// - else, where every step that plays gives the house an edge and the
//   bound it gives stays within the limit, that bound: the expected money
//   lost is the sum of the spins' edges, and it is at most the start less
//   the lowest balance a session can reach, so the expected spins are at
//   most that over the least edge of a spin;
// - else (no edge: a stake that rounds to 0 cents, or rounding that pays
//   back more than the stake; or a bound too loose to tell) the mean of
//   the sessions of some four million spins played first (the same for a
//   seed on any machine), or the bound where it is less.
// Throws Abandoned when the poll stops the solve.
SessionSpins session_spins(const Chain& chain, const ChainState& start, const Pace& pace, std::uint64_t seed,
                           double sessions, double max_spins);

// The sampler's spins a second on this chain, from sessions played for a
// moment.
double sampler_pace(const Chain& chain, const ChainState& start, std::uint64_t seed);

}  // namespace varkel::odds
