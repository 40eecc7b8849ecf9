// The session as a Markov chain: the moves of the simulated session, money in
// whole cents.
//
// The simulator holds every balance as round(x, 2) of a double, which is the
// double nearest k / 100 for an integer k of cents, or an int equal to it; a
// difference or sum of two such values, rounded again, is the exact cent
// result while amounts stay far below 2**53 cents.  So balances move as
// integers here.  The stake and the payout of a step are not cent sums: they
// are worked out once per step on doubles exactly as the simulator forms
// them, and the two loop tests compare a balance with a double sum formed as
// the simulator forms it (the floor `initial - max_loss` is never rounded),
// which the cents decide except at equality: there the double decides, once,
// into a threshold per step.
#pragma once

#include "odds/engine/limits.hpp"
#include "rules/money.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>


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
};

// The session's lines as the simulator forms them from its rounded amounts:
// the initial balance, the goal line (the least balance b with not
// (b < initial + goal), the sum in floating point) and the floor formed
// first and never rounded (initial - max_loss), in money and in cents.
struct Lines {
    double initial_money = 0.0;
    double floor_money = 0.0;
    Cents initial = 0;
    Cents goal_line = 0;
    Cents floor = 0;  // the least balance at or above floor_money
};

Lines lines_of(const Settings& settings);

// Why a session stopped.  `goal` is the simulator's "yes": the final balance
// at or above initial + goal, whichever test stopped the loop.
enum class Stop : unsigned char { none, goal, loss_limit, table_limit };

class Chain {
public:
    // Steps beyond this many make a session too long to hold its stakes.
    static constexpr int step_limit = 1'000'000;

    // Throws LimitExceeded (steps) when the stake would climb past
    // step_limit before it outgrows the goal and the loss limit (see
    // require_steps), before any table is made.
    explicit Chain(const Settings& settings);

    // The win counts of a spin and how many pockets give each (a zero, or
    // the double zero, wins none of the three chances).
    int pockets() const { return pockets_; }
    int pockets_with(int wins) const { return win_pockets_[static_cast<std::size_t>(wins)]; }
    double probability(int wins) const { return probability_[static_cast<std::size_t>(wins)]; }
    // The number of wins of a pocket, 0 .. pockets() - 1, for the bet set the
    // simulator plays.
    int wins_of_pocket(int pocket) const;

    Cents initial() const { return initial_; }
    // The lowest balance at or above which the goal test stops the loop.
    Cents goal_line() const { return goal_line_; }
    // Every balance the chain can hold is initial() + k * grid() for an
    // integer k: the greatest common divisor of all stakes and payouts.
    Cents grid() const { return grid_; }
    // The least balance a session can hold: a stake is played only where it
    // fits above the floor, and a spin loses at most the stake (the initial
    // balance where no step plays).
    Cents lowest_balance() const { return lowest_balance_; }
    // The highest step at which a session can still play.
    int last_step() const { return last_step_; }
    bool conservative() const { return conservative_; }

    // The money staked by a spin at `step` and the payout of `wins` winning
    // chances there, both in cents (1 <= step <= last_step() + 1).
    Cents stake(int step) const { return stake_[static_cast<std::size_t>(step)]; }
    Cents payout(int step, int wins) const {
        return payout_[static_cast<std::size_t>(step)][static_cast<std::size_t>(wins)];
    }

    // Whether the loop stops at this balance and step, and why; the tests in
    // the simulator's order: the stake fits above the floor, the balance is
    // below the goal, the stake per chance is within the table's limit.
    Stop stop_at(Cents balance, int step) const {
        if (balance < fits_from_[static_cast<std::size_t>(step)]) {
            return balance >= goal_line_ ? Stop::goal : Stop::loss_limit;
        }
        if (balance >= goal_line_) {
            return Stop::goal;
        }
        return step >= table_stop_ ? Stop::table_limit : Stop::none;
    }
    // The least balance at which the table's limit stops a session: the
    // balance that pays the refused step's stake above the floor (every
    // lower step's stake fits under it, so a session that stops at the
    // floor ends below it).  Empty when the table never stops one.
    std::optional<Cents> table_stop_from() const {
        if (table_stop_ != last_step_ + 1 || fits_from(table_stop_) >= goal_line_) {
            return std::nullopt;
        }
        return fits_from(table_stop_);
    }
    // The lowest balance that still pays the stake of `step` above the floor.
    Cents fits_from(int step) const { return fits_from_[static_cast<std::size_t>(step)]; }
    // Whether the table's limit refuses the stake of `step`.
    bool table_refuses(int step) const { return step >= table_stop_; }
    // The money the live session places on each of the three chances at
    // `step`, in cents: round(stake / 3, 2).
    Cents stake_per_chance(int step) const;

    // The step after a gaining spin at `step` that left `balance` below
    // `peak`: in Conservative mode the least step whose stake covers the
    // shortfall, when that stakes less; otherwise `step`.
    int step_after_gain_below_peak(Cents peak, Cents balance, int step) const;

private:
    double money(Cents c) const { return static_cast<double>(c) / 100.0; }
    void price_steps(const Settings& s);

    int pockets_ = 37;
    std::array<int, 4> win_pockets_{};
    std::array<double, 4> probability_{};
    Cents initial_ = 0;
    Cents goal_line_ = 0;
    Cents grid_ = 1;
    Cents lowest_balance_ = 0;
    int last_step_ = 0;
    int table_stop_ = 0;  // the first step the table's limit refuses
    bool conservative_ = false;
    std::vector<Cents> stake_;                  // by step; [0] unused
    std::vector<std::array<Cents, 4>> payout_;  // by step and wins
    std::vector<Cents> fits_from_;              // by step
};

// An upper bound, from the settings' arithmetic alone, on the entries of
// each of the chain's tables by step (last_step() + 2 at most this): known
// before any table is made, so that a setting too large is refused without
// allocating them.
double step_entries_bound(const Settings& settings);

// Throws LimitExceeded (steps) when the stake of these settings would climb
// past Chain::step_limit before it outgrows the goal and the loss limit:
// the check a Chain makes first.
void require_steps(const Settings& settings);

// The bytes of the chain's tables by step, per step.
inline constexpr double chain_bytes_per_step = 2.0 * sizeof(Cents) + sizeof(std::array<Cents, 4>);

// The cents of a money value the simulator holds: round(x, 2) of a double.
Cents to_cents(double rounded) noexcept;

// The least balance, in cents, whose money is at or above `sum`, a double
// formed as the simulator forms the sums its tests compare a balance with.
// The answer is `cent_sum` (the sum in cents) or a cent either side of it.
Cents least_cents_at_or_above(double sum, Cents cent_sum) noexcept;

}  // namespace varkel::odds
