// How long work goes and how it stops, one protocol for all of it: the
// solve, the length's pass, sampling and the yardsticks.  The work is given
// a Pace; between pieces of it (a row, a run of spins, some thousands of
// operations) it calls its Checkpoint, which on the calling thread asks the
// caller, once a poll interval has passed, with the share of the work done;
// an answer of true (a signal handler or the progress callback raised)
// throws Abandoned, and the work unwinds.
#pragma once

#include <functional>

namespace varkel::odds {

// Thrown where the work stops because it was told to: its caller's poll
// answered true, or another worker of the same work failed.
struct Abandoned {};

struct Pace {
    // Workers: 1 is the calling thread alone; more are threads of their
    // own, the calling thread only keeping watch.
    int threads = 1;
    // Asked on the calling thread about every `interval` seconds with the
    // share of the work done, rising from 0 to 1; true stops the work.
    std::function<bool(double)> poll;
    // The binding sets it from the interpreter's one polling policy
    // (pyglue/gil.hpp); this is for callers without one.
    double interval = 0.05;
};

// `pace` for a part of some larger work: its share of the part reported as
// the share of the whole from `from` to `to`.
Pace within(Pace pace, double from, double to);

// The workers best suited to work of `seconds` (on one thread) shared out
// turn by turn (blocks merged in order, a season's sessions): each worker
// adds some `per_turn` seconds to every turn (its wake-ups, its turns at the
// shared lock), so that T of them take about seconds / T + turns T per_turn,
// least at T = sqrt(seconds / (turns per_turn)).  Between 1 and `threads`.
int workers_for(int threads, double seconds, double turns, double per_turn);

// A place where long work may be stopped: check() throws Abandoned once it
// is to stop.
class Checkpoint {
public:
    virtual void check() = 0;

protected:
    ~Checkpoint() = default;
};

// The calling thread at the work itself: once `interval` seconds have
// passed since the last poll returned, check() asks `poll` with `share()`.
// The interval counts from the poll's return, so a slow poll (a progress
// callback that takes its time) costs its own time and no more.
class CallerCheckpoint final : public Checkpoint {
public:
    CallerCheckpoint(const Pace& pace, std::function<double()> share);
    void check() override;

private:
    std::function<bool(double)> poll_;
    std::function<double()> share_;
    double interval_;
    double due_;
};

// The seconds of a steady clock, for the polls' intervals.
double steady_seconds();

}  // namespace varkel::odds
