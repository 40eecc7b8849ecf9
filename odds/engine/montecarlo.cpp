#include "odds/engine/montecarlo.hpp"

#include <array>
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

}  // namespace

Sampled simulate(const Chain& chain, long long sessions, std::uint64_t seed,
                 const std::function<bool()>& interrupted) {
    return simulate(chain, chain_start(chain), sessions, seed, interrupted, nullptr);
}

Sampled simulate(const Chain& chain, const ChainState& start, long long sessions, std::uint64_t seed,
                 const std::function<bool()>& interrupted, std::vector<long long>* lengths) {
    std::mt19937_64 engine(seed);
    const auto pockets = static_cast<std::uint64_t>(chain.pockets());
    std::array<int, 38> wins_of{};
    for (int pocket = 0; pocket < chain.pockets(); ++pocket) {
        wins_of[static_cast<std::size_t>(pocket)] = chain.wins_of_pocket(pocket);
    }
    Sampled sampled;
    for (long long n = 0; n < sessions; ++n) {
        if (n % 256 == 0 && interrupted && interrupted()) {
            throw Interrupted{};
        }
        Cents balance = start.balance;
        Cents peak = start.peak;
        int step = start.step;
        Stop stop = Stop::none;
        long long spins = 0;
        while ((stop = chain.stop_at(balance, step)) == Stop::none) {
            balance -= chain.stake(step);
            const int wins = wins_of[static_cast<std::size_t>(draw_pocket(engine, pockets))];
            if (wins > 0) {
                balance += chain.payout(step, wins);
            }
            if (wins < 2) {
                ++step;
            } else if (balance >= peak) {
                peak = balance;
                step = 1;
            } else {
                step = chain.step_after_gain_below_peak(peak, balance, step);
            }
            ++spins;
        }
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

}  // namespace varkel::odds
