// One pass over a block of equal peak, per unit of probability entering it:
// steps ascending, balances ascending, so that every state comes after all
// the states that lead to it, except the block's entry (a gain back to the
// peak) and, in Conservative mode, the states a lowered step leads to.  The
// pass counts the first as `returned` and collects the second by shortfall;
// plain mode needs no more, Conservative mode iterates on them.
#pragma once

#include "odds/engine/geometry.hpp"
#include "odds/engine/pace.hpp"
#include "odds/engine/row_kernels.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varkel::odds {


// A worker's arrays over a window of balance places, moved with the block
// it solves.  Every array is zero outside the ranges in use, so that a row
// may read a little beyond its live states and a new block starts clean.
// The rows' time-weighted twins are held only once asked for.
class Window {
public:
    enum Array { row_a, row_b, ends, time_a, time_b, count };

    explicit Window(bool timed = false) : arrays_(timed ? count : time_a) {}

    // Starts a block: addresses places low .. high - 1 (the arrays must be zero).
    void place(Index low, Index high);
    // Widens the window to hold places low .. high - 1, keeping what it holds.
    void cover(Index low, Index high);
    double* at(Array a, Index i) { return data_[a].data() + (i - base_); }
    Index base() const { return base_; }
    Index top() const { return base_ + static_cast<Index>(capacity_); }

private:
    int arrays_;
    Index base_ = 0;
    std::size_t capacity_ = 0;
    std::array<std::vector<double>, count> data_;
};

// Where the mass of one block goes, per unit entering it (or per unit
// starting at a state inside it).
struct BlockOutflow {
    // Ends by final balance at places ends_lo .. ends_hi: while a pass runs,
    // in the window's `ends` array; once kept, in `ends`.
    Index ends_lo = INT64_MAX;
    Index ends_hi = INT64_MIN;
    std::vector<double> ends;
    std::array<double, 4> stops{};  // by Stop
    double ended_inside = 0.0;      // ends whose best balance is this block's peak
    std::vector<double> entries;    // [k]: entering the block k places higher
    std::vector<double> ended_at;   // [k]: ending at a new peak k places higher, below the goal
    double returned = 0.0;          // back to the block's entry
    double spins = 0.0;             // expected spins
    // With the time channel (see BlockPass::run): the same flows weighted by
    // the spins played since the unit entered, at the spin they happen.
    std::vector<double> entries_time;
    double returned_time = 0.0;
    double spins_time = 0.0;        // the sum over the states of their visits times the spin of each
    double residual_time = 0.0;     // Conservative mode: the time channel's residual
    double staked = 0.0;            // expected money staked
    double lost = 0.0;              // expected money lost: each spin's stake less its expected payout
    double states = 0.0;            // states followed
    double neglected = 0.0;         // at most the visits of the states not followed
    // The rounding of long sums: the sum over them of (terms x total); times
    // the unit roundoff it bounds their error.
    double sum_terms = 0.0;
    double residual = 0.0;          // Conservative mode: what the block's solve left unaccounted
    long long passes = 0;           // passes over the block

    // Empties the figures (and the ends, in `window`) for another pass.
    void reset(Window& window);
    // Takes the ends out of the window into `ends`, leaving it clean for
    // the next block.
    void keep_ends(Window& window);
    // The ends kept at place i (ends_lo <= i <= ends_hi).
    double end_at(Index i) const { return ends[static_cast<std::size_t>(i - ends_lo)]; }
    // Empties the figures of a block whose ends are kept.
    void clear();
};

// The time channel of a pass: with w(x) the sum over the spins t at which a
// unit entering at spin 0 is at state x of t times the chance, w solves the
// visits' equations with what the visits carry forward as its source (each
// visit's successors inherit its spin + 1), so E[T^2] = sum of 2 w + v.  In
// Conservative mode the lowered masses have time-weighted twins: `in` holds
// those starting (null: none), `out` gathers those the pass lowers.
struct TimedLowered {
    const double* in = nullptr;
    double* out = nullptr;
};

// The state a pass starts from: the block's entry (the peak at step 1) or
// any state of the block.
struct Source {
    Index place;
    int step;
};

class BlockPass {
public:
    BlockPass(const Geometry& geometry, Checkpoint& checkpoint) : g_(geometry), checkpoint_(checkpoint) {}

    // One pass over the block at peak `p` from a unit at `source`.  In
    // Conservative mode `lowered_in` holds the mass starting at the states a
    // lowering leads to, by shortfall (slot k: k + 1 places below the peak),
    // and the mass that lowerings carry is added to `lowered_out` (same
    // layout), `lowered` slots each; both are null in plain mode.  The
    // figures go to `out`, which must be reset.  With `timed` (and a window
    // made for it) the time channel runs beside the visits.
    void run(Index p, Source source, const double* lowered_in, double* lowered_out, Index lowered, Window& w,
             BlockOutflow& out, const TimedLowered* timed = nullptr);

    // The most places a lowering can land below the peak: the slots of the
    // lowered masses.
    Index lowered_span(Index p) const;

private:
    const Geometry& g_;
    Checkpoint& checkpoint_;
    Index depth_hint_ = 64;  // how far below the peak the last block's rows reached
};

}  // namespace varkel::odds
