/*
 * Paces the polls that let a caller stop long work: `within` rescales the reported share,
 * `workers_for` sizes the crew, and `CallerCheckpoint` turns a true answer into Abandoned.
 */
#include "odds/engine/pace.hpp"

#include <chrono>
#include <cmath>
#include <utility>

namespace varkel::odds {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Pace within(Pace pace, double from, double to) {
    // An empty poll stays empty, since a wrapper around it would pass the test in check() and then
    // throw when called.
    if (pace.poll) {
        pace.poll = [poll = std::move(pace.poll), from, to](double share) { return poll(from + (to - from) * share); };
    }
    return pace;
}

int workers_for(int threads, double seconds, double turns, double per_turn) {
    if (threads <= 1 || !(turns > 0.0 && per_turn > 0.0)) {
        return threads < 1 ? 1 : threads;
    }
    // With 1 s, 100 turns and 0.0001 s per turn this is sqrt(1 / 0.01) = 10, cut to 8 if `threads`
    // is 8.
    const double best = std::round(std::sqrt(seconds / (turns * per_turn)));
    return best >= static_cast<double>(threads) ? threads : best < 1.0 ? 1 : static_cast<int>(best);
}

CallerCheckpoint::CallerCheckpoint(const Pace& pace, std::function<double()> share)
    : poll_(pace.poll), share_(std::move(share)), interval_(pace.interval), due_(steady_seconds() + pace.interval) {}

void CallerCheckpoint::check() {
    if (!poll_ || steady_seconds() < due_) {
        return;
    }
    const bool stop = poll_(share_());
    due_ = steady_seconds() + interval_;
    if (stop) {
        throw Abandoned{};
    }
}

}  // namespace varkel::odds
