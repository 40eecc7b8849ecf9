#include "odds/engine/threads.hpp"

#include <chrono>
#include <utility>

#if VARKEL_ODDS_THREADS
#include <system_error>
#endif

namespace varkel::odds {
namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CallerCheckpoint::CallerCheckpoint(double interval, std::function<bool(double)> poll, std::function<double()> share)
    : poll_(std::move(poll)), share_(std::move(share)), interval_(interval), due_(seconds_now() + interval) {}

void CallerCheckpoint::check() {
    if (!poll_) {
        return;
    }
    const double now = seconds_now();
    if (now < due_) {
        return;
    }
    due_ = now + interval_;
    if (poll_(share_())) {
        throw Abandoned{};
    }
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
            std::lock_guard<std::mutex> lock(mutex);
            --running_;  // the thread that could not start
            break;
        }
    }
    return static_cast<int>(threads_.size());
}

void Crew::watch(double interval, const std::function<bool(double)>& poll, const std::function<double()>& share) {
    using Clock = std::chrono::steady_clock;
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    auto due = Clock::now() + every;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running_ > 0) {
            turn.wait_until(lock, due);
            if (running_ == 0) {
                break;
            }
            const auto now = Clock::now();
            if (now < due || stop || !poll) {
                continue;
            }
            due = now + every;
            const double done = share();
            lock.unlock();
            const bool halt = poll(done);
            lock.lock();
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
