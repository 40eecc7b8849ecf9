#include "odds/engine/geometry.hpp"

#include "odds/engine/arithmetic.hpp"

#include <cassert>
#include <cmath>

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

std::optional<CentsShape> cents_shape(const Lines& lines) {
    const Settings& s = lines.settings();
    const std::optional<int> last = lines.last_step();
    const double cents = std::nearbyint(s.base_unit * 100.0);
    if (!last || *last < 1 || !(cents >= 1.0 && cents < 0x1p40) ||
        s.base_unit != money_of(static_cast<Cents>(cents))) {
        return std::nullopt;
    }
    CentsShape shape;
    shape.grid = static_cast<Cents>(cents);
    shape.last_step = *last;
    const Cents initial = lines.initial();
    const Cents floor = lines.floor();
    const double reach = 3.0 * static_cast<double>(*last) * cents;
    const double amounts =
        std::fabs(money_of(floor)) + std::fabs(money_of(lines.goal_line())) + std::fabs(money_of(initial));
    if (!(reach + 100.0 * amounts < 0x1p45)) {
        return std::nullopt;
    }
    const Cents c = shape.grid;
    // As Geometry lays it: place 0 the lowest balance, the start above it.
    shape.first_peak = ceil_div(initial - lesser(initial, lines.lowest_balance()), c);
    const Index last_peak = shape.first_peak + floor_div(lines.goal_line() - 1 - initial, c);
    shape.blocks = greater<Index>(last_peak - shape.first_peak + 1, 0);
    shape.places = greater(shape.first_peak, last_peak + 3 * static_cast<Index>(*last)) + 1;
    const Cents origin = initial - shape.first_peak * c;
    shape.first_live_from = -floor_div(origin - lines.fits_from(1), c);
    // fits_from(s) is floor + 3 s c or a cent either side; where the floor's
    // difference is a cent's double, never below (see Lines::least_left).
    const Cents below = lines.floor_money() == money_of(floor) ? 0 : -1;
    shape.low_offset = ceil_div(floor + below - initial, c);
    shape.high_offset = ceil_div(floor + 1 - initial, c);
    return shape;
}

double cents_states(const CentsShape& shape, Index offset) {
    // Relative to the start's peak: the peaks 0 .. B - 1, the row of step s
    // from x = 3 s + offset.  A row below the start's peak (x <= 0) adds
    // B (B + 1 - 2 x) / 2 over the blocks, a row from x in 1 .. B - 1 adds
    // (B - x) (B - x + 1) / 2: sums of powers of s, each over its run of steps.
    const double b = static_cast<double>(shape.blocks);
    const Index lowest_run = lesser<Index>(greater<Index>(floor_div(-offset, 3), 0), shape.last_step);
    const double n1 = static_cast<double>(lowest_run);
    double states = b / 2.0 * (n1 * (b + 1.0 - 2.0 * static_cast<double>(offset)) - 3.0 * n1 * (n1 + 1.0));
    const Index from = lowest_run + 1;
    const Index to = lesser<Index>(floor_div(shape.blocks - 1 - offset, 3), shape.last_step);
    if (from <= to) {
        // y = B - x falls by 3 from y0 at s = from, over n steps.
        const double n = static_cast<double>(to - from + 1);
        const double y0 = static_cast<double>(shape.blocks - offset - 3 * from);
        const double t1 = n * (n - 1.0) / 2.0;
        const double t2 = (n - 1.0) * n * (2.0 * n - 1.0) / 6.0;
        const double sum_y = n * y0 - 3.0 * t1;
        const double sum_y2 = n * y0 * y0 - 6.0 * y0 * t1 + 9.0 * t2;
        states += (sum_y2 + sum_y) / 2.0;
    }
    return states;
}

}  // namespace varkel::odds
