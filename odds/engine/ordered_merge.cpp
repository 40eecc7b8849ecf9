#include "odds/engine/ordered_merge.hpp"

#include <chrono>

// A C++ library built without threads (MinGW's win32 thread model before
// GCC 13) has no std::thread: there every solve runs on the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define VARKEL_ODDS_THREADS 0
#else
#define VARKEL_ODDS_THREADS 1
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#endif

namespace varkel::odds {
namespace {

using Clock = std::chrono::steady_clock;

Clock::duration interval_of(const Pace& pace) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pace.interval));
}

// The calling thread doing the work itself: it asks the caller between
// blocks and between rows, once an interval has passed.
class CallerCheckpoint final : public Checkpoint {
public:
    CallerCheckpoint(const Pace& pace, OrderedBlocks& work, const std::int64_t& next)
        : pace_(pace), work_(work), next_(next), interval_(interval_of(pace)), due_(Clock::now() + interval_) {}

    void check() override {
        if (!pace_.poll) {
            return;
        }
        const auto now = Clock::now();
        if (now < due_) {
            return;
        }
        due_ = now + interval_;
        if (pace_.poll(work_.share_done(next_))) {
            throw Abandoned{};
        }
    }

private:
    const Pace& pace_;
    OrderedBlocks& work_;
    const std::int64_t& next_;
    const Clock::duration interval_;
    Clock::time_point due_;
};

void run_alone(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
    std::int64_t next = first;
    CallerCheckpoint checkpoint(pace, work, next);
    work.prepare({&checkpoint});
    const std::int64_t run = work.run_length();
    for (std::int64_t a = first; a <= last; a += run) {
        const std::int64_t b = a + run - 1 < last ? a + run - 1 : last;
        std::vector<bool> solved;
        for (std::int64_t p = a; p <= b; ++p) {
            checkpoint.check();
            solved.push_back(run > 1 || work.reached(p));
            if (solved.back()) {
                work.solve(p, 0, static_cast<int>(p - a));
            }
        }
        for (std::int64_t p = a; p <= b; ++p) {
            work.settle(p, 0, static_cast<int>(p - a), solved[static_cast<std::size_t>(p - a)]);
            work.merge(p, 0, static_cast<int>(p - a));
            next = p + 1;
        }
    }
}

#if VARKEL_ODDS_THREADS
class WorkerCheckpoint final : public Checkpoint {
public:
    explicit WorkerCheckpoint(const std::atomic<bool>& stop) : stop_(stop) {}
    void check() override {
        if (stop_.load(std::memory_order_relaxed)) {
            throw Abandoned{};
        }
    }

private:
    const std::atomic<bool>& stop_;
};

void run_together(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
    const int count = pace.threads;
    std::atomic<bool> stop{false};
    std::vector<WorkerCheckpoint> checkpoints(static_cast<std::size_t>(count), WorkerCheckpoint(stop));
    std::vector<Checkpoint*> each;
    for (auto& c : checkpoints) {
        each.push_back(&c);
    }
    work.prepare(each);

    std::mutex mutex;
    std::condition_variable turn;
    std::int64_t next_block = first;
    std::int64_t next_merge = first;
    int running = 0;
    bool stopped_by_caller = false;
    std::exception_ptr failure;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) {
            failure = e;
        }
        stop = true;
        turn.notify_all();
    };
    const std::int64_t run = work.run_length();
    auto worker = [&](int w) {
        try {
            std::vector<bool> solved;
            for (;;) {
                std::int64_t a = 0;
                std::int64_t b = 0;
                solved.clear();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (stop || next_block > last) {
                        break;
                    }
                    a = next_block;
                    b = a + run - 1 < last ? a + run - 1 : last;
                    next_block = b + 1;
                    for (std::int64_t p = a; p <= b; ++p) {
                        solved.push_back(run > 1 || work.reached(p));
                    }
                }
                for (std::int64_t p = a; p <= b; ++p) {
                    if (solved[static_cast<std::size_t>(p - a)]) {
                        work.solve(p, w, static_cast<int>(p - a));
                    }
                }
                for (std::int64_t p = a; p <= b; ++p) {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        turn.wait(lock, [&] { return stop || next_merge == p; });
                        if (stop) {
                            throw Abandoned{};
                        }
                    }
                    work.settle(p, w, static_cast<int>(p - a), solved[static_cast<std::size_t>(p - a)]);
                    std::lock_guard<std::mutex> lock(mutex);
                    if (stop) {
                        throw Abandoned{};
                    }
                    work.merge(p, w, static_cast<int>(p - a));
                    ++next_merge;
                    turn.notify_all();
                }
            }
        } catch (const Abandoned&) {
        } catch (...) {
            fail(std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        turn.notify_all();
    };

    std::vector<std::thread> threads;
    try {
        for (int w = 0; w < count; ++w) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            threads.emplace_back(worker, w);
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;  // the thread that could not start
        }
        fail(std::current_exception());
    }

    // Keep watch: the caller is asked about once an interval, never while
    // the lock is held (it may take its time, and calls back into Python).
    const auto interval = interval_of(pace);
    auto due = Clock::now() + interval;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            turn.wait_until(lock, due);
            if (running == 0) {
                break;
            }
            const auto now = Clock::now();
            if (now < due || stop || !pace.poll) {
                continue;
            }
            due = now + interval;
            const double share = work.share_done(next_merge);
            lock.unlock();
            const bool halt = pace.poll(share);
            lock.lock();
            if (halt && !stop) {
                stop = true;
                stopped_by_caller = true;
                turn.notify_all();
            }
        }
    }
    for (auto& t : threads) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (stopped_by_caller) {
        throw Abandoned{};
    }
}
#endif

}  // namespace

int most_threads() {
#if VARKEL_ODDS_THREADS
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
#else
    return 1;
#endif
}

void run_in_order(OrderedBlocks& work, std::int64_t first, std::int64_t last, const Pace& pace) {
#if VARKEL_ODDS_THREADS
    if (pace.threads > 1) {
        run_together(work, first, last, pace);
        return;
    }
#endif
    run_alone(work, first, last, pace);
}

}  // namespace varkel::odds
