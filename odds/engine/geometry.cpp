#include "odds/engine/geometry.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cassert>

namespace varkel::odds {

Geometry::Geometry(const Chain& chain) : chain_(chain), grid_(chain.grid()) {
    // Place 0 is the lowest balance on the grid a session can hold.
    const Cents initial = chain.initial();
    origin_ = initial - (initial - chain.lowest_balance() + grid_ - 1) / grid_ * grid_;
    first_peak_ = index_of(initial);
    last_peak_ = floor_div(chain.goal_line() - 1 - origin_, grid_);
    goal_from_ = index_at_or_above(chain.goal_line());

    moves_.assign(static_cast<std::size_t>(chain.last_step()) + 2, {});
    for (int step = 1; step <= chain.last_step() + 1; ++step) {
        StepMoves& m = moves_[static_cast<std::size_t>(step)];
        m.live_from = index_at_or_above(chain.fits_from(step));
        m.above = step <= chain.last_step() ? Stop::none : chain.stop_at(balance(m.live_from), step);
        if (m.above == Stop::goal) {
            m.above = Stop::loss_limit;  // nothing below the goal line plays this step
            m.live_from = greater(m.live_from, last_peak_ + 1);
        }
        if (chain.conservative() && step >= 2) {
            // step_after_conservative holds the stakes against three times
            // the shortfall: a whole number of cents, whatever the balances'
            // doubles, so the steps below this one cover every shortfall up
            // to a third of the stake before it.
            m.lowered_within = chain.stake(step - 1) / (3 * grid_);
            assert(m.lowered_within == 0 ||
                   chain.step_after_gain_below_peak(initial, initial - m.lowered_within * grid_, step) < step);
            assert(chain.step_after_gain_below_peak(initial, initial - (m.lowered_within + 1) * grid_, step) ==
                   step);
        }
        if (step > chain.last_step()) {
            continue;
        }
        m.stake_money = money_of(chain.stake(step));
        double returned = 0.0;
        for (int wins = 1; wins <= 3; ++wins) {
            returned += chain.probability(wins) * static_cast<double>(chain.payout(step, wins));
        }
        m.loss_money = (static_cast<double>(chain.stake(step)) - returned) / 100.0;
        for (int wins = 0; wins <= 3; ++wins) {
            const Cents change = (wins == 0 ? 0 : chain.payout(step, wins)) - chain.stake(step);
            m.net[static_cast<std::size_t>(wins)] = change / grid_;
            if (wins >= 2 && change == 0) {
                m.keep -= chain.probability(wins);
            }
        }
        widest_gain_ = greater(widest_gain_, m.net[3]);
    }
    places_ = greater(first_peak_, last_peak_ + widest_gain_) + 1;
}

Index Geometry::index_at_or_above(Cents c) const { return -floor_div(origin_ - c, grid_); }

double Geometry::states_bound(Index first) const {
    // Row `step` of the block at peak p holds places live_from .. p: summed
    // over the peaks, an arithmetic series per step.
    const Index last = last_peak_;
    if (first > last) {
        return 0.0;
    }
    double states = 0.0;
    for (int step = 1; step <= chain_.last_step(); ++step) {
        const Index from = moves_[static_cast<std::size_t>(step)].live_from;
        const Index a = greater(first, from);
        if (a > last) {
            continue;
        }
        const double count = static_cast<double>(last - a + 1);
        states += count * (static_cast<double>(a - from + 1) + static_cast<double>(last - from + 1)) / 2.0;
    }
    return states;
}

}  // namespace varkel::odds
