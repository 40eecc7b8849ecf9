/*
 * Runs work on several threads while the calling thread waits, polls and reports the outcome.
 * Workers are started first and then watched: a count of those still running, kept under the
 * mutex, tells the watcher when to join them. A worker's exception is stored and raises the stop
 * flag, so the others can wind down before it is rethrown to the caller.
 */
#include "odds/engine/threads.hpp"

#if VARKEL_ODDS_THREADS
#include <chrono>
#include <system_error>
#endif

namespace varkel::odds {

int most_threads() {
#if VARKEL_ODDS_THREADS
    const unsigned n = std::thread::hardware_concurrency();
    // The library may answer 0 when it cannot tell.
    return n > 0 ? static_cast<int>(n) : 1;
#else
    return 1;
#endif
}

#if VARKEL_ODDS_THREADS

Crew::~Crew() {
    // Only when the caller leaves by an exception of its own, before watch().
    stop = true;
    turn.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void Crew::fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure_) {
        failure_ = e;
    }
    stop = true;
    turn.notify_all();
}

int Crew::start(int count, const std::function<void(int)>& body) {
    for (int k = 0; k < count; ++k) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Counted before the thread exists, so a worker that ends at once cannot take the
            // count below zero.
            ++running_;
        }
        try {
            threads_.emplace_back([this, body, k] {
                try {
                    body(k);
                } catch (const Abandoned&) {
                } catch (...) {
                    fail(std::current_exception());
                }
                std::lock_guard<std::mutex> lock(mutex);
                --running_;
                turn.notify_all();
            });
        } catch (const std::system_error&) {
            // With a count of 4 and the third launch failing, the count returns from 3 to 2 and 2
            // is returned.
            std::lock_guard<std::mutex> lock(mutex);
            --running_;  // the thread that could not start
            break;
        }
    }
    return static_cast<int>(threads_.size());
}

void Crew::watch(const Pace& pace, const std::function<double()>& share) {
    using Clock = std::chrono::steady_clock;
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pace.interval));
    auto due = Clock::now() + every;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running_ > 0) {
            turn.wait_until(lock, due);
            if (running_ == 0) {
                break;
            }
            if (Clock::now() < due || stop || !pace.poll) {
                continue;
            }
            const double done = share();
            lock.unlock();
            const bool halt = pace.poll(done);
            due = Clock::now() + every;
            lock.lock();
            // If a worker failed during the poll, stop is already set and its failure is what gets
            // thrown.
            if (halt && !stop) {
                stop = true;
                stopped_by_caller_ = true;
                turn.notify_all();
            }
        }
    }
    for (auto& t : threads_) {
        t.join();
    }
    threads_.clear();
    if (stopped_by_caller_) {
        throw Abandoned{};
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

#endif

}  // namespace varkel::odds
