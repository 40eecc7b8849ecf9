// Blocks solved on several threads and merged in ascending order.  Mass
// only flows to higher peaks, and a block is solved per unit entering it,
// so any block can be solved before the blocks below it are merged; the
// merge, which scales a block by what enters it and passes its flows on, is
// the one step taken in order, under a lock.  A solved block waits in its
// place of a pool (block p in place p mod the pool's size) until every
// block below it is merged, and whichever worker finds the next block
// waiting merges it and those after it: no worker waits for its turn unless
// it runs a whole pool ahead.  Each worker touches only its own workspace
// and the merges add in the same order whatever the threads, so every
// thread count gives the same bits.
#pragma once

#include "odds/engine/pace.hpp"

#include <cstdint>
#include <vector>

namespace varkel::odds {

class OrderedBlocks {
public:
    // Before the work: one checkpoint per worker, for its long passes, and
    // the places a solved block waits in until it is merged.
    virtual void prepare(const std::vector<Checkpoint*>& checkpoints, std::int64_t slots) = 0;
    // How many blocks in a row a worker takes at a time: it solves them one
    // after another (a block may start from the one before it).  The runs
    // are the same for any thread count.
    virtual std::int64_t run_length() const = 0;
    // Under the lock: whether block `p` is known to be reached enough to be
    // solved (what enters a block only grows as the blocks below it merge).
    // Asked only of runs of one block: a longer run is solved whole.
    virtual bool reached(std::int64_t p) = 0;
    // On worker `worker`, without the lock: solves block `p` into place `slot`.
    virtual void solve(std::int64_t p, int worker, std::int64_t slot) = 0;
    // On worker `worker`, without the lock, once every block below `p` is
    // merged, so that what enters it is final: what is left to do before
    // merging it (`solved` says whether solve() ran).
    virtual void settle(std::int64_t p, int worker, std::int64_t slot, bool solved) = 0;
    // Under the lock, in ascending order; frees the slot.
    virtual void merge(std::int64_t p, std::int64_t slot) = 0;
    // Under the lock: the share of the work done once the blocks below `next` are merged.
    virtual double share_done(std::int64_t next) = 0;

protected:
    ~OrderedBlocks() = default;
};

// Solves and merges the blocks first .. last.  Rethrows the first failure
// of any worker.
void run_in_order(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace);

}  // namespace varkel::odds
