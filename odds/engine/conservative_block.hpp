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

// The most passes a block makes besides those that build its run's
// reference (three to five is the rule): past them it stops, and its
// residual says what it left unaccounted.
inline constexpr long long most_block_passes = 12;
// A reference costs one pass per shortfall that carries mass; one is built
// when the blocks it would serve save more than it costs, about this many
// passes each.
inline constexpr long long passes_saved_per_block = 6;
// So every pass a Conservative solve makes over a block of a run, the
// reference's spread over the run's blocks (it is built once a run, on its
// first, smallest block), is at most this many passes per block: the
// factor by which its work is bounded before it starts.
inline constexpr long long passes_bound = most_block_passes + passes_saved_per_block;

class ConservativeBlock {
public:
    explicit ConservativeBlock(BlockPass& pass) : pass_(pass) {}

    // Solves the block at peak `p` from a unit at `source` until the
    // residual is at most `tolerance`, or most_block_passes passes are
    // made.  `out` holds the figures of the last pass.  `warm`: the block just below was solved last, in the same
    // run: start from its lowered masses (read by shortfall they differ only
    // where paths reach the loss floor) and its reference.  `blocks_left`:
    // the blocks of the run from this one on, which a reference built now
    // would serve.
    void solve(Index p, Source source, double tolerance, bool warm, Index blocks_left, Window& w, BlockOutflow& out);

    double residual() const { return residual_; }
    long long passes() const { return passes_; }

private:
    BlockPass& pass_;
    std::vector<double> lowered_;
    LoweredWorkspace workspace_;
    double residual_ = 0.0;
    long long passes_ = 0;
};

}  // namespace varkel::odds
