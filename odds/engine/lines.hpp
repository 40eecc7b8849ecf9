// The session's lines as the simulator draws them: its initial balance, the
// goal line, the floor, what each step stakes and pays, where its stake fits
// and whether the table takes it.  One value per session, cheap to make
// (no table by step): the chain, the yardsticks, the state check and the
// package's words all read the session's lines from it.
//
// The simulator holds every balance as round(x, 2) of a double, which is the
// double nearest k / 100 for an integer k of cents, or an int equal to it; a
// difference or sum of two such values, rounded again, is the exact cent
// result while amounts stay far below 2**53 cents.  So balances move as
// integers here.  The stake and the payout of a step are not cent sums: they
// are worked out on doubles exactly as the simulator forms them, and the two
// loop tests compare a balance with a double sum formed as the simulator
// forms it (the floor `initial - max_loss` is never rounded), which the
// cents decide except at equality: there the double decides, once, into a
// threshold.
#pragma once

#include "odds/engine/arithmetic.hpp"
#include "odds/engine/limits.hpp"
#include "rules/money.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>

namespace varkel::odds {

using Cents = std::int64_t;

// The session as given: the raw values of the arguments (ints converted
// exactly), before the simulator's own rounding.
struct Settings {
    double base_unit = 1.0;
    double initial_balance = 0.0;
    double goal = 0.0;
    double max_loss = 0.0;
    bool conservative = false;                  // the live session's Conservative mode
    std::optional<double> max_bet_per_chance;   // the live session's table limit, if any
    bool double_zero = false;                   // a 38-pocket wheel

    bool operator==(const Settings&) const = default;
};

// Why a session stopped.  `goal` is the simulator's "yes": the final balance
// at or above initial + goal, whichever test stopped the loop.
enum class Stop : unsigned char { none, goal, loss_limit, table_limit };

// Steps beyond this many make a session too long to hold its stakes.
inline constexpr int most_steps = 1'000'000;

// What a spin at one step stakes and pays, in cents, and the lowest balance
// that pays its stake above the floor.
struct StepPrice {
    Cents stake = 0;
    std::array<Cents, 4> payout{};  // by the chances won; none pays nothing
    Cents fits_from = 0;
};

// The loop's tests in the simulator's order: the stake fits above the floor,
// the balance is below the goal line, the table takes the stake.
inline Stop stop_of(Cents balance, Cents fits_from, Cents goal_line, bool table_refuses) {
    if (balance < fits_from) {
        return balance >= goal_line ? Stop::goal : Stop::loss_limit;
    }
    if (balance >= goal_line) {
        return Stop::goal;
    }
    return table_refuses ? Stop::table_limit : Stop::none;
}

class Lines {
public:
    explicit Lines(const Settings& settings);

    const Settings& settings() const { return settings_; }
    Cents initial() const { return initial_; }
    // The least balance b with not (b < initial + goal), the sum formed in
    // floating point as the simulator forms it; and that sum in whole cents.
    Cents goal_line() const { return goal_line_; }
    Cents goal_sum() const { return goal_sum_; }
    // The least balance at or above initial - max_loss, the difference the
    // simulator forms and never rounds; and that difference in whole cents.
    Cents floor() const { return floor_; }
    Cents floor_sum() const { return floor_sum_; }
    // The difference itself, as the simulator forms it.
    double floor_money() const { return floor_money_; }
    // The least balance a stake may leave: over the steps that play, the
    // least balance that pays a step's stake less that stake (floor() where
    // no step plays, or where the steps are past counting).  The double
    // sums of the loop's test put it a cent either side of floor() at some
    // steps: 0.1 - 0.09 is above 0.01, yet 0.07 pays a stake of 0.06 above
    // it, and leaves 0.01.
    Cents least_left() const { return least_left_; }

    // The stake, the payouts and where the stake fits, of a spin at `step`
    // (1 or more, at most last_step() + 1).
    StepPrice price(long long step) const;
    // The lowest balance that pays the stake of `step` above the floor.
    Cents fits_from(long long step) const;
    // The lowest balance that pays a stake of `stake_money` above the floor,
    // by the loop's test: the floor formed first, never rounded.
    Cents fits_above(double stake_money) const;
    // The table's test of a stake of `per_chance` on one chance: the live
    // session rounds it to a whole number (halves to even) and holds that
    // against its limit.  Always true without a limit.
    bool table_takes(double per_chance) const;
    bool table_takes_step(long long step) const;
    // The betting systems' test of a stake on one chance (systems.hpp): the
    // stake itself, in money to the cent, at most the limit.  Always true
    // without a limit.
    bool table_takes_stake(double stake) const {
        return !settings_.max_bet_per_chance || stake <= *settings_.max_bet_per_chance;
    }
    // Conservative mode: what the stakes are held against after a gain that
    // leaves `balance` below `peak` (step_after_conservative): three times
    // the shortfall, a difference of two doubles, rounded to the cent.
    Cents lowering_target(Cents peak, Cents balance) const;
    // The first step the table refuses (none: past most_steps + 1).
    long long table_stop() const { return table_stop_; }
    // The highest step at which some balance below the goal line plays
    // (0: none); empty where the stake would climb past most_steps first.
    std::optional<int> last_step() const { return last_step_; }
    // last_step(), or LimitExceeded (steps) where it is empty, naming how
    // far the stake climbs where the settings tell it.
    int require_last_step() const;
    // The least balance a session can hold: least_left() once a step plays.
    Cents lowest_balance() const { return last_step_.value_or(0) >= 1 ? lesser(initial_, least_left_) : initial_; }
    // The step at which the table's limit stops a session: the first it
    // refuses, where that step's stake would still fit below the goal line.
    // Empty when the table never stops one.
    std::optional<int> table_step() const {
        if (!last_step_ || table_stop_ != *last_step_ + 1 || fits_from(table_stop_) >= goal_line_) {
            return std::nullopt;
        }
        return *last_step_ + 1;
    }
    // The loop's verdict at a balance and a step (1 or more).
    Stop stop_at(Cents balance, long long step) const {
        if (step >= fit_stop_) {
            // No balance below the goal line pays this step's stake.
            return balance >= goal_line_ ? Stop::goal : Stop::loss_limit;
        }
        return stop_of(balance, fits_from(step), goal_line_, !table_takes_step(step));
    }

private:
    double stake_money_of(long long step) const;

    Settings settings_;
    double floor_money_ = 0.0;
    Cents initial_ = 0;
    Cents goal_line_ = 0;
    Cents goal_sum_ = 0;
    Cents floor_ = 0;
    Cents floor_sum_ = 0;
    Cents least_left_ = 0;
    long long table_stop_ = 0;
    long long fit_stop_ = 0;  // the first step whose stake no balance below the goal line pays
    std::optional<int> last_step_;
};

// The greatest common divisor of every stake and payout of the steps that
// play (1 .. last; 1 where none does): every balance a session holds is the
// initial one plus a whole number of it.  The count stops early once the
// divisor divides `offset`, as every further step only divides it further:
// with offset 1 the answer is exact.
template <typename PriceOf>
Cents grid_over(int last, PriceOf&& price, Cents offset = 1) {
    Cents grid = 0;
    for (int step = 1; step <= last; ++step) {
        const StepPrice& p = price(step);
        grid = std::gcd(grid, p.stake);
        for (int wins = 1; wins <= 3; ++wins) {
            grid = std::gcd(grid, p.payout[static_cast<std::size_t>(wins)]);
        }
        if (grid != 0 && offset % grid == 0) {
            break;
        }
    }
    return grid > 0 ? grid : 1;
}

// An upper bound, from the settings' arithmetic alone, on the entries of
// each of the chain's tables by step (last_step() + 2 at most this): known
// before any table is made, so that a setting too large is refused without
// allocating them.
double step_entries_bound(const Settings& settings);

// Throws LimitExceeded (steps) when the stake of these settings would climb
// past most_steps before it outgrows the goal and the loss limit.
void require_steps(const Settings& settings);

// The cents of a money value the simulator holds: round(x, 2) of a double.
Cents to_cents(double rounded) noexcept;

// The money of a count of cents, as a double.
constexpr double money_of(Cents c) noexcept { return static_cast<double>(c) / 100.0; }

// A count of cents as money in words, with two places: "-3.50".
std::string money_text(Cents c);

// The least balance, in cents, whose money is at or above `sum`, a double
// formed as the simulator forms the sums its tests compare a balance with.
// The answer is `cent_sum` (the sum in cents) or a cent either side of it.
Cents least_cents_at_or_above(double sum, Cents cent_sum) noexcept;

}  // namespace varkel::odds
