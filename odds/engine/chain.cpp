#include "odds/engine/chain.hpp"

#include "odds/engine/arithmetic.hpp"
#include "rules/game.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varkel::odds {
namespace {

// The simulator always plays spin 1, whose chances are low, even and red.
constexpr auto bet_set = rules::BetSet::low_even_red;

}  // namespace

Cents to_cents(double rounded) noexcept { return static_cast<Cents>(std::llround(rounded * 100.0)); }

Cents least_cents_at_or_above(double sum, Cents cent_sum) noexcept {
    auto money = [](Cents c) { return static_cast<double>(c) / 100.0; };
    Cents least = cent_sum;
    while (money(least - 1) >= sum) {
        --least;
    }
    while (money(least) < sum) {
        ++least;
    }
    return least;
}

double step_entries_bound(const Settings& s) {
    const double initial = money::round2(s.initial_balance);
    const Cents goal_line = to_cents(initial) + to_cents(money::round2(s.goal)) + 1;
    const Cents floor = to_cents(initial) - to_cents(money::round2(s.max_loss)) - 1;
    // A step's stake in cents is 300 step base_unit within a cent (its
    // rounding, and the double's, far smaller): the loop stops at the first
    // step whose stake no balance below the goal line pays above the floor,
    // so by the first whose stake passes the distance by two cents.
    const double units = 300.0 * s.base_unit;
    double stop_step = std::floor(greater(static_cast<double>(goal_line - floor) + 2.0, 0.0) / units) + 1.0;
    if (s.max_bet_per_chance) {
        // ... or at the first whose stake per chance, step base_unit to the
        // nearest int, passes the table's limit.
        stop_step = lesser(stop_step, std::floor((*s.max_bet_per_chance + 1.0) / s.base_unit) + 1.0);
    }
    // Steps 0 .. stop_step.
    return greater(stop_step, 1.0) + 1.0;
}

void require_steps(const Settings& s) {
    const double entries = step_entries_bound(s);
    if (entries > Chain::step_limit + 2.0) {
        throw LimitExceeded{Limit::steps, entries - 1.0, static_cast<double>(Chain::step_limit)};
    }
}

Chain::Chain(const Settings& s) : conservative_(s.conservative) {
    require_steps(s);
    pockets_ = s.double_zero ? 38 : 37;
    for (int pocket = 0; pocket < pockets_; ++pocket) {
        ++win_pockets_[static_cast<std::size_t>(wins_of_pocket(pocket))];
    }
    for (std::size_t w = 0; w < 4; ++w) {
        probability_[w] = static_cast<double>(win_pockets_[w]) / pockets_;
    }
    price_steps(s);
}

int Chain::wins_of_pocket(int pocket) const {
    // Pocket 37 is the double zero: like the zero, it wins nothing.
    return pocket <= 36 ? rules::wins(pocket, bet_set) : 0;
}

Lines lines_of(const Settings& s) {
    // The simulator rounds its three amounts on entry; the base unit never.
    const double initial = money::round2(s.initial_balance);
    const double goal = money::round2(s.goal);
    const double max_loss = money::round2(s.max_loss);
    Lines lines;
    lines.initial_money = initial;
    lines.initial = to_cents(initial);
    // The cent sum, or one cent more when the double sum lies above it.
    lines.goal_line = least_cents_at_or_above(initial + goal, lines.initial + to_cents(goal));
    lines.floor_money = initial - max_loss;
    lines.floor = least_cents_at_or_above(lines.floor_money, lines.initial - to_cents(max_loss));
    return lines;
}

void Chain::price_steps(const Settings& s) {
    const Lines lines = lines_of(s);
    initial_ = lines.initial;
    goal_line_ = lines.goal_line;
    // (initial - max_loss) + stake: the floor formed first, never rounded.
    const double floor_money = lines.floor_money;
    const Cents floor_cents = lines.floor;
    const auto entries = static_cast<std::size_t>(step_entries_bound(s));
    stake_.reserve(entries);
    payout_.reserve(entries);
    fits_from_.reserve(entries);
    stake_.assign(1, 0);
    payout_.assign(1, {});
    fits_from_.assign(1, 0);
    table_stop_ = step_limit + 2;
    for (int step = 1;; ++step) {
        if (step > step_limit + 1) {
            throw LimitExceeded{Limit::steps, static_cast<double>(step), static_cast<double>(step_limit)};
        }
        const double units = 3.0 * step;  // bet_amount_per_step(step), an int
        const double stake_money = money::round2(units * s.base_unit);
        const Cents stake_cents = to_cents(stake_money);
        std::array<Cents, 4> paid{};
        for (int wins = 1; wins <= 3; ++wins) {
            // (3 * step) / 3 * (2 * wins), then times the base unit.
            const double payout_units = units / 3.0 * rules::payout_factor(wins);
            paid[static_cast<std::size_t>(wins)] = to_cents(money::round2(s.base_unit * payout_units));
        }
        const Cents fits = least_cents_at_or_above(floor_money + stake_money, floor_cents + stake_cents);
        stake_.push_back(stake_cents);
        payout_.push_back(paid);
        fits_from_.push_back(fits);
        if (s.max_bet_per_chance && table_stop_ > step) {
            // round(3 * step * base_unit / 3): the nearest int, halves to even.
            const double per_chance = std::nearbyint(units * s.base_unit / 3.0);
            if (!(per_chance <= *s.max_bet_per_chance)) {
                table_stop_ = step;
            }
        }
        // No balance below the goal line pays this stake, or the table
        // refuses it: every session stops before playing this step.
        if (fits > goal_line_ - 1 || step >= table_stop_) {
            last_step_ = step - 1;
            break;
        }
    }

    Cents grid = 0;
    lowest_balance_ = initial_;
    for (int step = 1; step <= last_step_; ++step) {
        lowest_balance_ = lesser(lowest_balance_, fits_from(step) - stake(step));
        grid = std::gcd(grid, stake(step));
        for (int wins = 1; wins <= 3; ++wins) {
            grid = std::gcd(grid, payout(step, wins));
        }
    }
    grid_ = grid > 0 ? grid : 1;
}

Cents Chain::stake_per_chance(int step) const { return to_cents(money::round2(money(stake(step)) / 3.0)); }

int Chain::step_after_gain_below_peak(Cents peak, Cents balance, int step) const {
    if (!conservative_) {
        return step;
    }
    // step_after_conservative(peak - balance, base_unit): the shortfall is a
    // difference of two doubles, tripled and rounded before the stakes are
    // held against it.
    const double shortfall = money(peak) - money(balance);
    const Cents target = to_cents(money::round2(3.0 * shortfall));
    // Stakes never fall as the step grows: the first step below `step` whose
    // stake reaches the target, if any, is the one the count from 1 finds.
    const auto first = stake_.begin() + 1;
    const auto found = std::lower_bound(first, first + (step - 1), target);
    return found == first + (step - 1) ? step : static_cast<int>(found - stake_.begin());
}

}  // namespace varkel::odds
