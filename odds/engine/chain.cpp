#include "odds/engine/chain.hpp"

#include "odds/engine/arithmetic.hpp"
#include "rules/game.hpp"

#include <algorithm>
#include <cstdint>

namespace varkel::odds {
namespace {

// The simulator always plays spin 1, whose chances are low, even and red.
constexpr auto bet_set = rules::BetSet::low_even_red;

}  // namespace

Chain::Chain(const Lines& lines) : lines_(lines), last_step_(lines.require_last_step()) {
    pockets_ = lines.settings().double_zero ? 38 : 37;
    for (int pocket = 0; pocket < pockets_; ++pocket) {
        ++win_pockets_[static_cast<std::size_t>(wins_of_pocket(pocket))];
    }
    for (std::size_t w = 0; w < 4; ++w) {
        probability_[w] = static_cast<double>(win_pockets_[w]) / pockets_;
    }
    // Steps 1 .. last_step() + 1: at the last, every balance below the goal
    // line stops.
    prices_.reserve(static_cast<std::size_t>(last_step_) + 2);
    prices_.emplace_back();
    for (int step = 1; step <= last_step_ + 1; ++step) {
        prices_.push_back(lines.price(step));
    }
    grid_ = grid_over(last_step_, [this](int step) -> const StepPrice& { return price(step); });
}

int Chain::wins_of_pocket(int pocket) const {
    // Pocket 37 is the double zero: like the zero, it wins nothing.
    return pocket <= 36 ? rules::wins(pocket, bet_set) : 0;
}

Cents Chain::stake_per_chance(int step) const {
    return to_cents(money::round2(money_of(stake(step)) / 3.0));
}

Cents Chain::least_edge() const {
    Cents least = INT64_MAX;
    for (int step = 1; step <= last_step_; ++step) {
        Cents edge = stake(step) * pockets_;
        for (int wins = 1; wins <= 3; ++wins) {
            edge -= payout(step, wins) * pockets_with(wins);
        }
        least = lesser(least, edge);
    }
    return least;
}

int Chain::step_after_gain_below_peak(Cents peak, Cents balance, int step) const {
    if (!conservative()) {
        return step;
    }
    const Cents target = lines_.lowering_target(peak, balance);
    // Stakes never fall as the step grows: the first step below `step` whose
    // stake reaches the target, if any, is the one the count from 1 finds.
    const auto first = prices_.begin() + 1;
    const auto found = std::lower_bound(first, first + (step - 1), target,
                                        [](const StepPrice& p, Cents c) { return p.stake < c; });
    return found == first + (step - 1) ? step : static_cast<int>(found - prices_.begin());
}

}  // namespace varkel::odds
