// Workers for the engine's long work.  A C++ library built without threads
// (MinGW's win32 thread model before GCC 13) has no std::thread, and there
// all the work runs on the calling thread (VARKEL_ODDS_THREADS is 0).
#pragma once

#include "odds/engine/pace.hpp"

#include <functional>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define VARKEL_ODDS_THREADS 0
#else
#define VARKEL_ODDS_THREADS 1
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace varkel::odds {

// How many workers this build can run at once (1 where the C++ library has
// no threads), and how many the machine has.
int most_threads();

#if VARKEL_ODDS_THREADS
// A worker's checkpoint: it stops once the crew's `stop` is set.
class StopCheckpoint final : public Checkpoint {
public:
    explicit StopCheckpoint(const std::atomic<bool>& stop) : stop_(stop) {}
    void check() override {
        if (stop_.load(std::memory_order_relaxed)) {
            throw Abandoned{};
        }
    }

private:
    const std::atomic<bool>& stop_;
};

// Workers sharing one piece of work under one lock, watched from the
// calling thread.  The work keeps its shared state under `mutex`, waits on
// `turn` and reads `stop` at its checkpoints.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew();

    std::mutex mutex;
    std::condition_variable turn;
    std::atomic<bool> stop{false};

    // Starts up to `count` workers, worker k running `body(k)` until it
    // returns or throws (Abandoned, once `stop` is set, is no failure).  A
    // thread the system cannot start leaves its share to those that did:
    // returns how many started (with none, the caller does the work alone).
    int start(int count, const std::function<void(int)>& body);

    // On the calling thread, until every worker has ended: asks the pace's
    // poll once its interval has passed since the last poll returned, with
    // `share()` (called under the lock), never with the lock held (it may
    // take its time, and calls back into Python); a poll that answers true
    // sets `stop`.  Then joins the workers and throws Abandoned when the
    // caller stopped the work, which comes first (a worker's failure as the
    // others wound down must not hide why), else the first worker's failure.
    void watch(const Pace& pace, const std::function<double()>& share);

private:
    void fail(std::exception_ptr e);

    int running_ = 0;
    bool stopped_by_caller_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};
#endif

}  // namespace varkel::odds
