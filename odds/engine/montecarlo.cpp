#include "odds/engine/montecarlo.hpp"

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/limits.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <random>

namespace varkel::odds {
namespace {

// A pocket 0 .. n - 1: the draws above the largest multiple of n are thrown
// back, so every pocket is equally likely.
int draw_pocket(std::mt19937_64& engine, std::uint64_t n) {
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % n + 1) % n;
    std::uint64_t draw = engine();
    while (draw > limit) {
        draw = engine();
    }
    return static_cast<int>(draw % n);
}

// Spins (and sessions) between two looks at the caller and the limit: some
// 0.1 ms of sampling, so that neither costs anything measurable.
constexpr long long look_every = 4096;

// One session at a time on the chain's moves, with a look every
// look_every ticks (a spin or a session started).
class Player {
public:
    Player(const Chain& chain, std::uint64_t seed) : chain_(chain), engine_(seed) {
        pockets_ = static_cast<std::uint64_t>(chain.pockets());
        for (int pocket = 0; pocket < chain.pockets(); ++pocket) {
            wins_of_[static_cast<std::size_t>(pocket)] = chain.wins_of_pocket(pocket);
        }
    }

    // Plays a session from `start`; `look(spins so far)` is called at each
    // look and returns false to leave the session unfinished (Stop::none).
    template <typename Look>
    Stop play(const ChainState& start, long long& spins, Look&& look) {
        Cents balance = start.balance;
        Cents peak = start.peak;
        int step = start.step;
        Stop stop = Stop::none;
        spins = 0;
        if (tick() && !look(spins)) {
            return Stop::none;
        }
        while ((stop = chain_.stop_at(balance, step)) == Stop::none) {
            balance -= chain_.stake(step);
            const int wins = wins_of_[static_cast<std::size_t>(draw_pocket(engine_, pockets_))];
            if (wins > 0) {
                balance += chain_.payout(step, wins);
            }
            if (wins < 2) {
                ++step;
            } else if (balance >= peak) {
                peak = balance;
                step = 1;
            } else {
                step = chain_.step_after_gain_below_peak(peak, balance, step);
            }
            ++spins;
            if (tick() && !look(spins)) {
                return Stop::none;
            }
        }
        return stop;
    }

private:
    bool tick() {
        if (++ticks_ < look_every) {
            return false;
        }
        ticks_ = 0;
        return true;
    }

    const Chain& chain_;
    std::mt19937_64 engine_;
    std::uint64_t pockets_ = 37;
    std::array<int, 38> wins_of_{};
    long long ticks_ = 0;
};

}  // namespace

Sampled simulate(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                 const SampleOptions& options, std::vector<long long>* lengths) {
    Player player(chain, seed);
    Sampled sampled;
    const double stop_past = spins_past_expected * options.max_spins;
    double played = 0.0;  // by the sessions before this one, and this one so far
    CallerCheckpoint checkpoint(options.pace, [&] {
        // Short of 1 until the sessions are played: they may take longer.
        const double by_sessions = static_cast<double>(sampled.sessions) / static_cast<double>(sessions);
        const double by_spins = options.expected_spins > 0.0 ? played / options.expected_spins : 0.0;
        return lesser(greater(by_sessions, by_spins), 0.99);
    });
    auto look = [&](long long spins) {
        played = sampled.spins + static_cast<double>(spins);
        if (played > stop_past) {
            throw LimitExceeded{Limit::spins, played, options.max_spins, true};
        }
        checkpoint.check();
        return true;
    };
    for (long long n = 0; n < sessions; ++n) {
        long long spins = 0;
        const Stop stop = player.play(start, spins, look);
        ++sampled.sessions;
        sampled.spins += static_cast<double>(spins);
        if (lengths != nullptr) {
            if (static_cast<std::size_t>(spins) >= lengths->size()) {
                lengths->resize(static_cast<std::size_t>(spins) + 1, 0);
            }
            ++(*lengths)[static_cast<std::size_t>(spins)];
        }
        switch (stop) {
            case Stop::goal: ++sampled.goal; break;
            case Stop::loss_limit: ++sampled.loss_limit; break;
            case Stop::table_limit: ++sampled.table_limit; break;
            case Stop::none: break;
        }
    }
    return sampled;
}

Pilot pilot(const Chain& chain, const ChainState& start, std::uint64_t seed, double spins) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    Player player(chain, seed);
    Pilot result;
    bool short_of = true;
    auto look = [&](long long played) { return short_of = result.spins + static_cast<double>(played) < spins; };
    while (short_of) {
        long long played = 0;
        const Stop stop = player.play(start, played, look);
        result.spins += static_cast<double>(played);
        if (stop != Stop::none) {
            ++result.finished;
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return result;
}

}  // namespace varkel::odds
