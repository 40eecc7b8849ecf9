// The watch a long piece of work keeps on the calling thread: the work runs
// without the interpreter's lock, which is taken back now and then only to
// run the signal handlers (Ctrl-C) and to report progress, once a poll
// interval has passed.
#pragma once

#include "odds/engine/pace.hpp"
#include "pyglue/gil.hpp"

#include <utility>

namespace varkel::odds::binding {

class Watch {
public:
    // `progress`: a callable or nullptr.  `release`: work too small keeps
    // the lock (handing it over would cost more than it frees).
    Watch(PyObject* progress, bool release) : gil_(release), progress_(progress) {}

    // True when the work is to stop: a signal handler raised, or the
    // progress callback did; the exception stays set for the caller.
    bool poll(double share) {
        return gil_.with_lock([&] { return PyErr_CheckSignals() < 0 || !report(share); });
    }
    // Takes the lock back for good.
    void hold() { gil_.hold(); }
    // Calls the progress callback with the share done, the lock held;
    // false when it raised.
    bool report(double share);
    // The work is done: the lock taken back and the progress at 1.0.
    void finish();
    // The pace of work watched by this, on `threads` workers: polled on the
    // calling thread once a poll interval has passed, its share of the
    // work reported as the part of the progress from `from` to 1.
    Pace pace(int threads, double from = 0.0) {
        Pace p;
        p.threads = threads;
        p.interval = pyglue::poll_seconds;
        p.poll = [this](double share) { return poll(share); };
        return within(std::move(p), from, 1.0);
    }

private:
    pyglue::WithoutGil gil_;
    PyObject* progress_;
};

}  // namespace varkel::odds::binding
