#include "odds/engine/lines.hpp"

#include "rules/game.hpp"

#include <cmath>
#include <cstdint>

namespace varkel::odds {

Cents to_cents(double rounded) noexcept { return static_cast<Cents>(std::llround(rounded * 100.0)); }

Cents least_cents_at_or_above(double sum, Cents cent_sum) noexcept {
    Cents least = cent_sum;
    while (money_of(least - 1) >= sum) {
        --least;
    }
    while (money_of(least) < sum) {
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
    if (entries > most_steps + 2.0) {
        throw LimitExceeded{Limit::steps, entries - 1.0, static_cast<double>(most_steps)};
    }
}

Lines::Lines(const Settings& s) : settings_(s) {
    // The simulator rounds its three amounts on entry; the base unit never.
    const double initial = money::round2(s.initial_balance);
    const double goal = money::round2(s.goal);
    const double max_loss = money::round2(s.max_loss);
    initial_ = to_cents(initial);
    goal_sum_ = initial_ + to_cents(goal);
    goal_line_ = least_cents_at_or_above(initial + goal, goal_sum_);
    floor_money_ = initial - max_loss;
    floor_sum_ = initial_ - to_cents(max_loss);
    floor_ = least_cents_at_or_above(floor_money_, floor_sum_);

    // Both the table's refusal and the stake's outgrowing the lines only
    // grow with the step (a product of doubles, rounded, never falls as a
    // factor grows): each is the first step of a search up to a bound.
    auto first_step = [](long long high, auto&& holds) -> long long {
        if (!holds(high)) {
            return high + 1;
        }
        long long low = 0;  // does not hold
        while (high - low > 1) {
            const long long middle = low + (high - low) / 2;
            (holds(middle) ? high : low) = middle;
        }
        return high;
    };
    table_stop_ = first_step(most_steps + 1, [&](long long step) { return !table_takes_step(step); });
    // A stake in cents is 300 step base_unit within a cent: past the
    // distance between the lines by two cents, none fits below the goal
    // line.  The search goes no further, where a stake could pass what a
    // cent count holds.
    const double past = std::floor(static_cast<double>(goal_line_ - floor_ + 4) / (300.0 * s.base_unit)) + 2.0;
    fit_stop_ = first_step(static_cast<long long>(lesser(past, 0x1p50)),
                           [&](long long step) { return fits_from(step) >= goal_line_; });
    if (step_entries_bound(s) <= most_steps + 2.0 && lesser(table_stop_, fit_stop_) <= most_steps + 1) {
        last_step_ = static_cast<int>(lesser(table_stop_, fit_stop_) - 1);
    }
    least_left_ = floor_;
    if (last_step_ && *last_step_ >= 1) {
        // Where the floor's difference is itself a cent's double, the sum of
        // it and a stake's stays above the cent below their sum by far more
        // than its rounding: no stake leaves less than the floor, and the
        // first that leaves the floor settles the count.
        const bool floor_on_a_cent = floor_money_ == money_of(floor_) && std::fabs(floor_money_) < 1e12;
        least_left_ = INT64_MAX;
        for (int step = 1; step <= *last_step_; ++step) {
            const double stake_money = stake_money_of(step);
            least_left_ = lesser(least_left_, fits_above(stake_money) - to_cents(stake_money));
            if (least_left_ < floor_) {
                break;  // a cent below the floor: the double sums go no further
            }
            if (least_left_ == floor_ && floor_on_a_cent && stake_money < 1e12) {
                break;
            }
        }
    }
}

int Lines::require_last_step() const {
    if (!last_step_) {
        require_steps(settings_);
        throw LimitExceeded{Limit::steps, static_cast<double>(most_steps) + 2.0, static_cast<double>(most_steps)};
    }
    return *last_step_;
}

std::string money_text(Cents c) {
    const Cents whole = (c < 0 ? -c : c) / 100;
    const Cents cents = (c < 0 ? -c : c) % 100;
    return std::string(c < 0 ? "-" : "") + std::to_string(whole) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

StepPrice Lines::price(long long step) const {
    const double units = 3.0 * static_cast<double>(step);  // bet_amount_per_step(step), an int
    const double stake_money = stake_money_of(step);
    StepPrice p;
    p.stake = to_cents(stake_money);
    for (int wins = 1; wins <= 3; ++wins) {
        // (3 * step) / 3 * (2 * wins), then times the base unit.
        const double payout_units = units / 3.0 * rules::payout_factor(wins);
        p.payout[static_cast<std::size_t>(wins)] = to_cents(money::round2(settings_.base_unit * payout_units));
    }
    p.fits_from = fits_above(stake_money);
    return p;
}

Cents Lines::fits_from(long long step) const { return fits_above(stake_money_of(step)); }

double Lines::stake_money_of(long long step) const {
    return money::round2(3.0 * static_cast<double>(step) * settings_.base_unit);
}

Cents Lines::fits_above(double stake_money) const {
    return least_cents_at_or_above(floor_money_ + stake_money, floor_ + to_cents(stake_money));
}

Cents Lines::lowering_target(Cents peak, Cents balance) const {
    const double shortfall = money_of(peak) - money_of(balance);
    return to_cents(money::round2(3.0 * shortfall));
}

bool Lines::table_takes(double per_chance) const {
    // round(x): the nearest int, halves to even.
    return !settings_.max_bet_per_chance || std::nearbyint(per_chance) <= *settings_.max_bet_per_chance;
}

bool Lines::table_takes_step(long long step) const {
    // round(3 * step * base_unit / 3), as the live session forms it.
    return table_takes(3.0 * static_cast<double>(step) * settings_.base_unit / 3.0);
}

}  // namespace varkel::odds
