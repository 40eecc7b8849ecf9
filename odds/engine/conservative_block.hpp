// A Conservative block.  A gain below the peak may lower the step, which
// leads back to earlier rows: the block has cycles.  But a lowered step
// depends only on the shortfall, so every lowering lands on one state per
// balance, and the masses arriving there are the block's only unknowns:
// with them given, one pass in plain order gives everything, and the
// lowered mass that pass carries.  solve_lowered (lowered.hpp) finds the
// masses for which a pass gives back what it was given, to within the
// tolerance (L1, per unit entering): that difference is what the figures
// leave unaccounted, so it bounds their error.  Its last pass is at the
// masses it returns, so the figures the pass leaves are those of the answer.
#pragma once

#include "odds/engine/block_pass.hpp"
#include "odds/engine/lowered.hpp"

#include <vector>

namespace varkel::odds {

class ConservativeBlock {
public:
    explicit ConservativeBlock(BlockPass& pass) : pass_(pass) {}

    // Solves the block at peak `p` from a unit at `source` until the
    // residual is at most `tolerance`, or `max_work` states have been
    // visited (then throws LimitExceeded).  `out` holds the figures of the
    // last pass.  `warm`: the block just below was solved last, in the same
    // run: start from its lowered masses (read by shortfall they differ only
    // where paths reach the loss floor) and its reference.  `blocks_left`:
    // the blocks of the run from this one on, which a reference built now
    // would serve.  With `timed` the time channel is solved as well, after
    // the masses: its lowered twins solve the same equations (the same
    // reference serves) with what the masses carry forward as their source,
    // to `tolerance` times the block's expected spins (their scale); the
    // last pass is then at both answers, and out.residual_time is its
    // residual.
    void solve(Index p, Source source, double tolerance, double max_work, bool warm, Index blocks_left, Window& w,
               BlockOutflow& out, bool timed = false);

    double residual() const { return residual_; }
    long long passes() const { return passes_; }

private:
    BlockPass& pass_;
    std::vector<double> lowered_;
    std::vector<double> lowered_time_;
    std::vector<double> spilled_;  // the masses the time channel's passes lower, not wanted
    LoweredWorkspace workspace_;
    double residual_ = 0.0;
    long long passes_ = 0;
};

}  // namespace varkel::odds
