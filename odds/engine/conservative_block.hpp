// A Conservative block.  A gain below the peak may lower the step, which
// leads back to earlier rows: the block has cycles.  But a lowered step
// depends only on the shortfall, so every lowering lands on one state per
// balance, and those masses are the block's only unknowns: with them given,
// one pass in plain order gives everything, and the lowered mass that pass
// carries.  The block is solved for them, pass after pass, until the mass
// its last pass lowered differs from the mass it started from by at most
// the tolerance (L1, per unit entering): that difference is what the
// figures leave unaccounted, so it bounds their error.
#pragma once

#include "odds/engine/block_pass.hpp"

#include <vector>

namespace varkel::odds {

class ConservativeBlock {
public:
    explicit ConservativeBlock(BlockPass& pass) : pass_(pass) {}

    // Solves the block at peak `p` from a unit at `source` until the
    // residual is at most `tolerance`, or `max_work` states have been
    // visited (then throws LimitExceeded).  `out` holds the figures of the
    // last pass.  `warm`: start from the lowered masses of the block solved
    // before (the one just below, in the same run), read by shortfall; they
    // differ only where paths reach the loss floor.
    void solve(Index p, Source source, double tolerance, double max_work, bool warm, Window& w, BlockOutflow& out);
    // Goes on with the same block to a smaller tolerance.
    void refine(double tolerance, double max_work, Window& w, BlockOutflow& out);

    double residual() const { return residual_; }
    long long passes() const { return passes_; }
    double work() const { return work_; }

private:
    void iterate(double tolerance, double max_work, Window& w, BlockOutflow& out);

    BlockPass& pass_;
    Index p_ = 0;
    Source source_{0, 1};
    std::vector<double> lowered_, next_;
    double residual_ = 0.0;
    long long passes_ = 0;
    double work_ = 0.0;
};

}  // namespace varkel::odds
