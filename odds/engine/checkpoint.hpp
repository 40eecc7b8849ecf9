// How long work asks whether to go on: a worker calls check() between rows
// of a block, and it throws to abandon the work.
#pragma once

namespace varkel::odds {

class Checkpoint {
public:
    virtual void check() = 0;

protected:
    ~Checkpoint() = default;
};

// Thrown by a checkpoint when the work is to stop: the caller stopped it,
// or another worker failed.
struct Abandoned {};

}  // namespace varkel::odds
