// The chance of a session lasting each number of spins, exactly, by moving
// the probability over the chain's states forward one spin at a time until
// the chance of at most t spins settles above the largest level asked for.
//
// The blocks of equal peak are kept as in the solve, each a stack of rows
// (one per step, balances from the row's fits threshold to the peak), and a
// worker moves one block at a time over a run of spins, its rows in cache.
// The mass only leaves a block upwards (a gain to a new peak), so the
// blocks go in bands, and a band takes a run once the band below it has
// taken that run and it has taken the run before: whatever a block adds to
// a higher block's entry or to a spin's ended mass comes after what every
// block below it added, and the sums are made in the same order on any
// number of threads.  Between runs a block's mass is kept packed, its rows'
// live stretches only.
#pragma once

#include "odds/engine/geometry.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/start.hpp"

#include <vector>

namespace varkel::odds {

struct SpinPassOptions {
    // The pass runs until P(spins <= t) is known to be at least this.
    double until = 0.5;
    // A guess of the spin at which it is (0: none): the runs are planned to
    // end there, and go on in short ones.
    double expected_end = 0.0;
    // Work: the states moved, spin by spin; past it the pass stops unfinished.
    double max_work = 0.0;
    // The pass's share of the work done is how far it is to its end, either
    // end: the level settled, or its work at max_work, where what the caller
    // does next (sampling) takes the rest of its progress: the limit stands
    // for this share of the whole.
    double limit_share = 1.0;
    Pace pace;
};

// By spins played, t = 0, 1, ... up to where the pass stopped.
struct SpinPassResult {
    bool finished = false;        // false: it stopped past max_work
    std::vector<double> at_most;  // P(spins <= t) of the mass followed (a running compensated sum)
    std::vector<double> survival; // the mass followed that plays more than t spins
    // A bound on the mass dropped (below spin_negligible at a state) by spin t:
    // it may end at any spin after it was dropped.
    std::vector<double> dropped;
    double work = 0.0;   // states moved, all spins counted
    double held = 0.0;   // the most states moved in one spin
    double share = 0.0;  // the share of the work done last reported
};

// The relative error that the rounding can leave in at_most[t] (and in
// survival[t]): a few roundings per spin, each carried forward, never grown.
double spin_pass_rounding(long long t);

// The bytes the pass can hold: every state of the blocks from `first` up,
// once, and each worker's two copies of the widest block.
double spin_pass_memory(const Geometry& g, Index first, int threads);

// Runs the pass from `start`, a state that plays (see Chain::stop_at).
// Throws Abandoned when the caller stops it.
SpinPassResult run_spin_pass(const Geometry& g, const ChainState& start, const SpinPassOptions& options);

}  // namespace varkel::odds
